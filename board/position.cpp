/*
 * Fills, copies and checks TBoard records. The Compute functions derive keys and material from the
 * piece placement and state fields and return them without storing anything, so whoever sets up a
 * board has to store the results itself. BoardIsConsistent calls the same functions and compares
 * their results with the stored fields, in an order where the early tests make the later table
 * lookups valid.
 */
#include "board/position.h"

#include <cstring>

#include "board/attacks.h"
#include "eval/tables.h"

void ClearBoard(TBoard& board) {
  board.SideToMove = 0;
  for (TBitboard& bb : board.PieceBB) bb = 0;
  board.ColorBB[0] = board.ColorBB[1] = 0;
  for (int32_t& p : board.Squares) p = 0;
  board.KingSquare[0] = board.KingSquare[1] = 0;
  board.AllPieces = 0;
  board.EpSquare = -1;
  board.CastleRights = 0;
  board.Rule50 = 0;
  board.MoveNumber = 1;
  board.Checkers = 0;
  board.CapturedPiece = 0;
  // Zero is a blank here, not the value for an empty board: ComputeKey would give CastleKeys[0]
  // and ComputeMaterialKey the mix of ten count-0 keys, so BoardIsConsistent fails until the real
  // keys are stored.
  board.Key = board.PawnKey = board.MaterialKey = 0;
  board.NonPawnMaterial[0] = board.NonPawnMaterial[1] = 0;
  board.PsqMg = board.PsqEg = 0;
  board.PliesFromNull = 0;
}

// Byte for byte: the helper threads start from an exact image of the main board.
void CopyBoard(const TBoard& src, TBoard& dst) {
  // memcpy must not be given overlapping blocks, so a self-copy is skipped.
  if (&src != &dst) std::memcpy(&dst, &src, sizeof(TBoard));
}

uint64_t ComputeKey(const TBoard& board) {
  uint64_t k = 0;
  for (TBitboard bb = board.AllPieces; bb; bb &= bb - 1) {
    const int32_t s = BitScanForward(bb);
    const int32_t p = board.Squares[s];
    k ^= PieceKeys[ColorOf[p]][TypeOf[p]][s];
  }
  if (board.EpSquare != -1) k ^= EnPassantKeys[board.EpSquare];
  k ^= CastleKeys[board.CastleRights];
  if (board.SideToMove == 1) k ^= SideKey;
  return k;
}

uint64_t ComputePawnKey(const TBoard& board) {
  uint64_t k = 0;
  for (TBitboard bb = board.PieceBB[1]; bb; bb &= bb - 1) {
    const int32_t s = BitScanForward(bb);
    k ^= PieceKeys[ColorOf[board.Squares[s]]][1][s];
  }
  return k;
}

uint64_t ComputeMaterialKey(const TBoard& board) {
  uint64_t k = 0;
  for (int c = 0; c < 2; c++)
    for (int t = 1; t <= 5; t++) {
      // The key depends on counts, not squares, and a count of 0 is mixed in too: losing one of
      // two rooks swaps the key for n = 2 with the key for n = 1.
      int32_t n = BitCount(board.PieceBB[t] & board.ColorBB[c]);
      // Set-up rejects such counts; the clamp only keeps a broken board inside the table.
      if (n > 10) n = 10;
      k ^= MaterialKeys[c][t][n];
    }
  return k;
}

int32_t ComputeNonPawnMaterial(int32_t colour, const TBoard& board) {
  int32_t sum = 0;
  // PieceBB has no king entry, so the king is masked out through KingSquare, which must therefore
  // be correct.
  for (TBitboard bb = board.ColorBB[colour] & ~SquareBB[board.KingSquare[colour]] & ~board.PieceBB[1]; bb;
       bb &= bb - 1)
    sum += NonPawnValue[TypeOf[board.Squares[BitScanForward(bb)]]];
  return sum;
}

