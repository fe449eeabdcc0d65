#include "board/attacks.h"

TBitboard SliderBlockers(int32_t blockerColour, int32_t kingColour, const TBoard& board) {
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

void FillCheckInfo(TCheckInfo& info, const TBoard& board) {
  const int32_t us = board.SideToMove, them = us ^ 1;
  const int32_t e = board.KingSquare[them];
  info.DiscoveredCandidates = SliderBlockers(us, them, board);
  info.Pinned = SliderBlockers(us, us, board);
  info.EnemyKingSquare = e;
  info.CheckSquares[0] = 0;
  info.CheckSquares[1] = PawnAttacks[them][e];
  info.CheckSquares[2] = KnightAttacks[e];
  info.CheckSquares[3] = BishopAttacks(e, board.AllPieces);
  info.CheckSquares[4] = RookAttacks(e, board.AllPieces);
  info.CheckSquares[5] = info.CheckSquares[3] | info.CheckSquares[4];
  info.CheckSquares[6] = 0;
}
