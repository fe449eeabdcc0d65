// Quiescence search: resolves captures, promotions and (at the first ply) quiet checks left
// at the horizon of the main search, and evasions when in check.
#pragma once
#include <cstdint>

#include "board/position.h"
#include "search/history.h"
#include "search/records.h"

// Value of the piece on the destination for the futility test, by piece code -6..6.
inline constexpr int32_t FutilityPieceValueStore[13] = {0, 970, 510, 320, 310, 100, 0, 100, 310, 320, 510, 970, 0};
inline constexpr const int32_t* FutilityPieceValue = FutilityPieceValueStore + 6;

// depth is 0 at the first quiescence ply and one lower at each deeper one; the result is
// from the side to move's view. board is left as it was; pv receives the line in PV nodes.
int32_t QSearch(int32_t thread, bool pvNode, int32_t alpha, int32_t beta, int32_t depth, int32_t ply,
                TBoard& board, TSortUnit& sort, Ttree& tree, TPv& pv);
