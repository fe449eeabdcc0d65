// Score constants, the pruning and reduction tables, and UpdatePv.
#include <gtest/gtest.h>

#include "search/records.h"

namespace {

TEST(ScoreConstants, MateBoundLeavesRoomForEveryPly) {
  EXPECT_EQ(MateValue, 32700);
  EXPECT_EQ(InfiniteValue, 32701);
  EXPECT_EQ(MateBound, 32573);
  // The gap of 127 is one more than MaxPly: a mate at ply 126 scores 32700 - 126 = 32574, just
  // above the bound.
  EXPECT_EQ(MateBound, MateValue - 127);
  EXPECT_EQ(MaxPly, 126);
  // A mate found at the deepest ply still counts as a mate score.
  EXPECT_GE(MateValue - MaxPly, MateBound);
  EXPECT_EQ(InfiniteTime, 172800000u);
  EXPECT_EQ(PonderTime, 230400000u);
}

TEST(PruningTables, MarginsHoldTheirWorkedValues) {
  // The sampled margins lie on straight lines: 200 + 20 * depth here, 100 + 80 * depth for
  // LmrFutilityMargin, and 50 or 70 per depth for FutilityMargin with first index 1 or 0.
  EXPECT_EQ(RazorMargin[0], 200);
  EXPECT_EQ(RazorMargin[2], 240);
  EXPECT_EQ(RazorMargin[16], 520);
  EXPECT_EQ(LmrFutilityMargin[0], 100);
  EXPECT_EQ(LmrFutilityMargin[4], 420);
  EXPECT_EQ(FutilityMargin[1][4], 200);
  EXPECT_EQ(FutilityMargin[0][4], 280);
  EXPECT_EQ(FutilityMargin[0][0], 0);
  EXPECT_EQ(FutilityMargin[0][16], 1120);
  EXPECT_EQ(FutilityMargin[1][16], 800);
}

TEST(PruningTables, FutilityMoveCountRoundsBothRows) {
  const int32_t notImproving[17] = {2, 3, 5, 8, 11, 15, 20, 26, 32, 39, 47, 55, 64, 74, 84, 94, 105};
  // This row is 5 + d * d, for example 5 + 64 = 69 at depth 8. It stays above the other row at
  // every depth listed.
  const int32_t improving[17] = {5, 6, 9, 14, 21, 30, 41, 54, 69, 86, 105, 126, 149, 174, 201, 230, 261};
  for (int d = 0; d <= 16; d++) {
    EXPECT_EQ(FutilityMoveCount[0][d], notImproving[d]) << "depth " << d;
    EXPECT_EQ(FutilityMoveCount[1][d], improving[d]) << "depth " << d;
  }
}

// The entries of values pair by position with the moves array in the test below, so both must
// change together.
struct ReductionRow {
  bool pvNode;
  bool improving;
  int32_t depth;
  int32_t values[8];  // move numbers 2, 3, 4, 6, 10, 20, 40, 63
};

TEST(ComputeReduction, TellingRows) {
  const int32_t moves[8] = {2, 3, 4, 6, 10, 20, 40, 63};
  const ReductionRow rows[] = {
      {false, false, 3, {0, 1, 1, 1, 1, 3, 3, 3}},  {false, false, 8, {1, 1, 1, 3, 3, 4, 5, 5}},
      {false, false, 63, {1, 3, 4, 5, 6, 7, 9, 10}}, {false, true, 8, {1, 1, 1, 2, 2, 3, 4, 4}},
      {false, true, 63, {1, 2, 3, 4, 5, 6, 8, 9}},   {true, false, 8, {0, 0, 0, 1, 1, 2, 3, 3}},
      {true, true, 8, {0, 0, 0, 1, 1, 2, 3, 3}},     {true, false, 63, {0, 1, 2, 3, 4, 5, 7, 8}},
      {true, true, 63, {0, 1, 2, 3, 4, 5, 7, 8}},
  };
  for (const ReductionRow& row : rows)
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(ComputeReduction(row.pvNode, row.improving, row.depth, moves[i]), row.values[i])
          << "pv " << row.pvNode << " improving " << row.improving << " depth " << row.depth << " move "
          << moves[i];
      EXPECT_EQ(Reductions[row.pvNode][row.improving][row.depth][moves[i]], row.values[i]);
    }
  // One depth and move in three kinds of node: the raw value 2 is raised to 3 when not improving,
  // stays 2 when improving, and a PV node gets 1.
  EXPECT_EQ(ComputeReduction(false, false, 8, 10), 3);
  EXPECT_EQ(ComputeReduction(false, true, 8, 10), 2);
  EXPECT_EQ(ComputeReduction(true, false, 8, 10), 1);
}

// The table is filled from logarithms taken once per depth and move number; every entry must
// still be ComputeReduction's.
TEST(ComputeReduction, TableHoldsItForEveryEntry) {
  // The increment sits behind the comparison, so it counts mismatches only. The first five are
  // printed and the rest just counted, which keeps a broken table from flooding the log.
  int mismatches = 0;
  for (int pv = 0; pv < 2; pv++)
    for (int imp = 0; imp < 2; imp++)
      for (int d = 1; d <= MaxReductionDepth; d++)
        for (int m = 1; m <= MaxReductionMove; m++)
          if (Reductions[pv][imp][d][m] != ComputeReduction(pv, imp, d, m) && mismatches++ < 5)
            ADD_FAILURE() << "pv " << pv << " improving " << imp << " depth " << d << " move " << m;
  EXPECT_EQ(mismatches, 0);
}

