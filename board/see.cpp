#include "board/see.h"

#include "board/attacks.h"
#include "board/magic.h"

int32_t NextLeastAttacker(int32_t to, TBitboard& occ, TBitboard& attackers, TBitboard stmAttackers,
                          const TBoard& board) {
  for (int32_t type = 1; type <= 5; type++) {
    const TBitboard b = board.PieceBB[type] & stmAttackers;
    if (!b) continue;
    occ ^= SquareBB[BitScanForward(b)];
    // A pawn or diagonal slider can only uncover a diagonal, a rook only a straight line; a
    // knight uncovers nothing.
    if (type == 1 || type == 3 || type == 5)
      attackers |= BishopAttacks(to, occ) & (board.PieceBB[3] | board.PieceBB[5]);
    if (type == 4 || type == 5) attackers |= RookAttacks(to, occ) & (board.PieceBB[4] | board.PieceBB[5]);
    attackers &= occ;
    return type;
  }
  return 6;
}

namespace {

inline int32_t Exchange(int32_t move, const TBoard& board) {
  const int32_t from = MoveFrom(move), to = MoveTo(move);
  const int32_t piece = board.Squares[from];
  const int32_t type = TypeOf[piece];

  if (type == 6 && (from - to == 2 || to - from == 2)) return 0;

  // At most 30 pieces can attack the square, so the list never runs past 31 entries.
  int32_t gain[32];
  int32_t side = ColorOf[piece];
  gain[0] = SeeValue[TypeOf[board.Squares[to]]];
  TBitboard occ = board.AllPieces ^ SquareBB[from];

  // The pawn test keeps a stray code (a flagged non-pawn move to an empty square) from
  // reaching off the board.
  if (type == 1 && MoveIsCapture(move) && board.Squares[to] == 0) {
    occ ^= SquareBB[to - PawnPush[side]];
    gain[0] = SeeValue[1];
  }

  // The occupancy lacks the mover, so sliders behind it count from the start.
  TBitboard attackers = AttackersTo(to, board, occ);
  side ^= 1;
  TBitboard stmAttackers = attackers & board.ColorBB[side];
  if (!stmAttackers) return gain[0];

  int32_t captured = type;
  int32_t n = 0;
  do {
    n++;
    gain[n] = SeeValue[captured] - gain[n - 1];
    captured = NextLeastAttacker(to, occ, attackers, stmAttackers, board);
    side ^= 1;
    stmAttackers = attackers & board.ColorBB[side];
  } while (stmAttackers && captured != 6);

  // The king may not take while the other side still attacks the square.
  if (captured == 6 && stmAttackers) n--;

  for (; n > 0; n--)
    if (-gain[n] < gain[n - 1]) gain[n - 1] = -gain[n];
  return gain[0];
}

}  // namespace

int32_t StaticExchange(int32_t move, const TBoard& board) { return Exchange(move, board); }

int32_t SeeSign(int32_t move, const TBoard& board) {
  if (SeeValue[TypeOf[board.Squares[MoveTo(move)]]] >= SeeValue[TypeOf[board.Squares[MoveFrom(move)]]])
    return 10000;
  return Exchange(move, board);
}
