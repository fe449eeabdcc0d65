/*
 * Checks the bit scans and counts, the constant board tables and the printed board against values
 * built a second way: plain loops over the 64 squares, the slow walks in testkit, or squares
 * written out by hand. Squares count from a1 = 0 along the ranks to h8 = 63, so s % 8 and s / 8
 * give file and rank from 0, while FileBB, RankBB, FileOf and RankOf work from 1. No test leaves
 * state behind for another, so they can run in any order.
 */
#include "board/bitboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/board_helpers.h"

namespace {

// The cast comes before the shift because a plain int cannot hold squares from 32 up. sq must lie
// in 0 to 63; other shift counts are undefined.
TBitboard Bit(int sq) { return TBitboard(1) << sq; }

TBitboard Squares(std::initializer_list<int> squares) {
  TBitboard bb = 0;
  for (int s : squares) bb |= Bit(s);
  return bb;
}

constexpr int A1 = 0, B1 = 1, A2 = 8, B2 = 9, B3 = 17, C3 = 18, E2 = 12, E4 = 28, A7 = 48, H8 = 63;

TEST(BitRoutines, ScanAndCountEdges) {
  EXPECT_EQ(BitScanForward(Bit(H8)), 63);
  EXPECT_EQ(BitScanForward(Bit(A1) | Bit(H8)), 0);
  EXPECT_EQ(BitScanReverse(Bit(A1) | Bit(H8)), 63);
  EXPECT_EQ(BitScanReverse(Bit(A1)), 0);
  EXPECT_EQ(BitScanForward(Bit(32)), 32);
  EXPECT_EQ(BitScanReverse(Bit(31)), 31);
  EXPECT_EQ(BitCount(~TBitboard(0)), 64);
  EXPECT_EQ(BitCount(0), 0);
}

TEST(BitRoutines, AgreeWithPlainLoopsOnRandomSets) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; i++) {
    // Sparse and dense sets alike, and sets living in one half only.
    TBitboard bb = rng();
    // Two more random words leave each bit set with a chance of 1 in 8, about 8 squares instead of
    // 32.
    if (i % 3 == 1) bb &= rng() & rng();
    if (i % 5 == 2) bb &= 0xFFFFFFFFULL;
    if (i % 5 == 3) bb &= 0xFFFFFFFF00000000ULL;
    int count = 0, low = -1, high = -1;
    for (int s = 0; s < 64; s++)
      if (bb & Bit(s)) {
        count++;
        if (low < 0) low = s;
        high = s;
      }
    ASSERT_EQ(BitCount(bb), count) << std::hex << bb;
    if (bb) {
      ASSERT_EQ(BitScanForward(bb), low) << std::hex << bb;
      ASSERT_EQ(BitScanReverse(bb), high) << std::hex << bb;
    }
  }
  for (int i = 0; i < 65536; i++) ASSERT_EQ(PopCnt16[i], __builtin_popcount(i));
}

TEST(BitRoutines, VersionTextNamesTheBuild) {
#ifdef CORVANE_POPCNT
  EXPECT_STREQ(GetVersionText(), "Corvane 6.3_x32_popcnt");
#else
  EXPECT_STREQ(GetVersionText(), "Corvane 6.3_x32");
#endif
}

TEST(BoardTables, ConstantTablesFollowTheirRules) {
  // Entries one step off either end exist and are empty, so index -1, the value used for no en
  // passant square, can be looked up.
  EXPECT_EQ(SquareBB[-1], 0u);
  EXPECT_EQ(SquareBB[64], 0u);
  for (int s = 0; s < 64; s++) {
    EXPECT_EQ(SquareBB[s], Bit(s));
    EXPECT_EQ(FileOf[s], s % 8 + 1);
    EXPECT_EQ(RankOf[s], s / 8 + 1);
    EXPECT_EQ(std::string(SquareName[s]), std::string(1, char('a' + s % 8)) + char('1' + s / 8));
    EXPECT_TRUE(RankBB[RankOf[s]] & Bit(s));
    EXPECT_TRUE(FileBB[FileOf[s]] & Bit(s));
    // XOR with 56 turns over the three rank bits and XOR with 7 the three file bits: e2 (12)
    // becomes e7 (52) and d2 (11).
    EXPECT_EQ(FlipRank[s], s ^ 56);
    EXPECT_EQ(FlipFile[s], s ^ 7);
  }
  EXPECT_EQ(RankBB[0] | RankBB[9] | FileBB[0] | FileBB[9], 0u);
  for (int code = -6; code <= 6; code++) {
    EXPECT_EQ(TypeOf[code], std::abs(code));
    EXPECT_EQ(ColorOf[code], code < 0 ? 1 : 0);
  }
  EXPECT_EQ(PawnPush[0], 8);
  EXPECT_EQ(PawnPush[1], -8);
  for (int i = 0; i < 256; i++) EXPECT_EQ(PopCnt8[i], __builtin_popcount(i));
}

