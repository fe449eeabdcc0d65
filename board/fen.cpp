/*
 * Converts FEN text into a position, and moves and positions into readable text. SetFen fills a
 * working copy in a fixed order: the pieces come first because the material, check, castling and
 * en passant tests read them, and the side to move precedes en passant. Keys and sums are then
 * computed from the finished fields. CopyBoard writes the caller's board only after the last
 * possible rejection.
 */
#include "board/fen.h"

#include <cstdio>
#include <string_view>

#include "board/attacks.h"
#include "eval/tables.h"

namespace {

constexpr int MaxFields = 6;

// Returns the number of fields found, at most MaxFields, and none of them is empty. The views
// point into text, so it must outlive them. The unsigned casts keep bytes above 127 from counting
// as blanks where char is signed.
int SplitFields(const std::string& text, std::string_view (&fields)[MaxFields]) {
  int n = 0;
  size_t i = 0;
  while (n < MaxFields) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) i++;
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) i++;
    fields[n++] = std::string_view(text).substr(start, i - start);
  }
  return n;
}

// An all-digit field saturating at FenCounterLimit; anything else gives fallback.
int32_t ReadCounter(std::string_view field, int32_t fallback) {
  if (field.empty()) return fallback;
  int32_t value = 0;
  for (char ch : field) {
    if (ch < '0' || ch > '9') return fallback;
    // The value is at most 100000 before this step, so the result stays within 1000009 and a field
    // of any length cannot overflow.
    value = value * 10 + (ch - '0');
    if (value > FenCounterLimit) value = FenCounterLimit;
  }
  return value;
}

// Expects a cleared board, since bits are only added. On failure b is left half filled and has to
// be discarded.
bool ReadPlacement(std::string_view placement, TBoard& b) {
  static constexpr std::string_view Letters = "PNBRQKpnbrqk";
  int rank = 8, file = 1;  // file 9 once the rank is full
  int kings[2] = {0, 0};
  for (char ch : placement) {
    if (ch == '/') {
      // A slash is accepted only after a full rank, and never after rank 1, which would send the
      // square index below zero.
      if (file != 9 || rank == 1) return false;
      rank--;
      file = 1;
    } else if (ch >= '1' && ch <= '8') {
      // In "4P3" file goes from 1 to 5, then 6, then 9, which marks the rank as full.
      file += ch - '0';
      if (file > 9) return false;
    } else {
      size_t letter = Letters.find(ch);
      if (letter == std::string_view::npos || file > 8) return false;
      const int32_t colour = letter < 6 ? 0 : 1;
      const int32_t type = int32_t(letter % 6) + 1;
      const int32_t sq = 8 * (rank - 1) + (file - 1);
      b.Squares[sq] = colour == 0 ? type : -type;
      b.ColorBB[colour] |= SquareBB[sq];
      // Kings are kept in KingSquare and ColorBB, not in PieceBB. A second king overwrites the
      // square, but the count makes the final test fail.
      if (type == 6) {
        b.KingSquare[colour] = sq;
        kings[colour]++;
      } else {
        b.PieceBB[type] |= SquareBB[sq];
      }
      file++;
    }
  }
  return rank == 1 && file == 9 && kings[0] == 1 && kings[1] == 1;
}

// What a game can hold. Every piece beyond the starting set must be a promoted pawn, so
// that no later promotion can push a count past 10, the most the material key has room for.
bool MaterialIsPossible(const TBoard& b) {
  if (b.PieceBB[1] & (RankBB[1] | RankBB[8])) return false;
  static constexpr int32_t StartCount[6] = {0, 8, 2, 2, 2, 1};
  for (int c = 0; c < 2; c++) {
    int32_t pawnsUsed = BitCount(b.PieceBB[1] & b.ColorBB[c]);
    for (int t = 2; t <= 5; t++) {
      const int32_t n = BitCount(b.PieceBB[t] & b.ColorBB[c]);
      // Three knights cost one pawn: with seven pawns the total is 8 and passes, with eight it is
      // 9 and fails.
      if (n > StartCount[t]) pawnsUsed += n - StartCount[t];
    }
    if (pawnsUsed > 8) return false;
  }
  return true;
}

int32_t ReadCastling(std::string_view field, const TBoard& b) {
  int32_t rights = 0;
  for (char ch : field) switch (ch) {
      case 'K': rights |= 1; break;
      case 'Q': rights |= 2; break;
      case 'k': rights |= 4; break;
      case 'q': rights |= 8; break;
      case '-': rights = 0; break;
      default: break;
    }
  // Castling trusts its king and rook to be at home.
  if (b.Squares[4] != 6) rights &= ~3;
  if (b.Squares[7] != 4) rights &= ~1;
  // With "KQ", the king on e1 and a rook on h1 alone, rights go from 3 to 1.
  if (b.Squares[0] != 4) rights &= ~2;
  if (b.Squares[60] != -6) rights &= ~12;
  if (b.Squares[63] != -4) rights &= ~4;
  if (b.Squares[56] != -4) rights &= ~8;
  return rights;
}

