/*
 * Plays a move on the board in place and takes it back. MakeMove changes the squares and
 * bitboards, carries the keys and sums along when FullState is true, and notes in the undo record
 * whether the move was a capture, en passant or castling. UnmakeMove reverses the piece changes
 * from the move code and those flags, then RestoreSaved copies the scalars back. SaveUndo must
 * have filled the record beforehand, since neither make function stores the old scalars.
 */
#include "board/makemove.h"

#include "board/attacks.h"
#include "eval/tables.h"

namespace {

// Copies back what SaveUndo saved; without FullState only the fields a counted child changes.
template <bool FullState>
inline void RestoreSaved(TBoard& board, const TUndo& undo) {
  board.EpSquare = undo.EpSquare;
  board.CastleRights = undo.CastleRights;
  board.Checkers = undo.Checkers;
  board.CapturedPiece = undo.CapturedPiece;
  if constexpr (FullState) {
    board.Rule50 = undo.Rule50;
    board.Key = undo.Key;
    board.PawnKey = undo.PawnKey;
    board.MaterialKey = undo.MaterialKey;
    board.NonPawnMaterial[0] = undo.NonPawnMaterial[0];
    board.NonPawnMaterial[1] = undo.NonPawnMaterial[1];
    board.PsqMg = undo.PsqMg;
    board.PsqEg = undo.PsqEg;
    board.PliesFromNull = undo.PliesFromNull;
  }
}

}  // namespace

template <bool FullState>
void MakeMove(int32_t move, TBoard& board, TUndo& undo, bool givesCheck) {
  const int32_t us = board.SideToMove;
  const int32_t them = 1 - us;
  // Bits 0-5 hold the from-square, 6-11 the to-square, 12-14 the promotion type and 15 the capture
  // flag: e2-e4 is 12 | (28 << 6) = 1804.
  const int32_t from = move & 63;
  const int32_t to = (move >> 6) & 63;
  const int32_t piece = board.Squares[from];
  const int32_t pt = TypeOf[piece];
  int32_t captured = board.Squares[to];

  undo.IsCapture = (move & 32768) != 0;
  undo.IsEnPassant = undo.IsCapture && captured == 0;
  undo.IsCastle = pt == 6 && (from - to == 2 || to - from == 2);

  uint64_t k = board.Key ^ SideKey;
  if constexpr (FullState) board.Rule50++;

  // The captured piece must go before MovePiece runs, whose XOR would otherwise clear the
  // destination's bit in AllPieces. En passant takes the pawn behind the destination: white moving
  // to e6 (44) removes e5 (36).
  if (undo.IsCapture) {
    int32_t cs = to;
    if (undo.IsEnPassant) {
      cs = to - PawnPush[us];
      captured = board.Squares[cs];
    }
    const int32_t ct = TypeOf[captured];
    RemovePiece(them, cs, ct, board);
    if constexpr (FullState) {
      board.Rule50 = 0;
      if (ct == 1)
        board.PawnKey ^= PieceKeys[them][1][cs];
      else
        board.NonPawnMaterial[them] -= NonPawnValue[ct];
      k ^= PieceKeys[them][ct][cs];
      // The piece is already off the board, so taking one of two rooks gives n = 1 and swaps entry
      // 2 for entry 1.
      const int32_t n = BitCount(board.PieceBB[ct] & board.ColorBB[them]);
      board.MaterialKey ^= MaterialKeys[them][ct][n] ^ MaterialKeys[them][ct][n + 1];
      board.PsqMg -= PstMg[them][ct][cs];
      board.PsqEg -= PstEg[them][ct][cs];
    }
  }

  if (board.EpSquare != -1) {
    k ^= EnPassantKeys[board.EpSquare];
    board.EpSquare = -1;
  }

  board.CastleRights &= CastleRightsMask[from] & CastleRightsMask[to];
  if (FullState && board.CastleRights != undo.CastleRights)
    k ^= CastleKeys[undo.CastleRights] ^ CastleKeys[board.CastleRights];

  MovePiece(us, from, to, piece, pt, board);
  if constexpr (FullState) {
    k ^= PieceKeys[us][pt][from] ^ PieceKeys[us][pt][to];
    board.PsqMg += PstMg[us][pt][to] - PstMg[us][pt][from];
    board.PsqEg += PstEg[us][pt][to] - PstEg[us][pt][from];
  }

  // For white the rook goes from 7 to 5 when the king lands on 6, and from 0 to 3 when it lands on
  // 2.
  if (undo.IsCastle) {
    int32_t rookFrom, rookTo;
    if (to > from) {
      rookFrom = to + 1;
      rookTo = from + 1;
    } else {
      rookFrom = to - 2;
      rookTo = from - 1;
    }
    const TBitboard fromTo = SquareBB[rookFrom] | SquareBB[rookTo];
    board.Squares[rookTo] = board.Squares[rookFrom];
    board.Squares[rookFrom] = 0;
    board.ColorBB[us] ^= fromTo;
    board.AllPieces ^= fromTo;
    board.PieceBB[4] ^= fromTo;
    if constexpr (FullState) {
      k ^= PieceKeys[us][4][rookFrom] ^ PieceKeys[us][4][rookTo];
      board.PsqMg += PstMg[us][4][rookTo] - PstMg[us][4][rookFrom];
      board.PsqEg += PstEg[us][4][rookTo] - PstEg[us][4][rookFrom];
    }
  }

  if (pt == 1) {
    if constexpr (FullState) {
      board.Rule50 = 0;
      board.PawnKey ^= PieceKeys[us][1][from] ^ PieceKeys[us][1][to];
    }
    if (from - to == 16 || to - from == 16) {
      // Set after every double push, even if no enemy pawn can take: e2-e4 gives e3 (12 + 8 = 20).
      board.EpSquare = from + PawnPush[us];
      k ^= EnPassantKeys[board.EpSquare];
    } else if ((move & 0x7000) != 0) {
      const int32_t pp = (move >> 12) & 7;
      RemovePiece(us, to, 1, board);
      PutPiece(us, to, us == 0 ? pp : -pp, pp, board);
      if constexpr (FullState) {
        k ^= PieceKeys[us][1][to] ^ PieceKeys[us][pp][to];
        board.PawnKey ^= PieceKeys[us][1][to];
        int32_t n = BitCount(board.ColorBB[us] & board.PieceBB[1]);
        board.MaterialKey ^= MaterialKeys[us][1][n] ^ MaterialKeys[us][1][n + 1];
        // The new piece is already counted here, so the old entry is n - 1, not n + 1 as for the
        // pawn.
        n = BitCount(board.PieceBB[pp] & board.ColorBB[us]);
        board.MaterialKey ^= MaterialKeys[us][pp][n] ^ MaterialKeys[us][pp][n - 1];
        board.NonPawnMaterial[us] += NonPawnValue[pp];
        // The pawn's own values on the last rank are 0, so they may stay in the sums.
        board.PsqMg += PstMg[us][pp][to];
        board.PsqEg += PstEg[us][pp][to];
      }
    }
  }

  board.SideToMove = them;
  board.CapturedPiece = captured;
  if constexpr (FullState) {
    board.Key = k;
    board.PliesFromNull++;
  }
  // Comes after all piece changes, because the attackers must be found on the new occupancy.
  board.Checkers =
      givesCheck ? AttackersTo(board.KingSquare[them], board, board.AllPieces) & board.ColorBB[us] : 0;
}

