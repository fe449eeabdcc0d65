/*
 * Checks the board record by loading FEN strings and comparing its stored hash keys, material
 * totals and occupancy sets with values worked out in the tests. The key tables are first checked
 * for distinct entries, then used as XOR terms: XORing the keys of two boards cancels what they
 * share and leaves only the expected difference. The last test works the other way round, damaging
 * copies of consistent boards and requiring BoardIsConsistent to reject each one. The tests share
 * no mutable state, as each loads its own boards through FromFen.
 */
#include "board/position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "board/fen.h"
#include "eval/tables.h"
#include "tests/board_helpers.h"

namespace {

// gtest's fatal ASSERT macros need a function returning void, so this uses EXPECT. A rejected FEN
// marks the test as failed, but the caller still gets a board and carries on.
TBoard FromFen(const std::string& fen) {
  TBoard b{};
  EXPECT_TRUE(SetFen(fen, b)) << fen;
  return b;
}

const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(Keys, AllDistinctAndNonZero) {
  std::vector<uint64_t> keys;
  for (int c = 0; c < 2; c++)
    for (int t = 1; t <= 6; t++)
      for (int s = 0; s < 64; s++) keys.push_back(PieceKeys[c][t][s]);
  for (int s = 0; s < 64; s++) keys.push_back(EnPassantKeys[s]);
  for (int r = 0; r < 16; r++) keys.push_back(CastleKeys[r]);
  for (int c = 0; c < 2; c++)
    for (int t = 1; t <= 5; t++)
      for (int n = 0; n <= 10; n++) keys.push_back(MaterialKeys[c][t][n]);
  keys.push_back(SideKey);
  // 768 piece keys (2 * 6 * 64), 64 en passant, 16 castling, 110 material (2 * 5 * 11, for counts
  // 0 to 10) and one for the side.
  ASSERT_EQ(keys.size(), 959u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), 0u), 0);
  // Sorting brings equal keys together, since adjacent_find compares neighbours only. Two equal
  // keys would cancel under XOR and let different positions share a key.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(Keys, FixedAtCompileTime) {
  // Keys are constants of the program: usable where only constants may stand.
  static_assert(PieceKeys[0][1][12] != 0 && SideKey != 0 && CastleKeys[15] != CastleKeys[0]);
  // A constexpr variable makes the compiler itself evaluate KeyAt, so the build breaks if that
  // stops being possible.
  constexpr uint64_t again = position_detail::KeyAt(position_detail::SideBase);
  static_assert(again == SideKey);
}

TEST(Position, StartPositionFields) {
  TBoard b = FromFen(Start);
  EXPECT_EQ(b.SideToMove, 0);
  EXPECT_EQ(b.CastleRights, 15);
  EXPECT_EQ(b.EpSquare, -1);
  EXPECT_EQ(b.Rule50, 0);
  EXPECT_EQ(b.MoveNumber, 1);
  EXPECT_EQ(b.PliesFromNull, 0);
  EXPECT_EQ(b.Checkers, 0u);
  EXPECT_EQ(b.CapturedPiece, 0);
  // Two each of 500, 320 and 325 plus one queen at 960 give 3250; pawns and king are left out.
  EXPECT_EQ(b.NonPawnMaterial[0], 3250);
  EXPECT_EQ(b.NonPawnMaterial[1], 3250);
  // The piece-square tables mirror the colours, so the start position sums to zero.
  EXPECT_EQ(b.PsqMg, 0);
  EXPECT_EQ(b.PsqEg, 0);
  // White to move and no en passant square add no term, so castling and piece keys make up the
  // whole key. Squares is negative for black: the sign picks the colour index, the absolute value
  // the piece type.
  uint64_t key = CastleKeys[15];
  for (int s = 0; s < 64; s++)
    if (b.Squares[s]) key ^= PieceKeys[b.Squares[s] < 0][std::abs(b.Squares[s])][s];
  EXPECT_EQ(b.Key, key);
  EXPECT_EQ(b.KingSquare[0], 4);
  EXPECT_EQ(b.KingSquare[1], 60);
  EXPECT_EQ(b.PieceBB[1], 0x00FF00000000FF00ULL);
  EXPECT_EQ(b.AllPieces, 0xFFFF00000000FFFFULL);
  EXPECT_TRUE(BoardIsConsistent(b));
}

