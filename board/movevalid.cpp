#include "board/movevalid.h"

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/magic.h"
#include "board/movegen.h"

bool IsSpecialMove(int32_t move, int32_t from, int32_t to, int32_t piece, const TBoard& board) {
  if (MovePromotion(move)) return true;
  const int32_t type = TypeOf[piece];
  if (type == 1 && MoveIsCapture(move) && board.Squares[to] == 0 && to == board.EpSquare) return true;
  return type == 6 && (from - to == 2 || to - from == 2);
}

bool MoveInLegalList(int32_t move, const TBoard& board) {
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, board, list);
  for (int32_t i = 0; i < n; i++)
    if (list[i].Move == move) return true;
  return false;
}

bool MoveIsValid(int32_t move, const TBoard& board) {
  const int32_t from = MoveFrom(move), to = MoveTo(move);
  const int32_t piece = board.Squares[from];
  const int32_t us = board.SideToMove, them = us ^ 1;

  if (from == to) return false;
  // Every move of the legal list starts on a piece of ours, so this cheap test may come before
  // the costly lookup of the special kinds without changing any answer.
  if (piece == 0 || ColorOfPiece(piece) != us) return false;
  if (IsSpecialMove(move, from, to, piece, board)) return MoveInLegalList(move, board);
  if (board.ColorBB[us] & SquareBB[to]) return false;

  const int32_t type = TypeOf[piece];
  const bool enemyOnTo = (board.ColorBB[them] & SquareBB[to]) != 0;
  if (type == 1) {
    if (RankOf[to] == (us == 0 ? 8 : 1)) return false;  // promotions were settled above
    if (MoveIsCapture(move)) {
      if (!(PawnAttacks[us][from] & SquareBB[to]) || !enemyOnTo) return false;
    } else {
      const int32_t push = PawnPush[us];
      const bool single = to == from + push && board.Squares[to] == 0;
      const bool dbl = to == from + 2 * push && RankOf[from] == (us == 0 ? 2 : 7) &&
                       board.Squares[from + push] == 0 && board.Squares[to] == 0;
      if (!single && !dbl) return false;
    }
  } else {
    if (!(AttacksFrom(us, type, from, board.AllPieces) & SquareBB[to])) return false;
    // The make-move routine reads a flag onto an empty square as en passant and a capture
    // without the flag as a quiet move: either would corrupt the board.
    if (MoveIsCapture(move) != enemyOnTo) return false;
  }

  if (!board.Checkers) return true;
  if (type == 6) return !(AttackersTo(to, board, board.AllPieces ^ SquareBB[from]) & board.ColorBB[them]);
  const TBitboard checkers = board.Checkers;
  if (checkers & (checkers - 1)) return false;
  const int32_t c = BitScanForward(checkers);
  return to == c || (Between[board.KingSquare[us]][c] & SquareBB[to]);
}