TEST(BoardTables, StepAttacksMatchRayWalks) {
  int knightTotal = 0, kingTotal = 0;
  for (int s = 0; s < 64; s++) {
    EXPECT_EQ(KnightAttacks[s], testkit::SlowPieceAttacks(2, s, 0)) << s;
    EXPECT_EQ(KingAttacks[s], testkit::SlowPieceAttacks(6, s, 0)) << s;
    EXPECT_EQ(PawnAttacks[0][s], testkit::SlowPieceAttacks(1, s, 0)) << s;
    EXPECT_EQ(PawnAttacks[1][s], testkit::SlowPieceAttacks(-1, s, 0)) << s;
    EXPECT_EQ(BishopPseudoAttacks[s], testkit::SlowPieceAttacks(3, s, 0)) << s;
    // A walk never returns its own square, but RookLines and QueenLines contain it, hence the
    // added bit; BishopPseudoAttacks leaves it out.
    EXPECT_EQ(RookLines[s], testkit::SlowPieceAttacks(4, s, 0) | Bit(s)) << s;
    EXPECT_EQ(QueenLines[s], testkit::SlowPieceAttacks(5, s, 0) | Bit(s)) << s;
    knightTotal += BitCount(KnightAttacks[s]);
    kingTotal += BitCount(KingAttacks[s]);
  }
  // Totals known without the walks catch an error shared by both sides. For the king, 4 corners
  // with 3 squares, 24 edge squares with 5 and 36 inner ones with 8 make 12 + 120 + 288 = 420.
  EXPECT_EQ(knightTotal, 336);
  EXPECT_EQ(kingTotal, 420);
  EXPECT_EQ(PawnAttacks[0][A2], Bit(B3));
  EXPECT_EQ(PawnAttacks[0][H8], 0u);
  EXPECT_EQ(PawnAttacks[1][A1], 0u);
}

TEST(BoardTables, CastlingMasks) {
  // Each mask clears the same bits that testkit::Apply clears for a move from or to that square,
  // with 1, 2, 4, 8 for K, Q, k, q: 0xFC at e1 (4) drops both white rights, 0xFB at h8 (63) drops
  // only 4.
  const std::pair<int, int> special[] = {{0, 0xFD}, {4, 0xFC}, {7, 0xFE}, {56, 0xF7}, {60, 0xF3}, {63, 0xFB}};
  int changed = 0;
  for (int s = 0; s < 64; s++)
    if (CastleRightsMask[s] != 0xFF) changed++;
  EXPECT_EQ(changed, 6);
  for (auto [sq, mask] : special) EXPECT_EQ(CastleRightsMask[sq], mask) << sq;
  EXPECT_EQ(CastlePathMask[0], Squares({5, 6}));
  EXPECT_EQ(CastlePathMask[1], Squares({1, 2, 3}));
  EXPECT_EQ(CastlePathMask[2], Squares({61, 62}));
  EXPECT_EQ(CastlePathMask[3], Squares({57, 58, 59}));
}

TEST(BoardTables, ColourAndZoneSets) {
  EXPECT_TRUE(LightSquares & Bit(B1));
  EXPECT_TRUE(LightSquares & Bit(A2));
  EXPECT_TRUE(DarkSquares & Bit(A1));
  EXPECT_TRUE(DarkSquares & Bit(H8));
  EXPECT_EQ(LightSquares | DarkSquares, ~TBitboard(0));
  EXPECT_EQ(LightSquares & DarkSquares, 0u);
  for (int s = 0; s < 64; s++) EXPECT_EQ((LightSquares & Bit(s)) != 0, (s % 8 + s / 8) % 2 == 1) << s;
  EXPECT_EQ(BitCount(OutpostZone[0]), 18);
  EXPECT_TRUE(OutpostZone[0] & Bit(33));   // b5
  EXPECT_FALSE(OutpostZone[0] & Bit(32));  // a5
  EXPECT_TRUE(OutpostZone[1] & Bit(22));   // g3
  EXPECT_FALSE(OutpostZone[1] & Bit(45));  // f6
  EXPECT_EQ(SpaceZone[0], Squares({10, 11, 12, 13, 18, 19, 20, 21, 26, 27, 28, 29}));
  EXPECT_EQ(SpaceZone[1], Squares({34, 35, 36, 37, 42, 43, 44, 45, 50, 51, 52, 53}));
}