TEST(Position, KeyTermsForSideCastlingAndEnPassant) {
  TBoard white = FromFen("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1");
  TBoard black = FromFen("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1");
  EXPECT_EQ(white.Key ^ black.Key, SideKey);
  uint64_t pieces = 0;
  for (int s = 0; s < 64; s++)
    if (white.Squares[s]) pieces ^= PieceKeys[white.Squares[s] < 0][std::abs(white.Squares[s])][s];
  // Having no castling rights still contributes a term, CastleKeys[0], which is not zero.
  EXPECT_EQ(white.Key, pieces ^ CastleKeys[0]);

  // After e2e4 the square e3 counts although no black pawn can take on it.
  TBoard push = FromFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  TBoard noEp = FromFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(push.EpSquare, 20);
  EXPECT_EQ(push.Key ^ noEp.Key, EnPassantKeys[20]);
  TBoard start = FromFen(Start);
  // The pawn leaves square 12 (e2) and lands on 28 (e4), so both of its keys appear. The castling
  // term is the same on both boards and cancels.
  EXPECT_EQ(start.Key ^ push.Key, SideKey ^ PieceKeys[0][1][12] ^ PieceKeys[0][1][28] ^ EnPassantKeys[20]);
  EXPECT_EQ(start.PawnKey ^ push.PawnKey, PieceKeys[0][1][12] ^ PieceKeys[0][1][28]);

  TBoard kq = FromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  TBoard kOnly = FromFen("r3k2r/8/8/8/8/8/8/R3K2R w K - 0 1");
  EXPECT_EQ(kq.Key ^ kOnly.Key, CastleKeys[15] ^ CastleKeys[1]);
}

TEST(Position, MaterialAndPawnKeys) {
  TBoard bare = FromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  // A count of zero has its own key, so even bare kings give a material key built from ten terms.
  // The pawn key has no such terms and is plain zero without pawns.
  uint64_t empty = 0;
  for (int c = 0; c < 2; c++)
    for (int t = 1; t <= 5; t++) empty ^= MaterialKeys[c][t][0];
  EXPECT_EQ(bare.MaterialKey, empty);
  EXPECT_EQ(bare.PawnKey, 0u);
  EXPECT_EQ(bare.NonPawnMaterial[0] + bare.NonPawnMaterial[1], 0);

  TBoard start = FromFen(Start);
  uint64_t full = 0;
  const int counts[6] = {0, 8, 2, 2, 2, 1};
  for (int c = 0; c < 2; c++)
    for (int t = 1; t <= 5; t++) full ^= MaterialKeys[c][t][counts[t]];
  EXPECT_EQ(start.MaterialKey, full);

  // Material ignores where the pieces stand; the pawn key only sees pawns.
  TBoard a = FromFen("4k3/1n6/8/8/8/8/PP6/4K3 w - - 0 1");
  // Against the board above, the knight has gone from b7 to f5, the white king from e1 to d1, and
  // the side to move has changed. Only the full key may notice.
  TBoard b = FromFen("4k3/8/8/5n2/8/8/PP6/3K4 b - - 0 1");
  EXPECT_EQ(a.MaterialKey, b.MaterialKey);
  EXPECT_EQ(a.PawnKey, b.PawnKey);
  EXPECT_NE(a.Key, b.Key);

  TBoard pawns = FromFen("4k3/8/8/8/8/8/PPPPPPPP/4K3 w - - 0 1");
  EXPECT_EQ(ComputeNonPawnMaterial(0, pawns), 0);
  TBoard mix = FromFen("2q1k3/8/8/8/8/8/PPPPPPPP/RNB1K3 w - - 0 1");
  EXPECT_EQ(ComputeNonPawnMaterial(0, mix), 500 + 320 + 325);
  EXPECT_EQ(ComputeNonPawnMaterial(1, mix), 960);
}

TEST(Position, ClearAndCopyKeepTheCounters) {
  TBoard b = FromFen(Start);
  // ClearBoard must reset the position but leave these two counters alone, so they get values that
  // a reset could not produce by chance.
  b.Nodes = 123456789;
  b.TimeCheckCountdown = -42;
  ClearBoard(b);
  EXPECT_EQ(b.Nodes, 123456789);
  EXPECT_EQ(b.TimeCheckCountdown, -42);
  EXPECT_EQ(b.AllPieces | b.ColorBB[0] | b.ColorBB[1] | b.PieceBB[1] | b.PieceBB[5], 0u);
  EXPECT_EQ(b.EpSquare, -1);
  EXPECT_EQ(b.MoveNumber, 1);
  for (int s = 0; s < 64; s++) EXPECT_EQ(b.Squares[s], 0);

  TBoard src = FromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 3 17");
  src.Nodes = 77;
  src.TimeCheckCountdown = 5;
  TBoard dst;
  // The filler makes a skipped field visible: whatever CopyBoard fails to write keeps 0xA5 bytes
  // and the memcmp over the whole record differs.
  std::memset(&dst, 0xA5, sizeof dst);
  CopyBoard(src, dst);
  EXPECT_EQ(std::memcmp(&src, &dst, sizeof src), 0);
}

