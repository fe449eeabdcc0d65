// Piece-square and mobility tables (built once by InitUnits in test_main).
#include <gtest/gtest.h>

#include <vector>

#include "board/fen.h"
#include "board/position.h"
#include "eval/tables.h"

namespace {

// Checks the evaluation tables by symmetry, by fixed values and by the sums built from them.
// Piece-square entries are read as [colour][type][square], with colour 0 white, types 1 to 6
// running from pawn to king, and squares counted from a1 = 0 to h8 = 63. This helper turns a
// square name into that index, so "d4" gives 8 * 3 + 3 = 27. The tests only read the tables, so
// they can run in any order once start-up has filled them.
constexpr int Sq(const char* name) { return 8 * (name[1] - '1') + (name[0] - 'a'); }

// XOR with 56 flips the rank and XOR with 7 flips the file: e8 (60) becomes e1 (4), and that
// becomes d1 (3). Wing symmetry is tested for white alone, since the negated mirror carries it
// over to black.
TEST(PieceSquareTables, BlackHalfIsTheNegatedMirrorAndWingsAreSymmetric) {
  for (int t = 1; t <= 6; t++)
    for (int s = 0; s < 64; s++) {
      // The checks below have no message of their own, so this trace is what names the failing
      // type and square.
      SCOPED_TRACE(testing::Message() << "type " << t << " square " << s);
      EXPECT_EQ(PstMg[1][t][s ^ 56], -PstMg[0][t][s]);
      EXPECT_EQ(PstEg[1][t][s ^ 56], -PstEg[0][t][s]);
      EXPECT_EQ(PstMg[0][t][s ^ 7], PstMg[0][t][s]);
      EXPECT_EQ(PstEg[0][t][s ^ 7], PstEg[0][t][s]);
    }
}

TEST(PieceSquareTables, EntriesThatMustBeZero) {
  for (int c = 0; c < 2; c++)
    for (int s = 0; s < 64; s++) {
      EXPECT_EQ(PstEg[c][1][s], 0) << "pawn eg, colour " << c << " square " << s;
      EXPECT_EQ(PstEg[c][4][s], 0) << "rook eg, colour " << c << " square " << s;
      EXPECT_EQ(PstMg[c][0][s], 0) << "type 0, colour " << c << " square " << s;
      EXPECT_EQ(PstEg[c][0][s], 0) << "type 0, colour " << c << " square " << s;
      // Squares 0-7 and 56-63 are ranks 1 and 8.
      if (s < 8 || s >= 56) {
        EXPECT_EQ(PstMg[c][1][s], 0) << "pawn on the back rank, colour " << c << " square " << s;
      }
    }
}

TEST(PieceSquareTables, ValuesOnChosenSquares) {
  struct Case {
    bool mg;
    int colour, type;
    const char* square;
    int expected;
  };
  // Entries are signed from White's side, so a poor square for a black piece is positive: the
  // black king on e8 has 50 where a white king on d1 has -50.
  const std::vector<Case> cases = {
      {true, 0, 1, "d4", 15},    {true, 0, 1, "e4", 15},    {true, 0, 1, "c5", 2},
      {true, 1, 1, "e5", -15},   {true, 0, 2, "b1", -40},   {true, 1, 2, "g8", 40},
      {true, 1, 2, "b8", 40},    {false, 0, 2, "d5", 15},   {false, 0, 2, "h8", -45},
      {true, 0, 3, "b3", 8},     {false, 0, 3, "a8", -25},  {false, 1, 3, "c1", 16},
      {true, 0, 4, "d7", 5},     {true, 0, 4, "h8", -8},    {true, 1, 4, "a8", 10},
      {true, 0, 5, "a4", 0},     {true, 0, 5, "f2", 4},     {false, 0, 5, "h1", -30},
      {false, 0, 5, "e5", 8},    {true, 0, 6, "b1", 0},     {true, 0, 6, "g1", 0},
      {true, 0, 6, "d1", -50},   {true, 1, 6, "g8", 0},     {true, 1, 6, "e8", 50},
      {false, 0, 6, "e5", 90},   {false, 1, 6, "d4", -90},  {false, 0, 6, "a1", 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ((c.mg ? PstMg : PstEg)[c.colour][c.type][Sq(c.square)], c.expected)
        << (c.mg ? "mg" : "eg") << " colour " << c.colour << " type " << c.type << " on " << c.square;
}

TEST(PieceSquareTables, ComputePsqSumsAllPieces) {
  struct Case {
    const char* fen;
    int mg, eg;
  };
  // Since black entries are already negative, the total is a plain sum. The last case has Black to
  // move and still keeps White's sign: -50 + 15 + 0 - 15 = -50.
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0},
      // King g1 0/30, knight f3 0/0, black king e8 -(-50)/-(45).
      {"4k3/8/8/8/8/5N2/8/6K1 w - - 0 1", 50, -15},
      // King e1 -50/45, pawn d4 15/0, black king b8 0/-30, black pawn e5 -15/0.
      {"1k6/8/8/4p3/3P4/8/8/4K3 b - - 0 1", -50, 15},
  };
  for (const Case& c : cases) {
    TBoard board{};
    ASSERT_TRUE(SetFen(c.fen, board)) << c.fen;
    // Starting at -1 exposes a sum that is added to the old contents or never written, which a
    // start at 0 would hide in the first case.
    int32_t mg = -1, eg = -1;
    ComputePsq(mg, eg, board);
    EXPECT_EQ(mg, c.mg) << c.fen;
    EXPECT_EQ(eg, c.eg) << c.fen;
  }
}

// The published rows; they hold the ties that must go to the even neighbour: knight mg 10 at
// 7 (10.5), rook mg -18 at 1 (-17.5), rook eg 2 at 3 (2.5), queen eg 52 at 14 (52.5).
TEST(MobilityTables, MatchThePublishedRows) {
  struct Row {
    const char* name;
    // A bare pointer carries no length, so the size of the expected row sets how far the table is
    // read.
    const int32_t* table;
    std::vector<int32_t> expected;
  };
  const std::vector<Row> rows = {
      {"knight mg", KnightMobility[0], {-30, -23, -19, -12, -5, 2, 6, 10, 15}},
      {"knight eg", KnightMobility[1], {-30, -24, -20, -13, -7, -1, 4, 8, 12}},
      {"bishop mg", BishopMobility[0], {-20, -11, -5, 0, 6, 11, 17, 22, 25, 28, 31, 34, 37, 40}},
      {"bishop eg", BishopMobility[1], {-20, -11, -5, 0, 6, 11, 17, 22, 25, 28, 31, 34, 37, 40}},
      {"rook mg", RookMobility[0], {-25, -18, -12, -9, -5, -1, 2, 6, 10, 12, 15, 18, 20, 22, 25}},
      {"rook eg", RookMobility[1], {-30, -15, -5, 2, 10, 18, 25, 32, 40, 45, 50, 55, 60, 65, 70}},
      {"queen mg", QueenMobility[0], {-15, -6, 0, 2, 4, 7, 9, 11, 14, 16, 18, 20, 22, 25,
                                      27, 28, 30, 31, 33, 34, 35, 37, 38, 39, 41, 42, 44, 45}},
      {"queen eg", QueenMobility[1], {-15, -1, 9, 12, 16, 19, 23, 27, 30, 34, 37, 41, 44, 48,
                                      52, 54, 56, 58, 60, 62, 65, 67, 69, 71, 73, 76, 78, 80}},
  };
  for (const Row& r : rows)
    for (size_t n = 0; n < r.expected.size(); n++)
      EXPECT_EQ(r.table[n], r.expected[n]) << r.name << " at " << n;
}

// The arguments are step, last step, low and high. Both ends are scaled by 1.075, so -30 and 15
// give -32 and 16 here, while the knight middlegame row above runs from -30 to 15.
TEST(MobilityTables, LogInterpolateRunsFromScaledLowToScaledHigh) {
  EXPECT_EQ(LogInterpolate(0, 8, -30, 15), -32);   // 1.075 x -30 = -32.25
  EXPECT_EQ(LogInterpolate(8, 8, -30, 15), 16);    // 16.125
  // Rounding goes to the nearest integer; cutting off the fraction would give -1.
  EXPECT_EQ(LogInterpolate(3, 8, -30, 15), -2);    // -32.25 + 48.375 x ln 4 / ln 9 = -1.73
  EXPECT_EQ(LogInterpolate(0, 27, 60, 100), 64);   // exactly 64.5: the even neighbour
}

}  // namespace
