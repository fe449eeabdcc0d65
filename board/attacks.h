// Attack, pin and check tests on a position. All read the board only and allocate nothing.
#pragma once
#include <cstdint>

#include "board/bitboard.h"
#include "board/magic.h"
#include "board/position.h"

// What GivesCheck needs about the side to move, filled once per position.
struct TCheckInfo {
  TBitboard DiscoveredCandidates;  // own pieces alone between the enemy king and an own slider
  TBitboard CheckSquares[7];       // by piece type 1..6: squares attacking the enemy king; [6] empty
  TBitboard Pinned;                // own pieces alone between the own king and an enemy slider
  int32_t EnemyKingSquare;
};

// 0 for a white code, 1 for an empty square or a black code.
constexpr int32_t ColorOfPiece(int32_t code) { return code > 0 ? 0 : 1; }

// Pieces of both colours attacking sq with occupancy occ, limited to occ (x-rays through
// squares removed from occ count).
inline TBitboard AttackersTo(int32_t sq, const TBoard& board, TBitboard occ) {
  const TBitboard queens = board.PieceBB[5];
  return ((BishopAttacks(sq, occ) & (board.PieceBB[3] | queens)) |
          (PawnAttacks[1][sq] & board.PieceBB[1] & board.ColorBB[0]) |
          (PawnAttacks[0][sq] & board.PieceBB[1] & board.ColorBB[1]) | (KnightAttacks[sq] & board.PieceBB[2]) |
          (KingAttacks[sq] & (SquareBB[board.KingSquare[0]] | SquareBB[board.KingSquare[1]])) |
          (RookAttacks(sq, occ) & (board.PieceBB[4] | queens))) &
         occ;
}

// Pieces of blockerColour standing alone between the king of kingColour and an enemy slider:
// (us, us) the pinned pieces, (us, them) the discovered-check candidates.
inline TBitboard SliderBlockers(int32_t blockerColour, int32_t kingColour, const TBoard& board) {
  const int32_t k = board.KingSquare[kingColour];
  TBitboard snipers = (((board.PieceBB[3] | board.PieceBB[5]) & BishopPseudoAttacks[k]) |
                       ((board.PieceBB[4] | board.PieceBB[5]) & RookLines[k])) &
                      board.ColorBB[kingColour ^ 1];
  TBitboard result = 0;
  while (snipers) {
    const int32_t s = BitScanForward(snipers);
    snipers &= snipers - 1;
    const TBitboard b = Between[k][s] & board.AllPieces;
    // Exactly one piece in between, and of the blocker colour.
    if (b && !(b & (b - 1)) && (b & board.ColorBB[blockerColour])) result |= b;
  }
  return result;
}

void FillCheckInfo(TCheckInfo& info, const TBoard& board);

// Whether the pseudo-legal move of the side to move, not yet made, gives check.
inline bool GivesCheck(int32_t move, const TCheckInfo& info, const TBoard& board) {
  const int32_t from = MoveFrom(move), to = MoveTo(move);
  const int32_t us = board.SideToMove;
  const int32_t e = info.EnemyKingSquare;
  const int32_t type = TypeOf[board.Squares[from]];

  if (info.CheckSquares[type] & SquareBB[to]) return true;

  if ((info.DiscoveredCandidates & SquareBB[from]) && !(Between[from][e] & SquareBB[to]) &&
      !(Between[to][e] & SquareBB[from]))
    return true;

  if (MovePromotion(move))
    return (AttacksFrom(us, MovePromotion(move), to, board.AllPieces ^ SquareBB[from]) & SquareBB[e]) != 0;

  if (MoveIsCapture(move) && board.Squares[to] == 0) {
    const int32_t c = to - PawnPush[us];
    const TBitboard occ = (board.AllPieces & ~SquareBB[from] & ~SquareBB[c]) | SquareBB[to];
    const TBitboard mine = board.ColorBB[us];
    return (BishopAttacks(e, occ) & (board.PieceBB[3] | board.PieceBB[5]) & mine) ||
           (RookAttacks(e, occ) & (board.PieceBB[4] | board.PieceBB[5]) & mine);
  }

  if (type == 6 && (from - to == 2 || to - from == 2)) {
    const bool kingSide = to > from;
    const int32_t rookFrom = kingSide ? to + 1 : to - 2;
    const int32_t rookTo = kingSide ? from + 1 : from - 1;
    if (!(RookLines[rookTo] & SquareBB[e])) return false;
    const TBitboard occ =
        (board.AllPieces & ~SquareBB[from] & ~SquareBB[rookFrom]) | SquareBB[to] | SquareBB[rookTo];
    return (RookAttacks(rookTo, occ) & SquareBB[e]) != 0;
  }

  return false;
}

// Whether a pseudo-legal move of the side to move leaves its own king unattacked; pinned is
// the side to move's Pinned set.
inline bool IsLegalMove(int32_t move, const TBoard& board, TBitboard pinned) {
  const int32_t from = MoveFrom(move), to = MoveTo(move);
  const int32_t us = board.SideToMove, them = us ^ 1;
  const int32_t k = board.KingSquare[us];

  if (MoveIsCapture(move) && board.Squares[to] == 0) {
    const int32_t c = to - PawnPush[us];
    const TBitboard occ = (board.AllPieces & ~SquareBB[from] & ~SquareBB[c]) | SquareBB[to];
    const TBitboard theirs = board.ColorBB[them];
    return !(BishopAttacks(k, occ) & (board.PieceBB[3] | board.PieceBB[5]) & theirs) &&
           !(RookAttacks(k, occ) & (board.PieceBB[4] | board.PieceBB[5]) & theirs);
  }

  // The occupancy still holds the king on from: callers never pass a king move along the
  // line of a checking slider.
  if (from == k) return !(AttackersTo(to, board, board.AllPieces) & board.ColorBB[them]);

  if (pinned & SquareBB[from]) return (Between[k][to] & SquareBB[from]) || (Between[k][from] & SquareBB[to]);
  return true;
}
