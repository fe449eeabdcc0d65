// The root search: one pass over the root moves at one depth and in one window.
#pragma once
#include <cstdint>

#include "board/movegen.h"
#include "board/position.h"
#include "search/history.h"
#include "search/records.h"

// A root move searched more than this long after the search started gets a currmove line.
constexpr uint32_t CurrentMoveLineMs = 2000;

// Searches every root move in list order and returns the best score (at most alpha when no
// move raised it, at least beta on a fail high), or 0 when the thread was stopped. bestMove
// is the last move that raised alpha, 0 when none did. The thread's result fields
// (CompletedDepth, BestScore, BestMove, LastPv) are written as soon as a move is known best.
int32_t RootSearch(int32_t thread, int32_t alpha, int32_t beta, int32_t depth, TBoard& board, Ttree& tree,
                   TSortUnit& sort, TMoveList& rootMoves, int32_t rootCount, TPv& pv, int32_t& bestMove);
