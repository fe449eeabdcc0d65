// The main alpha-beta search of every node below the root.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "search/history.h"
#include "search/records.h"

// Principal-variation search of one node. depth <= 0 hands the node to QSearch. The result is
// from the side to move's view; board is left as it was. skipEarlyPruning leaves out razoring,
// static futility, null move, ProbCut and internal iterative deepening; excludedMove (0 for
// none) is not searched and makes the node probe under a key of its own and store nothing.
int32_t AlphaBeta(int32_t thread, bool pvNode, int32_t alpha, int32_t beta, int32_t depth, int32_t ply,
                  TBoard& board, Ttree& tree, TSortUnit& sort, TPv& pv, bool skipEarlyPruning,
                  int32_t excludedMove, bool cutNode);
