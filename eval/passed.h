// Passed pawns: the terms that depend on the other pieces (king distances, a free, safe or
// defended path, an own blocker) and the pawn-ending race bonus.
#pragma once
#include <cstdint>
#include "board/position.h"

// [row][relative rank 1..8]; rows: 0 path free, 1 push square safe, 2 whole path defended,
// 3 push square defended, 4 push square held by an own piece, 5 enemy king distance to the
// push square, 6 own king distance to it, 7 own king distance to the square two ahead.
inline constexpr int32_t PassedPawnWeights[8][9] = {{0, 0, 0, 0, 15, 45, 90, 150, 0},
                                                    {0, 0, 0, 0, 7, 21, 42, 70, 0},
                                                    {0, 0, 0, 0, 5, 15, 30, 50, 0},
                                                    {0, 0, 0, 0, 3, 9, 18, 30, 0},
                                                    {0, 0, 0, 1, 2, 5, 8, 12, 0},
                                                    {0, 0, 0, 0, 4, 12, 24, 40, 0},
                                                    {0, 0, 0, 0, 2, 5, 10, 16, 0},
                                                    {0, 0, 0, 0, 1, 2, 5, 8, 0}};

// mg and eg (white minus black) for the passed pawns of the pawn entry; attackedByWhite and
// attackedByBlack are every square each colour attacks.
void EvaluatePassedPawns(int32_t& mg, int32_t& eg, const TBoard& board, TBitboard passed,
                         TBitboard attackedByWhite, TBitboard attackedByBlack);
