// King and pawn against king, decided exactly by two tables built at start-up by retrograde
// analysis. The pawn side is white and its pawn stands on files a to d; callers turn the
// position over first.
//
// Index (0..98,303): bits 0-5 lone king, 6-11 strong king, 12-16 KpkPawnIndex of the pawn.
// Entries: 0 draw (never marked); 1..252 won for the pawn side (lost for the lone king), found
// in that pass; 253 (lone king to move only) the lone king can take the unguarded pawn;
// 254 no legal move; 255 illegal placement (with the pawn side to move, also a lone king in
// check by the pawn).
#pragma once
#include <array>
#include <cstdint>

#include "board/bitboard.h"

constexpr int32_t KpkIndexCount = 98304;

// 6 x file + (rank - 2) for files a-d and ranks 2-7 (a2 = 0, ..., d7 = 23), 31 elsewhere, so
// that an index built from a pawn on any other square lies above the tables.
inline constexpr std::array<int32_t, 64> KpkPawnIndex = [] {
  std::array<int32_t, 64> t{};
  for (int s = 0; s < 64; s++) {
    const int file = s & 7, rank = s >> 3;
    t[s] = (file < 4 && rank >= 1 && rank <= 6) ? 6 * file + rank - 1 : 31;
  }
  return t;
}();

inline constexpr std::array<int32_t, 24> KpkPawnSquare = [] {
  std::array<int32_t, 24> t{};
  for (int i = 0; i < 24; i++) t[i] = 8 * (i % 6 + 1) + i / 6;
  return t;
}();

extern uint8_t KpkPawnSideToMove[KpkIndexCount];
extern uint8_t KpkLoneKingToMove[KpkIndexCount];

// Element 0 the count, then the moves coded from + 64 x to: at most 8 king moves and 2 pushes.
using TMlKPK = std::array<int32_t, 11>;

constexpr int32_t KpkIndex(int32_t pawnSq, int32_t strongKingSq, int32_t loneKingSq) {
  return loneKingSq + 64 * strongKingSq + 4096 * KpkPawnIndex[pawnSq];
}

inline void DecodeKpkIndex(int32_t index, int32_t& pawnSq, int32_t& strongKingSq, int32_t& loneKingSq) {
  pawnSq = KpkPawnSquare[(index >> 12) & 31];
  strongKingSq = (index >> 6) & 63;
  loneKingSq = index & 63;
}

inline void AddMovesFromTargets(int32_t from, TMlKPK& list, TBitboard targets) {
  for (; targets; targets &= targets - 1) list[++list[0]] = from + 64 * BitScanForward(targets);
}

// mode 0: the pawn side's king moves and pushes; any other mode: the lone king's moves.
void GenerateKpkMoves(int32_t mode, int32_t pawnSq, int32_t strongKingSq, int32_t loneKingSq, TMlKPK& list);
// The first pass of the build: illegal placements, positions without moves, safe promotions.
void InitKpkPositions();
void BuildKpkTables();

// side 0: pawn side to move, the pass number of its win (> 0) or 0; side 1: lone king to
// move, minus the pass number of its loss or 0. Markers and pawns without an index give 0.
int32_t ProbeKpk(int32_t side, int32_t pawnSq, int32_t strongKingSq, int32_t loneKingSq);
