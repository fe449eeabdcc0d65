/*
 * Projects each piece type's attacks outward from the enemy king, so that GivesCheck can recognise
 * a direct check with a single mask test.
 */
#include "board/attacks.h"

void FillCheckInfo(TCheckInfo& info, const TBoard& board) {
  const int32_t us = board.SideToMove, them = us ^ 1;
  const int32_t e = board.KingSquare[them];
  info.DiscoveredCandidates = SliderBlockers(us, them, board);
  info.Pinned = SliderBlockers(us, us, board);
  info.EnemyKingSquare = e;
  info.CheckSquares[0] = 0;
  // The enemy's pawn pattern, read backwards: a black king on e8 gives d7 and f7.
  info.CheckSquares[1] = PawnAttacks[them][e];
  info.CheckSquares[2] = KnightAttacks[e];
  info.CheckSquares[3] = BishopAttacks(e, board.AllPieces);
  info.CheckSquares[4] = RookAttacks(e, board.AllPieces);
  info.CheckSquares[5] = info.CheckSquares[3] | info.CheckSquares[4];
  info.CheckSquares[6] = 0;
}
