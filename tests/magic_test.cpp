/*
 * Checks the bishop, rook and queen attack lookups against a slow reference that works from the
 * square and the occupancy alone. The layout comes first: slice offsets, masks, shifts and a few
 * multipliers. Then the lookups are compared for each subset of each mask, for random boards and
 * for hand-picked edge cases, and last come the dispatch by piece type and the helper routines
 * used at start-up. The tests only read the shared tables, so these must be filled before the
 * first test runs.
 */
#include "board/magic.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/board_helpers.h"

namespace {

TBitboard Bit(int sq) { return TBitboard(1) << sq; }

constexpr int A1 = 0, B1 = 1, H1 = 7, A2 = 8, D4 = 27, E4 = 28, A8 = 56, H8 = 63;

TBitboard SlowBishop(int sq, TBitboard occ) { return testkit::SlowPieceAttacks(3, sq, occ); }
TBitboard SlowRook(int sq, TBitboard occ) { return testkit::SlowPieceAttacks(4, sq, occ); }

// A slice has 2^(64 - shift) entries and starts where the previous square's ends. A1's rook shift
// of 52 gives 4096 entries, so the rook slice of B1 starts at 4096.
TEST(Magic, SlicesArePackedAndSumToTheTableSizes) {
  int32_t bishop = 0, rook = 0;
  for (int s = 0; s < 64; s++) {
    EXPECT_EQ(BishopOffset[s], bishop) << s;
    EXPECT_EQ(RookOffset[s], rook) << s;
    bishop += 1 << (64 - BishopShift[s]);
    rook += 1 << (64 - RookShift[s]);
  }
  EXPECT_EQ(bishop, 4800);
  EXPECT_EQ(rook, 88576);
  EXPECT_EQ(BishopTableSize, 4800);
  EXPECT_EQ(RookTableSize, 88576);
}

TEST(Magic, MasksAndStoredMultipliers) {
  int reducedBishop = 0, reducedRook = 0;
  for (int s = 0; s < 64; s++) {
    const TBitboard edges = FileBB[1] | FileBB[8] | RankBB[1] | RankBB[8];
    // The mask is the empty-board attack set without the ray ends at the edge.
    TBitboard bishop = SlowBishop(s, 0) & ~edges;
    EXPECT_EQ(BishopMask[s], bishop) << s;
    TBitboard rook = SlowRook(s, 0);
    // A rook on an edge moves along it, so that edge stays in the mask apart from its corner
    // squares. A1 keeps b1 to g1 and a2 to a7, 12 squares.
    if (FileOf[s] != 1) rook &= ~FileBB[1];
    if (FileOf[s] != 8) rook &= ~FileBB[8];
    if (RankOf[s] != 1) rook &= ~RankBB[1];
    if (RankOf[s] != 8) rook &= ~RankBB[8];
    EXPECT_EQ(RookMask[s], rook) << s;
    // A slice may use one index bit less than its mask has squares, which works only if
    // occupancies sharing an entry have equal attacks. The rook on H8 has 12 mask squares but a
    // shift of 53, hence 11 bits and 2048 entries.
    int bBits = 64 - BishopShift[s], rBits = 64 - RookShift[s];
    EXPECT_TRUE(bBits == BitCount(BishopMask[s]) || bBits == BitCount(BishopMask[s]) - 1) << s;
    EXPECT_TRUE(rBits == BitCount(RookMask[s]) || rBits == BitCount(RookMask[s]) - 1) << s;
    reducedBishop += bBits != BitCount(BishopMask[s]);
    reducedRook += rBits != BitCount(RookMask[s]);
  }
  EXPECT_EQ(reducedBishop, 24);
  EXPECT_EQ(reducedRook, 14);
  EXPECT_EQ(BitCount(RookMask[A1]), 12);
  EXPECT_EQ(BitCount(RookMask[B1]), 11);
  EXPECT_EQ(BitCount(BishopMask[A1]), 6);
  EXPECT_EQ(BitCount(BishopMask[D4]), 9);
  EXPECT_EQ(RookMagic[A1], 0x0080001020400080ULL);
  EXPECT_EQ(BishopMagic[A1], 0xF1F57D5AFD9BBFFFULL);
  EXPECT_EQ(RookMagic[E4], 0x0000040080080080ULL);
  EXPECT_EQ(BishopMagic[E4], 0x0000840000802000ULL);
  EXPECT_EQ(RookMagic[H8], 0xFFFFFFFF3BFF5E5EULL);
  EXPECT_EQ(BishopMagic[H8], 0x1F7FF5B5EDAB556EULL);
  EXPECT_EQ(RookShift[A1], 52);
  EXPECT_EQ(RookShift[H8], 53);
  EXPECT_EQ(BishopShift[E4], 55);
}

// Every occupancy subset of every mask, the reduced slices included, gives the exact set.
TEST(Magic, EveryMaskSubsetMatchesRayWalk) {
  int64_t subsets = 0;
  for (int s = 0; s < 64; s++) {
    for (bool rook : {false, true}) {
      const TBitboard mask = rook ? RookMask[s] : BishopMask[s];
      TBitboard subset = 0;
      // Subtracting the mask steps through its subsets in rising order: for mask 101 the values
      // are 000, 001, 100, 101 and then 000 again. Testing at the bottom lets the empty subset be
      // checked before its return ends the loop.
      do {
        const TBitboard got = rook ? RookAttacks(s, subset) : BishopAttacks(s, subset);
        const TBitboard want = rook ? SlowRook(s, subset) : SlowBishop(s, subset);
        ASSERT_EQ(got, want) << (rook ? "rook " : "bishop ") << s << " " << std::hex << subset;
        subsets++;
        subset = (subset - mask) & mask;  // next subset of the mask
      } while (subset);
    }
  }
  EXPECT_EQ(subsets, 102400 + 5248);
}

// These boards also have pieces outside the mask, on the edges and on the slider's own square,
// which the lookup must ignore. The extra ANDs thin the board from about 32 pieces to 16 or 8, so
// longer rays occur too. The fixed seed makes a failure repeatable.
TEST(Magic, RandomOccupanciesMatchRayWalk) {
  std::mt19937_64 rng(2024);
  for (int i = 0; i < 4000; i++) {
    TBitboard occ = rng();
    if (i % 2) occ &= rng();
    if (i % 4 == 3) occ &= rng();
    for (int s = 0; s < 64; s++) {
      ASSERT_EQ(BishopAttacks(s, occ), SlowBishop(s, occ)) << s;
      ASSERT_EQ(RookAttacks(s, occ), SlowRook(s, occ)) << s;
      ASSERT_EQ(QueenAttacks(s, occ), SlowBishop(s, occ) | SlowRook(s, occ)) << s;
    }
  }
}

TEST(Magic, LookupEdgeCases) {
  EXPECT_EQ(RookAttacks(A1, 0), (FileBB[1] | RankBB[1]) & ~Bit(A1));
  EXPECT_EQ(BitCount(RookAttacks(A1, 0)), 14);
  EXPECT_EQ(RookAttacks(A1, Bit(A2) | Bit(B1)), Bit(A2) | Bit(B1));
  EXPECT_EQ(RookAttacks(A1, Bit(H1) | Bit(A8)), RookAttacks(A1, 0));
  EXPECT_EQ(RookAttacks(E4, Bit(E4) | Bit(E4 + 16)), RookAttacks(E4, Bit(E4 + 16)));
  EXPECT_EQ(BishopAttacks(D4, ~TBitboard(0)), Bit(18) | Bit(20) | Bit(34) | Bit(36));
  EXPECT_EQ(BishopAttacks(H8, 0), 0x8040201008040201ULL & ~Bit(H8));
  EXPECT_EQ(BitCount(QueenAttacks(E4, 0)), 27);
}

// Types 0 and 7 are no piece and give an empty set. Pawn, knight and king sets do not depend on
// the occupancy, and the side matters only for pawns.
TEST(Magic, AttacksFromByPieceType) {
  const TBitboard occ = 0x00FF00000000FF00ULL;
  for (int s = 0; s < 64; s++) {
    EXPECT_EQ(AttacksFrom(0, 0, s, occ), 0u);
    EXPECT_EQ(AttacksFrom(1, 7, s, occ), 0u);
    EXPECT_EQ(AttacksFrom(0, 1, s, occ), PawnAttacks[0][s]);
    EXPECT_EQ(AttacksFrom(1, 1, s, ~TBitboard(0)), PawnAttacks[1][s]);
    EXPECT_EQ(AttacksFrom(1, 2, s, occ), KnightAttacks[s]);
    EXPECT_EQ(AttacksFrom(0, 3, s, occ), BishopAttacks(s, occ));
    EXPECT_EQ(AttacksFrom(0, 4, s, occ), RookAttacks(s, occ));
    EXPECT_EQ(AttacksFrom(1, 5, s, occ), QueenAttacks(s, occ));
    EXPECT_EQ(AttacksFrom(0, 6, s, occ), KingAttacks[s]);
  }
}

// The start-up routines on their own: the mailbox walk and the subset enumeration.
TEST(Magic, StartUpRoutines) {
  for (int s = 0; s < 64; s++) {
    // Mailbox squares are ten times the file plus the rank, both from 1 to 8, so E4 is 54. A step
    // off the board gives a 0 or 9 as one of the digits.
    const int m = 10 * FileOf[s] + RankOf[s];
    const TBitboard occ = 0x0000102400428000ULL;
    EXPECT_EQ(SlowBishopAttacks(m, occ), SlowBishop(s, occ)) << s;
    EXPECT_EQ(SlowRookAttacks(m, occ), SlowRook(s, occ)) << s;
  }
  T16 list = {};
  MaskToSquareList(list, RookMask[A1]);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[11], 48);
  EXPECT_EQ(IndexToOccupancy(12, 0, list), 0u);
  EXPECT_EQ(IndexToOccupancy(12, 4095, list), RookMask[A1]);
  // Bit i of the index places a piece on list[i]: 5 sets bits 0 and 2, which pick squares 1 and 3,
  // while 4095 picks all 12.
  EXPECT_EQ(IndexToOccupancy(12, 5, list), Bit(1) | Bit(3));
}

}  // namespace
