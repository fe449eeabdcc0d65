// Perft: the leaf count of the legal move tree, the test command's workhorse.
#pragma once
#include <cstdint>

#include "board/position.h"

// Counts the leaves of the legal move tree of the position to depth (depth 0 or below counts
// like 1). With print it reads the clock itself, ignoring startTime, and writes the summary
// line (unflushed); without print startTime is not read. startTime is the local wall-clock
// time in milliseconds. The board is left as it was found.
int64_t Perft(bool print, TBoard& board, int32_t depth, int64_t startTime);
