// King shelter and pawn storm: how weak the pawn cover in front of a king is, cached in the
// pawn-table entry per king square and castling rights.
#pragma once
#include <cstdint>
#include "board/position.h"

// [edge distance of the file 0..3][rank seen from the king's side 1..8]; rank 1 stands for
// "no such pawn on the file".
inline constexpr int32_t ShelterWeakness[4][9] = {{0, 30, 0, 5, 15, 20, 25, 25, 25},
                                                  {0, 40, 0, 15, 30, 35, 40, 40, 40},
                                                  {0, 35, 0, 10, 25, 30, 35, 35, 35},
                                                  {0, 40, 0, 15, 30, 35, 40, 40, 40}};
inline constexpr int32_t StormDanger[4][9] = {{0, 5, 0, 30, 10, 3, 0, 0, 0},
                                              {0, 5, 0, 40, 15, 5, 0, 0, 0},
                                              {0, 5, 0, 40, 15, 5, 0, 0, 0},
                                              {0, 5, 0, 40, 15, 5, 0, 0, 0}};

// Shelter value 0..255 (0 the best cover) of a king standing on kingSquare with the board's
// pawns.
int32_t ShelterStormWhite(int32_t kingSquare, const TBoard& board);
int32_t ShelterStormBlack(int32_t kingSquare, const TBoard& board);

// Shelter value of the board's king, judged partly by the better castled square while the
// rights last. index is the slot ProbePawns returned for this board.
int32_t KingShelterWhite(const TBoard& board, int32_t thread, int64_t index);
int32_t KingShelterBlack(const TBoard& board, int32_t thread, int64_t index);