template <bool FullState>
void UnmakeMove(int32_t move, TBoard& board, const TUndo& undo) {
  board.SideToMove ^= 1;
  const int32_t us = board.SideToMove;
  const int32_t them = 1 - us;
  const int32_t from = move & 63;
  const int32_t to = (move >> 6) & 63;
  int32_t piece = board.Squares[to];
  int32_t pt = TypeOf[piece];

  if (undo.IsCastle) {
    int32_t rookFrom, rookTo;
    if (to > from) {
      rookFrom = to + 1;
      rookTo = from + 1;
    } else {
      rookFrom = to - 2;
      rookTo = from - 1;
    }
    const TBitboard fromTo = SquareBB[rookFrom] | SquareBB[rookTo];
    board.Squares[rookFrom] = board.Squares[rookTo];
    board.Squares[rookTo] = 0;
    board.ColorBB[us] ^= fromTo;
    board.AllPieces ^= fromTo;
    board.PieceBB[4] ^= fromTo;
  }

  // The promoted piece is turned back into a pawn on the to-square first, so that MovePiece
  // returns a pawn.
  if ((move & 0x7000) != 0) {
    RemovePiece(us, to, pt, board);
    pt = 1;
    piece = us == 0 ? 1 : -1;
    PutPiece(us, to, piece, 1, board);
  }

  MovePiece(us, to, from, piece, pt, board);

  // Done only after the mover has left, as MovePiece zeroes the to-square. CapturedPiece must be
  // read before RestoreSaved overwrites it with the parent's value.
  if (undo.IsCapture) {
    const int32_t cs = undo.IsEnPassant ? to - PawnPush[us] : to;
    const int32_t c = board.CapturedPiece;
    PutPiece(them, cs, c, TypeOf[c], board);
  }

  RestoreSaved<FullState>(board, undo);
}

// The header only declares these templates, so both variants are instantiated here for other files
// to link against.
template void MakeMove<true>(int32_t, TBoard&, TUndo&, bool);
template void MakeMove<false>(int32_t, TBoard&, TUndo&, bool);
template void UnmakeMove<true>(int32_t, TBoard&, const TUndo&);
template void UnmakeMove<false>(int32_t, TBoard&, const TUndo&);

// Checkers is not touched: it is already empty, as the side passing is not in check.
void MakeNullMove(TBoard& board) {
  if (board.EpSquare != -1) {
    board.Key ^= EnPassantKeys[board.EpSquare];
    board.EpSquare = -1;
  }
  board.Key ^= SideKey;
  board.Rule50++;
  board.PliesFromNull = 0;
  board.SideToMove ^= 1;
}

void UnmakeNullMove(TBoard& board, const TUndo& undo) {
  board.SideToMove ^= 1;
  // The full restore is needed because a null move changes Key, Rule50 and PliesFromNull.
  RestoreSaved<true>(board, undo);
}
