// Passed pawns: king distances, path, blockers, majors behind and the pawn-ending race.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board_helpers.h"
#include "pawn_helpers.h"
#include "eval/passed.h"
#include "eval/pawns.h"
#include "search/records.h"

namespace {

using testkit::FlipRanks;
using testkit::Mirror;
using testkit::Squares;

// Every square the colour's pieces attack, from the test kit's ray walk.
TBitboard AttacksOf(const testkit::TPos& p, int colour) {
  const TBitboard occ = testkit::Occupancy(p);
  TBitboard bb = 0;
  for (int s = 0; s < 64; s++)
    if (p.Sq[s] != 0 && (p.Sq[s] < 0) == (colour == 1)) bb |= testkit::SlowPieceAttacks(p.Sq[s], s, occ);
  return bb;
}

// Kings, pawns well advanced, and now and then rooks and queens on the pawns' files.
testkit::TPos RandomPassedPosition(std::mt19937& rng) {
  static const int32_t pieces[] = {2, 3, 4, 4, 5, -2, -3, -4, -4, -5};
  for (;;) {
    testkit::TPos p{};
    p.Ep = -1;
    p.MoveNumber = 1;
    for (int i = 0; i < 8; i++) {
      const int s = 8 + int(rng() % 48);
      if (p.Sq[s] == 0) p.Sq[s] = (rng() & 1) ? 1 : -1;
    }
    const int extra = (rng() % 3 == 0) ? 0 : 1 + int(rng() % 4);  // a third are pawn endings
    for (int i = 0; i < extra; i++) {
      const int s = int(rng() % 64);
      if (p.Sq[s] == 0) p.Sq[s] = pieces[rng() % 10];
    }
    if (!testkit::DropRandomKings(p, rng)) continue;
    return p;
  }
}

struct TResult {
  int32_t Mg, Eg;
};

TResult Passed(const std::string& fen, TBitboard passed, TBitboard byWhite = 0, TBitboard byBlack = 0) {
  TBoard b{};
  EXPECT_TRUE(SetFen(fen, b)) << fen;
  TResult r{-1, -1};
  EvaluatePassedPawns(r.Mg, r.Eg, b, passed, byWhite, byBlack);
  return r;
}

constexpr int d2 = 11, e3 = 20, c5 = 34, e5 = 36, h3 = 23, e6 = 44, d7 = 51, e7 = 52, e8 = 60;

TEST(PassedPawns, WorkedValues) {
  struct Case {
    const char* Name;
    const char* Fen;
    TBitboard Passed, ByWhite, ByBlack;
    int32_t Mg, Eg;
  };
  // e6 with the kings out of reach: kings +5*24 -5*10 -5*5 = 45 in the endgame.
  const char* e6Fen = "8/8/4P3/8/8/n7/k7/7K w - - 0 1";
  // e5 against a black king on h8 and a white king on a1: +3*12 -5*5 -5*2 = 1.
  const Case cases[] = {
      // Not even the blocker weight, which is 1 on rank 3.
      {"rank 3 adds nothing", "k7/8/8/8/4N3/4P3/8/n6K w - - 0 1", Squares({e3}), ~0ULL, ~0ULL, 0, 0},
      {"free path", e6Fen, Squares({e6}), 0, 0, 90, 90 + 45},
      {"free and defended path", e6Fen, Squares({e6}), Squares({e7, e8}), 0, 90 + 30, 135 + 30},
      {"free path, push defended", e6Fen, Squares({e6}), Squares({e7}), 0, 90 + 18, 135 + 18},
      {"far square defended only", e6Fen, Squares({e6}), Squares({e8}), 0, 90, 135},
      {"push safe, e8 attacked", e6Fen, Squares({e6}), 0, Squares({e8}), 42, 42 + 45},
      {"push attacked", e6Fen, Squares({e6}), 0, Squares({e7}), 0, 45},
      {"black piece on the path", "4n3/8/4P3/8/8/8/k7/7K w - - 0 1", Squares({e6}), 0, 0, 42, 87},
      {"own rook behind", "8/8/4P3/8/8/n7/k7/4R2K w - - 0 1", Squares({e6}), 0, 0, 120, 165},
      {"white rook behind e5", "7k/8/8/4P3/8/8/8/K3R3 w - - 0 1", Squares({e5}), 0, 0, 45 + 15, 61},
      {"black rook behind e5", "7k/8/8/4P3/8/8/8/K3r3 w - - 0 1", Squares({e5}), 0, 0, 0, 1},
      {"rook behind a knight", "7k/8/8/4P3/8/4N3/8/K3R3 w - - 0 1", Squares({e5}), 0, 0, 45, 46},
      {"nearest major decides", "7k/8/8/4P3/8/8/4r3/K3Q3 w - - 0 1", Squares({e5}), 0, 0, 0, 1},
      // d7 against a black king on h5: +4*40 -5*16; no square two ahead.
      {"push square held by black", "3r4/3P4/8/7k/8/8/8/K7 w - - 0 1", Squares({d7}), 0, 0, 0, 80},
      {"push square held by white", "3B4/3P4/8/7k/8/8/8/K7 w - - 0 1", Squares({d7}), 0, 0, 12, 92},
      // A pawn ending: c5 (+45, kings +24 -25 -10) and h3 for black (+90, kings +120 -50
      // -25), then the race: +10*5 - 10*6.
      {"pawn ending", "k7/8/8/2P5/8/7p/8/K7 w - - 0 1", Squares({c5, h3}), 0, 0, 45 - 90,
       34 - 135 + 50 - 60},
      {"no race with a piece", "k7/8/8/2P5/N7/7p/8/K7 w - - 0 1", Squares({c5, h3}), 0, 0, 45 - 90, 34 - 135},
      // The race counts a passer even where nothing else does.
      {"race from rank 2", "k7/8/8/8/8/8/3P4/K7 w - - 0 1", Squares({d2}), 0, 0, 0, 20},
  };
  for (const Case& c : cases) {
    const TResult r = Passed(c.Fen, c.Passed, c.ByWhite, c.ByBlack);
    EXPECT_EQ(r.Mg, c.Mg) << c.Name;
    EXPECT_EQ(r.Eg, c.Eg) << c.Name;
  }
}

TEST(PassedPawns, ColourMirrorNegatesTheScore) {
  const int32_t savedThreads = Game.ThreadCount;
  Game.ThreadCount = 1;
  AllocPawnTables(16);
  std::mt19937 rng(2107);
  for (int i = 0; i < 3000; i++) {
    const testkit::TPos p = RandomPassedPosition(rng);
    const testkit::TPos q = Mirror(p);
    const std::string fen = testkit::PosToFen(p);
    TBoard a{}, m{};
    ASSERT_TRUE(SetFen(fen, a)) << fen;
    ASSERT_TRUE(SetFen(testkit::PosToFen(q), m)) << fen;

    // The real passed set, and every pawn (the routine takes any set it is handed); the
    // real attacks, and random ones.
    const int64_t slot = ProbePawns(a, 1);
    const TBitboard realPassed = SearchThreads[1].PawnTable[slot].Passed;
    const TBitboard sets[2] = {realPassed, a.PieceBB[1]};
    const TBitboard noise = rng() | (uint64_t(rng()) << 32);
    const TBitboard noise2 = rng() | (uint64_t(rng()) << 32);
    const TBitboard attacks[2][2] = {{AttacksOf(p, 0), AttacksOf(p, 1)}, {noise & noise2, noise & ~noise2}};
    for (const TBitboard passed : sets)
      for (const auto& att : attacks) {
        int32_t mg = 0, eg = 0, mgM = 0, egM = 0;
        EvaluatePassedPawns(mg, eg, a, passed, att[0], att[1]);
        EvaluatePassedPawns(mgM, egM, m, FlipRanks(passed), FlipRanks(att[1]), FlipRanks(att[0]));
        ASSERT_EQ(mg, -mgM) << fen;
        ASSERT_EQ(eg, -egM) << fen;
      }
  }
  Game.ThreadCount = savedThreads;
  AllocPawnTables(16);
}

}  // namespace