// Needs SideToMove and Squares to be set already. A dash matches no square name and so gives -1.
int32_t ReadEnPassant(std::string_view field, const TBoard& b) {
  int32_t ep = -1;
  for (int s = 0; s < 64 && ep == -1; s++)
    if (field == SquareName[s]) ep = s;
  if (ep == -1) return -1;
  // Make-move trusts the square: the pawn that just passed it must stand in front of it.
  const int32_t us = b.SideToMove;
  if (RankOf[ep] != (us == 0 ? 6 : 3)) return -1;
  // With White to move and e6 given, e6 and e7 must be empty and a black pawn must stand on e5.
  if (b.Squares[ep] != 0 || b.Squares[ep + PawnPush[us]] != 0) return -1;
  if (b.Squares[ep - PawnPush[us]] != (us == 0 ? -1 : 1)) return -1;
  return ep;
}

}  // namespace

bool SetFen(const std::string& fen, TBoard& board) {
  std::string_view fields[MaxFields];
  const int count = SplitFields(fen, fields);
  if (count < 2) return false;

  TBoard b = board;
  ClearBoard(b);
  if (!ReadPlacement(fields[0], b)) return false;
  // Needed before the attack tests below: AttackersTo masks its result with the occupancy, so an
  // empty set would hide every attacker.
  b.AllPieces = b.ColorBB[0] | b.ColorBB[1];
  if (!MaterialIsPossible(b)) return false;

  // Only the first character is read; it exists because SplitFields yields no empty field.
  b.SideToMove = fields[1][0] == 'w' ? 0 : 1;
  const int32_t us = b.SideToMove, them = us ^ 1;
  // Rejects a position where the side to move could capture the king. AttackersTo includes kings,
  // so adjacent kings fail here too.
  if (AttackersTo(b.KingSquare[them], b, b.AllPieces) & b.ColorBB[us]) return false;
  b.Checkers = AttackersTo(b.KingSquare[us], b, b.AllPieces) & b.ColorBB[them];

  // A missing field keeps the value ClearBoard left, so each optional field is read only when
  // present.
  if (count > 2) b.CastleRights = ReadCastling(fields[2], b);
  if (count > 3) b.EpSquare = ReadEnPassant(fields[3], b);
  if (count > 4) b.Rule50 = ReadCounter(fields[4], 0);
  if (count > 5) b.MoveNumber = ReadCounter(fields[5], 1);

  b.Key = ComputeKey(b);
  b.PawnKey = ComputePawnKey(b);
  b.MaterialKey = ComputeMaterialKey(b);
  b.NonPawnMaterial[0] = ComputeNonPawnMaterial(0, b);
  b.NonPawnMaterial[1] = ComputeNonPawnMaterial(1, b);
  b.PsqMg = 0;
  b.PsqEg = 0;
  // Each pass clears the lowest set bit, visiting every occupied square once. Black's pieces are
  // added without a sign change, so any sign must come from the tables.
  for (TBitboard bb = b.AllPieces; bb; bb &= bb - 1) {
    const int32_t s = BitScanForward(bb);
    const int32_t p = b.Squares[s];
    b.PsqMg += PstMg[ColorOf[p]][TypeOf[p]][s];
    b.PsqEg += PstEg[ColorOf[p]][TypeOf[p]][s];
  }
  b.PliesFromNull = b.Rule50;

  CopyBoard(b, board);
  return true;
}

// Bits 0-5 hold the origin, bits 6-11 the target and bits 12-14 the promotion type. For example,
// 1804 is 12 + 64 * 28, which gives e2e4.
std::string MoveToText(int32_t move) {
  std::string text = SquareName[move & 63];
  text += SquareName[(move >> 6) & 63];
  static constexpr char Promotion[8] = {0, 0, 'n', 'b', 'r', 'q', 0, 0};
  // Types that are not promotion pieces map to zero and add no letter.
  if (char p = Promotion[(move >> 12) & 7]) text += p;
  return text;
}

void PrintBoard(const TBoard& board) {
  static constexpr char White[7] = {'.', 'P', 'N', 'B', 'R', 'Q', 'K'};
  static constexpr char Black[7] = {'.', 'p', 'n', 'b', 'r', 'q', 'k'};
  for (int r = 8; r >= 1; r--) {
    std::printf("%d  ", r);
    for (int f = 1; f <= 8; f++) {
      const int32_t p = board.Squares[8 * (r - 1) + f - 1];
      // Black codes are negative and are negated to index their table; an empty square takes the
      // dot from White.
      std::putchar(p >= 0 ? White[p] : Black[-p]);
    }
    std::putchar('\n');
  }
  std::printf("   abcdefgh\n");
  // With all castling rights, no en passant square and fresh counters, the line reads "White move
  // W0-0 W0-0-0 B0-0 B0-0-0 0 1".
  std::printf("%s", board.SideToMove == 0 ? "White move " : "Black move ");
  if (board.EpSquare != -1) std::printf("EnPass-%s ", SquareName[board.EpSquare]);
  if (board.CastleRights & 1) std::printf("W0-0 ");
  if (board.CastleRights & 2) std::printf("W0-0-0 ");
  if (board.CastleRights & 4) std::printf("B0-0 ");
  if (board.CastleRights & 8) std::printf("B0-0-0 ");
  std::printf("%d %d\n", board.Rule50, board.MoveNumber);
}