bool BoardIsConsistent(const TBoard& board) {
  // These ranges come first because the fields index key and square tables further down.
  if (board.SideToMove != 0 && board.SideToMove != 1) return false;
  if (board.CastleRights < 0 || board.CastleRights > 15) return false;
  if (board.EpSquare < -1 || board.EpSquare > 63) return false;
  for (int c = 0; c < 2; c++)
    if (board.KingSquare[c] < 0 || board.KingSquare[c] > 63) return false;

  int kings[2] = {0, 0};
  for (int s = 0; s < 64; s++) {
    const int32_t p = board.Squares[s];
    if (p < -6 || p > 6) return false;
    const TBitboard bit = SquareBB[s];
    const int32_t c = ColorOf[p], t = TypeOf[p];
    // The p != 0 test keeps an empty square out of both colours. A king, type 6, must appear in
    // none of the five type bitboards.
    for (int cc = 0; cc < 2; cc++)
      if (((board.ColorBB[cc] & bit) != 0) != (p != 0 && cc == c)) return false;
    for (int tt = 1; tt <= 5; tt++)
      if (((board.PieceBB[tt] & bit) != 0) != (tt == t)) return false;
    if (t == 6) {
      kings[c]++;
      if (board.KingSquare[c] != s) return false;
    }
  }
  if (kings[0] != 1 || kings[1] != 1) return false;
  if (board.AllPieces != (board.ColorBB[0] | board.ColorBB[1])) return false;

  // ComputeMaterialKey clamps at 10, so its key could not tell 11 pieces from 10.
  for (int c = 0; c < 2; c++)
    for (int t = 1; t <= 5; t++)
      if (BitCount(board.PieceBB[t] & board.ColorBB[c]) > 10) return false;
  if (board.Key != ComputeKey(board) || board.PawnKey != ComputePawnKey(board) ||
      board.MaterialKey != ComputeMaterialKey(board))
    return false;
  for (int c = 0; c < 2; c++)
    if (board.NonPawnMaterial[c] != ComputeNonPawnMaterial(c, board)) return false;

  int32_t mg = 0, eg = 0;
  for (TBitboard bb = board.AllPieces; bb; bb &= bb - 1) {
    const int32_t s = BitScanForward(bb);
    const int32_t p = board.Squares[s];
    mg += PstMg[ColorOf[p]][TypeOf[p]][s];
    eg += PstEg[ColorOf[p]][TypeOf[p]][s];
  }
  if (board.PsqMg != mg || board.PsqEg != eg) return false;

  const int32_t us = board.SideToMove;
  if (board.Checkers != (AttackersTo(board.KingSquare[us], board, board.AllPieces) & board.ColorBB[us ^ 1]))
    return false;

  // Castling trusts its rook and king to be at home.
  static constexpr int32_t KingHome[4] = {4, 4, 60, 60};
  static constexpr int32_t RookHome[4] = {7, 0, 63, 56};
  // Index r is the bit number of the right: r = 2 is bit 4, black short, with the king on 60 and
  // the rook on 63.
  for (int r = 0; r < 4; r++)
    if ((board.CastleRights & (1 << r)) &&
        (board.Squares[KingHome[r]] != (r < 2 ? 6 : -6) || board.Squares[RookHome[r]] != (r < 2 ? 4 : -4)))
      return false;

  // En passant trusts the pawn that passed over the square to stand in front of it.
  if (board.EpSquare != -1) {
    const int32_t ep = board.EpSquare;
    // The rank test also keeps both neighbour lookups on the board. With White to move and ep =
    // 44, square 52 must be empty and 36 must hold a black pawn.
    if (RankOf[ep] != (us == 0 ? 6 : 3)) return false;
    if (board.Squares[ep] != 0 || board.Squares[ep + PawnPush[us]] != 0) return false;
    if (board.Squares[ep - PawnPush[us]] != (us == 0 ? -1 : 1)) return false;
  }
  return true;
}
