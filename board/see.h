// Static exchange evaluation: the material a move wins or loses when both sides then
// capture on its destination, each with its least valuable attacker.
#pragma once
#include <cstdint>

#include "board/bitboard.h"
#include "board/position.h"

// Exchange values by piece type 0..6; the king counts 0, so it never makes a capture look bad.
inline constexpr int32_t SeeValue[7] = {0, 100, 300, 300, 500, 900, 0};

// Takes the least valuable piece out of stmAttackers (lowest square among equals), drops it
// from occ and adds the sliders it uncovered to attackers. Returns its type; 6 (king) when
// only the king is left, and then nothing changes.
int32_t NextLeastAttacker(int32_t to, TBitboard& occ, TBitboard& attackers, TBitboard stmAttackers,
                          const TBoard& board);

// Exchange result in centipawns for the side of the piece on the move's from-square. The
// move must be pseudo-legal here; it is not made. Castling gives 0; a promotion is exchanged
// as a pawn.
int32_t StaticExchange(int32_t move, const TBoard& board);

// 10000 when the victim is worth at least the mover (the capture cannot lose material),
// otherwise StaticExchange.
int32_t SeeSign(int32_t move, const TBoard& board);
