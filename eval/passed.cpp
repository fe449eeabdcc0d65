/*
 * Scores passed pawns by king distance, by what blocks them and by who controls the squares up to
 * promotion. One template handles both colours through relative ranks and push directions, and the
 * results are subtracted to give white minus black. The caller supplies the passed set and
 * complete attack maps of both sides.
 */
#include "eval/passed.h"

#include "board/bitboard.h"
#include "board/magic.h"

namespace {

inline int32_t CappedDistance(int a, int b) {
  const int32_t d = Distance[a][b];
  return d < 5 ? d : 5;
}

// The amounts of one colour's passed pawns, credited to that colour.
template <int Us>
void ScorePassed(int32_t& mg, int32_t& eg, const TBoard& board, TBitboard passed,
                 TBitboard ourAttacks, TBitboard theirAttacks) {
  constexpr int Them = 1 - Us;
  const TBitboard rooksQueens = board.PieceBB[4] | board.PieceBB[5];
  const int ourKing = board.KingSquare[Us];
  const int theirKing = board.KingSquare[Them];

  for (TBitboard bb = passed & board.ColorBB[Us]; bb; bb &= bb - 1) {
    const int s = BitScanForward(bb);
    const int f = FileOf[s];
    // A black pawn on rank 2 gets 9 - 2 = 7, so both colours share the weight columns.
    const int r = Us == 0 ? RankOf[s] : 9 - RankOf[s];
    // Every weight of the last rank is 0; skipping it keeps the push square on the board.
    if (r <= 3 || r >= 8) continue;
    const int push = s + PawnPush[Us];

    eg += CappedDistance(push, theirKing) * PassedPawnWeights[5][r];
    eg -= CappedDistance(push, ourKing) * PassedPawnWeights[6][r];
    // From relative rank 7 the square after the push would be off the board: 52 + 16 = 68.
    if (r < 7) eg -= CappedDistance(push + PawnPush[Us], ourKing) * PassedPawnWeights[7][r];

    // A blocked pawn keeps its king terms but skips the path terms; only a blocker of its own
    // colour earns anything.
    if (board.AllPieces & SquareBB[push]) {
      if (board.ColorBB[Us] & SquareBB[push]) {
        mg += PassedPawnWeights[4][r];
        eg += PassedPawnWeights[4][r];
      }
      continue;
    }

    const TBitboard path = ForwardRanks[Us][s] & FileBB[f];
    const TBitboard behind = ForwardRanks[Them][s] & FileBB[f];
    // Only the nearest piece behind the pawn on its file can back it up or hold it back.
    const TBitboard majorsBehind = behind & rooksQueens & RookAttacks(s, board.AllPieces);
    // A rook behind the pawn does not attack through it, so the attack maps miss the path; it
    // counts as covering all of it, because the line opens as the pawn advances.
    const TBitboard defended = (majorsBehind & board.ColorBB[Us]) ? path : path & ourAttacks;
    const TBitboard unsafe =
        (majorsBehind & board.ColorBB[Them]) ? path : path & (board.ColorBB[Them] | theirAttacks);

    // With a path of e6, e7 and e8 and only e8 attacked, the push square is free and row 1
    // applies. The defended test below is separate, so both bonuses can add up.
    if (unsafe == 0) {
      mg += PassedPawnWeights[0][r];
      eg += PassedPawnWeights[0][r];
    } else if ((unsafe & SquareBB[push]) == 0) {
      mg += PassedPawnWeights[1][r];
      eg += PassedPawnWeights[1][r];
    }
    if (defended == path) {
      mg += PassedPawnWeights[2][r];
      eg += PassedPawnWeights[2][r];
    } else if (defended & SquareBB[push]) {
      mg += PassedPawnWeights[3][r];
      eg += PassedPawnWeights[3][r];
    }
  }
}

}  // namespace

// mg and eg are overwritten, not added to.
void EvaluatePassedPawns(int32_t& mg, int32_t& eg, const TBoard& board, TBitboard passed,
                         TBitboard attackedByWhite, TBitboard attackedByBlack) {
  int32_t whiteMg = 0, whiteEg = 0, blackMg = 0, blackEg = 0;
  ScorePassed<0>(whiteMg, whiteEg, board, passed, attackedByWhite, attackedByBlack);
  ScorePassed<1>(blackMg, blackEg, board, passed, attackedByBlack, attackedByWhite);
  mg = whiteMg - blackMg;
  eg = whiteEg - blackEg;

  // Pawn endings: the race goes to the most advanced passer.
  if (board.NonPawnMaterial[0] == 0 && board.NonPawnMaterial[1] == 0) {
    // Squares rise with rank, so the highest white bit and the lowest black bit are the leaders.
    // White on rank 6 gives +60 and black on rank 3 gives -60, which cancel.
    const TBitboard white = passed & board.ColorBB[0];
    const TBitboard black = passed & board.ColorBB[1];
    if (white) eg += 10 * RankOf[BitScanReverse(white)];
    if (black) eg -= 10 * (9 - RankOf[BitScanForward(black)]);
  }
}