TEST(BoardTables, MailboxAndDistances) {
  EXPECT_EQ(Mailbox[11], 0);
  EXPECT_EQ(Mailbox[88], 63);
  EXPECT_EQ(Mailbox[0], -1);
  EXPECT_EQ(Mailbox[19], -1);
  EXPECT_EQ(Mailbox[99], -1);
  int onBoard = 0;
  for (int i = 0; i < 100; i++) {
    // The tens digit is the file and the ones digit the rank, both from 1: index 52 is file 5,
    // rank 2, so 8 * 1 + 5 - 1 = 12, which is e2.
    int f = i / 10, r = i % 10;
    if (f >= 1 && f <= 8 && r >= 1 && r <= 8) {
      EXPECT_EQ(Mailbox[i], 8 * (r - 1) + f - 1) << i;
      onBoard++;
    } else {
      EXPECT_EQ(Mailbox[i], -1) << i;
    }
  }
  EXPECT_EQ(onBoard, 64);
  EXPECT_EQ(Distance[A1][H8], 7);
  EXPECT_EQ(Distance[A1][B3], 2);
  EXPECT_EQ(FileDistance[A1][H8], 7);
  EXPECT_EQ(FileDistance[A1][A7], 0);
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      // A king walk from a to b takes exactly Distance steps.
      int steps = 0, s = a;
      while (s != b) {
        // Each step moves one square towards b on both axes while both differ, then on one: a1 to
        // b3 goes by b2 and takes 2.
        int df = (b % 8 > s % 8) - (b % 8 < s % 8), dr = (b / 8 > s / 8) - (b / 8 < s / 8);
        s += df + 8 * dr;
        steps++;
      }
      ASSERT_EQ(Distance[a][b], steps) << a << " " << b;
    }
}

// Between and Line against a walk along each of the eight directions.
TEST(BoardTables, BetweenAndLineMatchDirectionWalks) {
  TBitboard between[64][64], line[64][64];
  // Pairs that share no rank, file or diagonal are never written by the walks, so zero is their
  // expected value.
  std::memset(between, 0, sizeof between);
  std::memset(line, 0, sizeof line);
  const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int a = 0; a < 64; a++) {
    // By convention the line from a square to itself is its whole file and rank, without the
    // diagonals.
    line[a][a] = RookLines[a];
    for (const auto& d : dirs) {
      // The whole line through a in this direction, both ways.
      TBitboard full = Bit(a);
      for (int sign : {1, -1})
        for (int f = a % 8 + sign * d[0], r = a / 8 + sign * d[1]; testkit::OnBoard(f, r); f += sign * d[0], r += sign * d[1])
          full |= Bit(8 * r + f);
      TBitboard passed = 0;
      for (int f = a % 8 + d[0], r = a / 8 + d[1]; testkit::OnBoard(f, r); f += d[0], r += d[1]) {
        int b = 8 * r + f;
        // Stored before b joins passed, so both end squares stay out.
        between[a][b] = passed;
        line[a][b] = full;
        passed |= Bit(b);
      }
    }
  }
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      ASSERT_EQ(Between[a][b], between[a][b]) << a << " " << b;
      ASSERT_EQ(Line[a][b], line[a][b]) << a << " " << b;
    }
  EXPECT_EQ(Between[A1][H8], Squares({9, 18, 27, 36, 45, 54}));
  EXPECT_EQ(Between[A1][B2] | Between[A1][A1] | Between[A1][B3], 0u);
  EXPECT_EQ(Line[A1][C3], Squares({0, 9, 18, 27, 36, 45, 54, 63}));
  EXPECT_EQ(Line[A1][B3], 0u);
  EXPECT_EQ(Line[E4][E4], FileBB[5] | RankBB[4]);
}

TEST(BoardTables, PawnStructureMasks) {
  EXPECT_EQ(PassedPawnMask[0][E2], (FileBB[4] | FileBB[5] | FileBB[6]) & ~RankBB[1] & ~RankBB[2]);
  EXPECT_EQ(PassedPawnMask[1][A7], (FileBB[1] | FileBB[2]) & ~RankBB[7] & ~RankBB[8]);
  for (int s = 0; s < 64; s++) {
    int f = s % 8 + 1, r = s / 8 + 1;
    TBitboard up = 0, down = 0;
    for (int k = 1; k <= 8; k++) {
      // The square's own rank belongs to neither set, so up is empty on rank 8 and down on rank 1.
      if (k > r) up |= RankBB[k];
      if (k < r) down |= RankBB[k];
    }
    EXPECT_EQ(ForwardRanks[0][s], up) << s;
    EXPECT_EQ(ForwardRanks[1][s], down) << s;
    EXPECT_EQ(BitCount(AdjacentFiles[s]), (f == 1 || f == 8) ? 8 : 16) << s;
    EXPECT_FALSE(AdjacentFiles[s] & FileBB[f]) << s;
    EXPECT_EQ(PassedPawnMask[0][s], (AdjacentFiles[s] | FileBB[f]) & up) << s;
    EXPECT_EQ(PassedPawnMask[1][s], (AdjacentFiles[s] | FileBB[f]) & down) << s;
  }
  EXPECT_EQ(ForwardRanks[0][H8], 0u);
  EXPECT_EQ(ForwardRanks[1][A1], 0u);
}

TEST(BitRoutines, PrintBitboardLayout) {
  testing::internal::CaptureStdout();
  PrintBitboard(Bit(A1) | Bit(H8) | Bit(E4));
  // Ranks print from 8 down and files from a to h, so h8 ends the first row and a1 starts the
  // eighth.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "8  .......X\n7  ........\n6  ........\n5  ........\n4  ....X...\n3  ........\n2  ........\n"
            "1  X.......\n   abcdefgh\n");
}

}  // namespace
