// FEN text to position, and move codes to coordinate text.
#pragma once
#include <cstdint>
#include <string>

#include "board/position.h"

// Sets board from a FEN text. Fields are separated by runs of blanks (any character of code
// 32 or below), and blanks before and after the text are ignored.
//   1. placement   required: exactly eight ranks of exactly eight squares, "PNBRQK" white,
//                  "pnbrqk" black, digits 1-8 for empty squares;
//   2. side        required: "w" is white, any other text black;
//   3. castling    optional ("-" when absent): "KQkq" add rights, "-" clears those read so
//                  far, other characters are ignored; a right whose king or rook is not on
//                  its home square is dropped;
//   4. en passant  optional: a lower-case square name; anything else, or a square that no
//                  pawn of the side that just moved can have passed over (wrong rank, the
//                  square or the one behind it occupied, no pawn in front), means none;
//   5. half-move clock and 6. full-move number: optional; a field that is not all digits
//                  keeps the default (0 and 1), larger values saturate at FenCounterLimit;
//                  further fields are ignored.
// The text is rejected when the placement is malformed, a side does not have exactly one king,
// a pawn stands on the first or last rank, a side has more than 8 pawns, 10 knights, bishops
// or rooks, 9 queens or 16 pieces, or the side not to move is in check. On rejection the
// result is false and board is left untouched; on success it is true and every field is set
// from scratch except Nodes and TimeCheckCountdown, which keep their values.
bool SetFen(const std::string& fen, TBoard& board);

constexpr int32_t FenCounterLimit = 100000;

// Coordinate text of a move code: e2e4, e7e8q; castling as the king's move; 0 gives a1a1.
std::string MoveToText(int32_t move);

// Debugging aid: a picture of the position and a status line on standard output.
void PrintBoard(const TBoard& board);
