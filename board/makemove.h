// Making and unmaking moves and null moves with incremental keys, material and
// piece-square sums.
#pragma once
#include <cstdint>

#include "board/bitboard.h"
#include "board/position.h"

// The three piece primitives keep Squares and the bitboards in step; nothing else.
inline void MovePiece(int32_t colour, int32_t from, int32_t to, int32_t piece, int32_t pieceType,
                      TBoard& board) {
  const TBitboard fromTo = SquareBB[from] | SquareBB[to];
  board.Squares[from] = 0;
  board.Squares[to] = piece;
  board.ColorBB[colour] ^= fromTo;
  board.AllPieces ^= fromTo;
  if (pieceType == 6)
    board.KingSquare[colour] = to;
  else
    board.PieceBB[pieceType] ^= fromTo;
}

// Never used for a king.
inline void RemovePiece(int32_t colour, int32_t square, int32_t pieceType, TBoard& board) {
  const TBitboard bb = SquareBB[square];
  board.Squares[square] = 0;
  board.PieceBB[pieceType] &= ~bb;
  board.ColorBB[colour] &= ~bb;
  board.AllPieces &= ~bb;
}

// Never used for a king.
inline void PutPiece(int32_t colour, int32_t square, int32_t piece, int32_t pieceType,
                     TBoard& board) {
  const TBitboard bb = SquareBB[square];
  board.Squares[square] = piece;
  board.PieceBB[pieceType] |= bb;
  board.ColorBB[colour] |= bb;
  board.AllPieces |= bb;
}

// Saves the scalars that UnmakeMove and UnmakeNullMove copy back; the flags are left alone.
// Call it on the position before its first move is made, with the record that the make and
// the unmake will get.
inline void SaveUndo(const TBoard& board, TUndo& undo) {
  undo.EpSquare = board.EpSquare;
  undo.CastleRights = board.CastleRights;
  undo.Rule50 = board.Rule50;
  undo.Checkers = board.Checkers;
  undo.CapturedPiece = board.CapturedPiece;
  undo.Key = board.Key;
  undo.PawnKey = board.PawnKey;
  undo.MaterialKey = board.MaterialKey;
  undo.NonPawnMaterial[0] = board.NonPawnMaterial[0];
  undo.NonPawnMaterial[1] = board.NonPawnMaterial[1];
  undo.PsqMg = board.PsqMg;
  undo.PsqEg = board.PsqEg;
  undo.PliesFromNull = board.PliesFromNull;
}

// Plays a legal move for the side to move. givesCheck must be GivesCheck's answer for the
// move: with false the new Checkers is left empty. FullState false is for a child that is only
// counted (perft's last ply but one): only what move generation reads is brought up to date,
// while the keys, the material and piece-square sums, Rule50 and PliesFromNull keep the
// parent's values; undo it with UnmakeMove<false>.
template <bool FullState = true>
void MakeMove(int32_t move, TBoard& board, TUndo& undo, bool givesCheck);
// Takes back the move that MakeMove made with the same record and the same FullState.
template <bool FullState = true>
void UnmakeMove(int32_t move, TBoard& board, const TUndo& undo);
// Passes the turn; only when the side to move is not in check.
void MakeNullMove(TBoard& board);
void UnmakeNullMove(TBoard& board, const TUndo& undo);
