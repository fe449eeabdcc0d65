// King shelter and pawn storm, with the cache in the pawn entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board_helpers.h"
#include "pawn_helpers.h"
#include "eval/pawns.h"
#include "eval/shelter.h"
#include "search/records.h"

namespace {

using testkit::Mirror;

// Kings and pawns, the pawns crowded round the kings' wings so that storms and blocked
// storms come up often.
testkit::TPos RandomShelterPosition(std::mt19937& rng) {
  for (;;) {
    testkit::TPos p{};
    p.Ep = -1;
    p.MoveNumber = 1;
    const int wk = int(rng() % 24), bk = 40 + int(rng() % 24);  // ranks 1-3 and 6-8
    p.Sq[wk] = 6;
    p.Sq[bk] = -6;
    int count[2] = {0, 0};
    for (int i = 0; i < 12; i++) {
      const int s = 8 + int(rng() % 48), colour = int(rng() & 1);
      if (p.Sq[s] == 0 && count[colour] < 8) {
        p.Sq[s] = colour == 0 ? 1 : -1;
        count[colour]++;
      }
    }
    if (testkit::Attacked(p, wk, 1) || testkit::Attacked(p, bk, 0)) continue;
    return p;
  }
}

class ShelterTest : public testkit::TPawnTableFixture {
 protected:
  TBoard Board(const std::string& fen) {
    TBoard b{};
    EXPECT_TRUE(SetFen(fen, b)) << fen;
    return b;
  }
};

TEST_F(ShelterTest, WorkedShelterValues) {
  struct Case {
    const char* Name;
    const char* Fen;
    int32_t Expected;  // for the white king
  };
  const Case cases[] = {
      {"full cover", "6k1/8/8/8/8/8/5PPP/6K1 w - - 0 1", 15},
      {"bare g1", "6k1/8/8/8/8/8/8/6K1 w - - 0 1", (35 + 5) + (40 + 5) + (30 + 5)},
      {"bare a1", "6k1/8/8/8/8/8/8/K7 w - - 0 1", (30 + 5) + (40 + 5) + (35 + 5)},
      // g4 is blocked by g3: StormDanger 15 halved to 7.
      {"blocked storm", "6k1/8/8/8/6p1/6P1/8/6K1 w - - 0 1", (35 + 5) + (15 + 7) + (30 + 5)},
      // h3 right in front of the king on h2: -125 instead of 30; f3 is a plain rank-3 storm.
      {"rammed corner", "k7/8/8/8/8/5p1p/7K/8 w - - 0 1", (35 + 40) + (40 + 5) + (30 - 125)},
      {"clamped at 0", "k7/8/8/8/8/7p/5PPK/8 w - - 0 1", 0},
      // Off the edge file a pawn in front of the king is no ram.
      {"g3 in front of g2", "k7/8/8/8/8/6p1/6K1/8 w - - 0 1", (35 + 5) + (40 + 40) + (30 + 5)},
      // The king's own rank counts, the ranks below do not: f2 is no cover for a king on g3,
      // h3 beside it storms.
      {"zone starts at the king's rank", "k7/8/8/8/8/6Kp/5P2/8 w - - 0 1",
       (35 + 5) + (40 + 5) + (30 + 30)},
      // Only a white pawn blocks a stormer: black h3 behind black h4 leaves it at 10.
      {"stormer backed, not blocked", "k7/8/8/8/6Kp/7p/8/8 w - - 0 1", (35 + 5) + (40 + 5) + (30 + 10)},
      // The worst cover the tables allow: no shield and three storms on rank 3.
      {"worst cover", "k7/8/8/8/8/3ppp2/8/4K3 w - - 0 1", (40 + 40) + (40 + 40) + (35 + 40)},
  };
  for (const Case& c : cases) {
    const TBoard b = Board(c.Fen);
    EXPECT_EQ(ShelterStormWhite(b.KingSquare[0], b), c.Expected) << c.Name;
    const int64_t slot = ProbePawns(b, 1);
    EXPECT_EQ(KingShelterWhite(b, 1, slot), c.Expected) << c.Name;  // no rights
  }
}

TEST_F(ShelterTest, CastlingRightsCountTheBetterFutureSquare) {
  // On e1: 45 + 45 + 5 = 95; on g1: 15; on c1: 5 + 5 + 45 = 55.
  struct Case {
    const char* Rights;
    int32_t Expected;
  };
  const Case cases[] = {{"KQ", (95 + 15) / 2}, {"K", (95 + 15) / 2}, {"Q", (95 + 55) / 2}, {"-", 95}};
  for (const Case& c : cases) {
    const TBoard b = Board(std::string("r3k2r/8/8/8/8/8/PPP2PPP/R3K2R w ") + c.Rights + " - 0 1");
    EXPECT_EQ(KingShelterWhite(b, 1, ProbePawns(b, 1)), c.Expected) << c.Rights;
  }
}

TEST_F(ShelterTest, CacheFollowsKingSquareAndRights) {
  TPawnEntry* table = SearchThreads[1].PawnTable;
  const TBoard b = Board("r3k2r/8/8/8/8/8/PPP2PPP/R3K2R w KQ - 0 1");
  const int64_t slot = ProbePawns(b, 1);
  EXPECT_EQ(KingShelterWhite(b, 1, slot), 55);
  EXPECT_EQ(table[slot].ShelterWhite, 55);
  EXPECT_EQ(table[slot].ShelterKingWhite, 4);
  EXPECT_EQ(table[slot].ShelterCastleWhite, 3);
  EXPECT_EQ(table[slot].ShelterKingBlack, -1);  // the other colour's cache is untouched

  // Same pawns, king and rights: the stored number comes back as it is.
  table[slot].ShelterWhite = 200;
  EXPECT_EQ(KingShelterWhite(b, 1, slot), 200);

  // The black rights do not belong to the white cache.
  TBoard withBlackRights = Board("r3k2r/8/8/8/8/8/PPP2PPP/R3K2R w KQkq - 0 1");
  EXPECT_EQ(ProbePawns(withBlackRights, 1), slot);
  EXPECT_EQ(KingShelterWhite(withBlackRights, 1, slot), 200);

  // Another king square or other rights recompute and overwrite.
  const TBoard moved = Board("r3k2r/8/8/8/8/8/PPP2PPP/R4RK1 w - - 0 1");
  ASSERT_EQ(ProbePawns(moved, 1), slot);
  EXPECT_EQ(KingShelterWhite(moved, 1, slot), 15);
  EXPECT_EQ(table[slot].ShelterKingWhite, 6);
  EXPECT_EQ(table[slot].ShelterCastleWhite, 0);
  const TBoard lost = Board("r3k2r/8/8/8/8/8/PPP2PPP/R3K2R w Q - 0 1");
  EXPECT_EQ(KingShelterWhite(lost, 1, slot), 75);
  EXPECT_EQ(table[slot].ShelterCastleWhite, 2);

  // A slot that holds another structure is not written.
  const TBoard other = Board("6k1/8/8/8/8/8/8/6K1 w - - 0 1");
  EXPECT_EQ(KingShelterWhite(other, 1, slot), 120);
  EXPECT_EQ(table[slot].ShelterWhite, 75);
  EXPECT_EQ(table[slot].ShelterKingWhite, 4);

  // A new structure in the slot empties both caches.
  SearchThreads[1].PawnMask = 0;
  ProbePawns(b, 1);
  ProbePawns(other, 1);
  EXPECT_EQ(table[0].ShelterKingWhite, -1);
  EXPECT_EQ(table[0].ShelterCastleWhite, 255);
  EXPECT_EQ(table[0].ShelterCastleBlack, 255);
}

// A cleared table holds zeros in the cache fields, and a pawnless position (PawnKey 0) hits
// the cleared slot 0: a white king on a1 (square 0) without rights reads the cached 0. The
// colour mirror, a black king on a8, is computed: 120.
TEST_F(ShelterTest, ClearedSlotAnswersPawnlessCornerKing) {
  const TBoard b = Board("k7/8/8/8/8/8/8/K7 w - - 0 1");
  const int64_t slot = ProbePawns(b, 1);
  EXPECT_EQ(KingShelterWhite(b, 1, slot), 0);
  EXPECT_EQ(KingShelterBlack(b, 1, slot), 120);
  EXPECT_EQ(ShelterStormWhite(b.KingSquare[0], b), 120);
}

TEST_F(ShelterTest, ColourMirrorGivesTheSameValues) {
  std::mt19937 rng(2106);
  for (int i = 0; i < 1500; i++) {
    testkit::TPos p = RandomShelterPosition(rng);
    const std::string fen = testkit::PosToFen(p);
    TBoard a = Board(fen);
    TBoard m = Board(testkit::PosToFen(Mirror(p)));
    // Shelter reads only the rights bits, so any of them may be tried on any king.
    a.CastleRights = int32_t(rng() % 16);
    m.CastleRights = ((a.CastleRights & 3) << 2) | ((a.CastleRights >> 2) & 3);

    for (int k = 0; k < 64; k++) {
      ASSERT_EQ(ShelterStormWhite(k, a), ShelterStormBlack(k ^ 56, m)) << fen << " k " << k;
      ASSERT_EQ(ShelterStormBlack(k, a), ShelterStormWhite(k ^ 56, m)) << fen << " k " << k;
    }
    const int64_t sa = ProbePawns(a, 1);
    const int32_t wa = KingShelterWhite(a, 1, sa), ba = KingShelterBlack(a, 1, sa);
    const int64_t sm = ProbePawns(m, 1);
    const int32_t wm = KingShelterWhite(m, 1, sm), bm = KingShelterBlack(m, 1, sm);
    EXPECT_EQ(wa, bm) << fen << " rights " << a.CastleRights;
    EXPECT_EQ(ba, wm) << fen << " rights " << a.CastleRights;
    // And from the cache a second time.
    EXPECT_EQ(KingShelterWhite(a, 1, ProbePawns(a, 1)), wa) << fen;
    EXPECT_EQ(KingShelterBlack(m, 1, ProbePawns(m, 1)), bm) << fen;
  }
}

}  // namespace