TEST(ComputeReduction, FirstMoveAndDepthOneAreNeverReducedAndLargeValuesActAs63) {
  for (int pv = 0; pv < 2; pv++)
    for (int imp = 0; imp < 2; imp++) {
      // Running to 300 takes the other argument well past 63, so the rule for first moves and
      // depth one is checked in the capped range too.
      for (int x = 1; x <= 300; x++) {
        EXPECT_EQ(ComputeReduction(pv, imp, 1, x), 0);
        EXPECT_EQ(ComputeReduction(pv, imp, x, 1), 0);
      }
      EXPECT_EQ(ComputeReduction(pv, imp, 200, 300), ComputeReduction(pv, imp, 63, 63));
      // Depth and move number are capped separately: 64 becomes 63 while 17 is kept.
      EXPECT_EQ(ComputeReduction(pv, imp, 64, 17), ComputeReduction(pv, imp, 63, 17));
      // Out-of-range calls give no reduction rather than the logarithm of zero.
      EXPECT_EQ(ComputeReduction(pv, imp, 0, 10), 0);
      EXPECT_EQ(ComputeReduction(pv, imp, -5, -5), 0);
    }
  EXPECT_EQ(ComputeReduction(false, false, 200, 300), 10);
}

TEST(Reductions, TableMatchesComputeReductionEverywhere) {
  for (int pv = 0; pv < 2; pv++)
    for (int imp = 0; imp < 2; imp++)
      for (int d = 1; d <= 127; d++)
        for (int m = 1; m <= 256; m++) {
          const int32_t r = Reductions[pv][imp][d][m];
          ASSERT_EQ(r, ComputeReduction(pv, imp, d, m)) << pv << imp << " d " << d << " m " << m;
          // Raw values of 2 and up are raised by one for non-PV nodes that are not improving.
          if (!pv && !imp) {
            // A raw 2 becomes 3 here while a raw 1 stays 1, so the value 2 cannot occur in this
            // part of the table.
            ASSERT_NE(r, 2);
          }
          // PV rows do not depend on improving.
          if (pv) {
            ASSERT_EQ(r, Reductions[1][1 - imp][d][m]);
          }
        }
}

TEST(Reductions, ClampedLookupAnswersTheLastIterationWithDepth127) {
  for (int pv = 0; pv < 2; pv++)
    for (int imp = 0; imp < 2; imp++)
      for (int m : {1, 2, 10, 63, 200, 256}) {
        // Depth 128 has to be answered from row 127. That loses nothing, because ComputeReduction
        // treats all depths from 63 up alike.
        EXPECT_EQ(Reduction(pv, imp, 128, m), Reductions[pv][imp][127][m]);
        EXPECT_EQ(Reduction(pv, imp, 128, m), ComputeReduction(pv, imp, 128, m));
      }
  EXPECT_EQ(Reduction(false, false, 128, 300), 10);
  // Both arguments must be limited before they index the table; the result is the same 10 as for
  // depth 63 and move 63.
  EXPECT_EQ(Reduction(false, false, 1000000, 1000000), 10);
  EXPECT_EQ(Reduction(false, false, 0, 10), 0);
  EXPECT_EQ(Reduction(true, true, -3, 0), 0);
  EXPECT_EQ(Reduction(false, false, 8, 10), 3);
}

TEST(UpdatePv, PrependsTheMoveAndCapsTheLine) {
  // Entry 0 holds the length of the line and the moves start at entry 1.
  TPv src{}, dst{};
  src[0] = 2;
  src[1] = 100;
  src[2] = 200;
  const int32_t capture = 12 + 64 * 28 + 32768;
  UpdatePv(capture, dst, src);
  EXPECT_EQ(dst[0], 3);
  // The move is 12 + 1792 + 32768 = 34572, too large for a signed 16-bit entry, which reads back
  // as -30964. Casting both sides to uint16_t compares the bits.
  EXPECT_EQ(uint16_t(dst[1]), uint16_t(capture));  // the capture flag survives as the sign bit
  EXPECT_EQ(dst[2], 100);
  EXPECT_EQ(dst[3], 200);

  // A length outside 0..127 counts as an empty line, so no line grows beyond 128 moves.
  TPv bad{}, out{};
  bad[0] = 128;
  UpdatePv(5, out, bad);
  // UpdatePv also writes to its source here, setting the bad length to 0, so the caller's line is
  // changed.
  EXPECT_EQ(bad[0], 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 5);
  bad[0] = -1;
  UpdatePv(6, out, bad);
  EXPECT_EQ(out[0], 1);

  TPv full{}, longest{};
  full[0] = 127;
  for (int i = 1; i <= 127; i++) full[i] = int16_t(i);
  UpdatePv(7, longest, full);
  // The longest accepted source, 127 moves, plus the new one gives 128. With the length in entry
  // 0, the last move sits at index 128, so a TPv needs at least 129 entries.
  EXPECT_EQ(longest[0], 128);
  EXPECT_EQ(longest[128], 127);
}

}  // namespace