// The checker must see every kind of damage that a faulty make or unmake could leave.
TEST(Position, ConsistencyCheckCatchesEachFault) {
  const TBoard good = FromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  ASSERT_TRUE(BoardIsConsistent(good));
  const TBoard ep = FromFen("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3");
  ASSERT_EQ(ep.EpSquare, 20);
  ASSERT_TRUE(BoardIsConsistent(ep));
  const TBoard check = FromFen("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
  ASSERT_TRUE(BoardIsConsistent(check));

  // Base points at one of the three boards above, which must outlive the table. Damage is applied
  // to a copy, so faults cannot build on each other.
  struct Fault {
    const char* Name;
    const TBoard* Base;
    std::function<void(TBoard&)> Damage;
  };
  const std::vector<Fault> faults = {
      {"colour bit missing", &good, [](TBoard& b) { b.ColorBB[0] &= ~SquareBB[12]; }},
      {"stray colour bit", &good, [](TBoard& b) { b.ColorBB[1] |= SquareBB[27]; }},
      {"piece set wrong", &good, [](TBoard& b) { b.PieceBB[2] |= SquareBB[12]; }},
      {"square lost", &good, [](TBoard& b) { b.Squares[12] = 0; }},
      {"square changed type", &good, [](TBoard& b) { b.Squares[12] = 2; }},
      {"all pieces stale", &good, [](TBoard& b) { b.AllPieces ^= SquareBB[12]; }},
      {"king square stale", &good, [](TBoard& b) { b.KingSquare[0] = 5; }},
      {"key stale", &good, [](TBoard& b) { b.Key ^= 1; }},
      {"pawn key stale", &good, [](TBoard& b) { b.PawnKey ^= PieceKeys[0][1][12]; }},
      {"material key stale", &good, [](TBoard& b) { b.MaterialKey ^= MaterialKeys[0][2][2]; }},
      {"non-pawn material stale", &good, [](TBoard& b) { b.NonPawnMaterial[1] -= 320; }},
      {"midgame sum stale", &good, [](TBoard& b) { b.PsqMg += 1; }},
      {"endgame sum stale", &good, [](TBoard& b) { b.PsqEg -= 1; }},
      {"checkers missing", &check, [](TBoard& b) { b.Checkers = 0; }},
      {"phantom checker", &good, [](TBoard& b) { b.Checkers = SquareBB[36]; }},
      {"side out of range", &good, [](TBoard& b) { b.SideToMove = 2; }},
      {"castling without rook", &good,
       [](TBoard& b) {
         // Takes the h1 rook off completely and brings every affected sum and key up to date, so
         // the leftover white kingside right is the only fault. The recomputation has to follow
         // the edits to the squares and sets it reads. PawnKey stays, as no pawn moved.
         b.Squares[7] = 0;
         b.PieceBB[4] &= ~SquareBB[7];
         b.ColorBB[0] &= ~SquareBB[7];
         b.AllPieces &= ~SquareBB[7];
         b.Key = ComputeKey(b);
         b.MaterialKey = ComputeMaterialKey(b);
         b.NonPawnMaterial[0] = ComputeNonPawnMaterial(0, b);
         b.PsqMg -= PstMg[0][4][7];
         b.PsqEg -= PstEg[0][4][7];
       }},
      {"en passant on wrong rank", &ep,
       [](TBoard& b) {
         // Black is to move, so a valid square lies on the third rank; 44 is e6. Recomputing the
         // key keeps a stale key from being what gets caught.
         b.EpSquare = 44;
         b.Key = ComputeKey(b);
       }},
      {"en passant without pawn", &good,
       [](TBoard& b) {
         // 43 is d6, the right rank with White to move, but d5 holds a white pawn instead of the
         // black one that would have just advanced two squares.
         b.EpSquare = 43;
         b.Key = ComputeKey(b);
       }},
  };
  for (const Fault& f : faults) {
    TBoard b = *f.Base;
    f.Damage(b);
    EXPECT_FALSE(BoardIsConsistent(b)) << f.Name;
  }
}

}  // namespace
