// Pawn structure terms and the per-thread pawn table.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board_helpers.h"
#include "pawn_helpers.h"
#include "eval/pawns.h"
#include "search/records.h"

#ifndef CORVANE_SANITIZED
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#endif

namespace {

using testkit::FlipRanks;
using testkit::Mirror;
using testkit::Squares;

int Field(int16_t counts, int shift) { return (counts >> shift) & 15; }

// Random kings and pawns (ranks 2 to 7) that the FEN reader accepts in both colours.
testkit::TPos RandomPawnPosition(std::mt19937& rng) {
  for (;;) {
    testkit::TPos p{};
    p.Ep = -1;
    p.MoveNumber = 1;
    for (int colour = 0; colour < 2; colour++) {
      const int n = int(rng() % 9);
      for (int i = 0; i < n; i++) {
        const int s = 8 + int(rng() % 48);
        if (p.Sq[s] == 0) p.Sq[s] = colour == 0 ? 1 : -1;
      }
    }
    if (!testkit::DropRandomKings(p, rng)) continue;
    return p;
  }
}

class PawnTableTest : public testkit::TPawnTableFixture {
 protected:
  const TPawnEntry& Probe(const std::string& fen) {
    EXPECT_TRUE(SetFen(fen, board_)) << fen;
    const int64_t slot = ProbePawns(board_, 1);  // before the table pointer is read
    return SearchThreads[1].PawnTable[slot];
  }

  TBoard board_{};
};

TEST(ConnectedPawns, TablesMatchTheirRule) {
  // Columns: opposed (no phalanx, 2 supporters, phalanx, both), then unopposed likewise.
  const int32_t mg[8][8] = {{}, {},
                            {1, 1, 2, 3, 2, 3, 4, 6},
                            {3, 4, 3, 4, 6, 9, 6, 9},
                            {3, 4, 6, 9, 6, 9, 13, 19},
                            {10, 15, 13, 19, 20, 30, 26, 39},
                            {16, 24, 24, 36, 32, 48, 48, 72},
                            {32, 48, 48, 72, 64, 96, 96, 144}};
  for (int r = 2; r <= 7; r++)
    for (int u = 0; u < 2; u++)
      for (int p = 0; p < 2; p++)
        for (int t = 0; t < 2; t++) {
          const int32_t v = mg[r][4 * u + 2 * p + t];
          EXPECT_EQ(ConnectedMg[r][u][p][t], v) << r << u << p << t;
          EXPECT_EQ(ConnectedEg[r][u][p][t], v * (r - 2) / 4) << r << u << p << t;
        }
  const int32_t eg7[8] = {40, 60, 60, 90, 80, 120, 120, 180};
  for (int i = 0; i < 8; i++) EXPECT_EQ(ConnectedEg[7][i >> 2][(i >> 1) & 1][i & 1], eg7[i]);
}

TEST_F(PawnTableTest, WorkedStructures) {
  struct Case {
    const char* Name;
    const char* Fen;
    int Mg, Eg;
    TBitboard Passed;
  };
  const Case cases[] = {
      {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0, 0},
      // Isolated and unopposed -18/-16, passed on rank 4 +12/+15.
      {"lone e4", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", -6, -1, Squares({28})},
      // e2 doubled (-7/-15) and isolated; e3 isolated and the one passer (+2/+6).
      {"e2 e3", "4k3/8/8/8/8/4P3/4P3/K7 w - - 0 1", -41, -41, Squares({20})},
      // The doubled distance is to the most advanced pawn in front: a2-a5 is 3 (-2/-5),
      // a3-a5 is 2 (-3/-7); three isolated pawns, a5 passed (+30/+30).
      {"tripled a-pawns", "4k3/8/8/P7/8/P7/P7/4K3 w - - 0 1", -29, -30, Squares({32})},
      // d2 backward (c5 on rank rr + 1), unopposed -22/-13; e4 passed +12/+15; black c5
      // isolated and unopposed, +18/+16 for white.
      {"backward by enemy guard", "4k3/8/8/2p5/4P3/8/3P4/K7 w - - 0 1", 8, 18, Squares({28})},
      // d2 backward because d4 stands on its path, opposed -16/-8; e4 passed +12/+15; black
      // d4 isolated and opposed +12/+11.
      {"backward by blocked path", "4k3/8/8/8/3pP3/8/3P4/K7 w - - 0 1", 8, 18, Squares({28})},
      // c6 is two ranks beyond e4, so d2 is not backward: e4 +12/+15, c6 isolated +18/+16.
      {"not backward", "4k3/8/2p5/8/4P3/8/3P4/K7 w - - 0 1", 30, 31, Squares({28})},
      // d3 would be backward (c5 guards rank rr) but e2 stands behind it: d3 supported by
      // e2 and unopposed (+6/+1), e2 passed (+2/+3), black c5 isolated +18/+16.
      {"neighbour behind", "4k3/8/8/2p5/8/3P4/4P3/K7 w - - 0 1", 26, 20, Squares({12})},
      // Only pawns in front oppose: d5 is unopposed (isolated -18/-16, passed +30/+30);
      // d2 is doubled at distance 3 (-2/-5) and isolated opposed (-12/-11); black d4
      // isolated and opposed, +12/+11 for white.
      {"enemy behind", "4k3/8/8/3P4/3p4/8/3P4/K7 w - - 0 1", 10, 9, Squares({35})},
      // d4 passed +12/+15; e5 a lever (+6/+6), supported once and unopposed (+20/+15), not
      // passed; black f6 isolated and unopposed +18/+16.
      {"lever and support", "4k3/8/5p2/4P3/3P4/8/8/K7 w - - 0 1", 56, 52, Squares({27})},
      // c3 and e3 passed (+2/+6 each); d4 passed (+12/+15) and supported twice (+9/+4).
      {"supported twice", "4k3/8/8/8/3P4/2P1P3/8/K7 w - - 0 1", 25, 31, Squares({18, 20, 27})},
  };
  for (const Case& c : cases) {
    const TPawnEntry& e = Probe(c.Fen);
    EXPECT_EQ(e.ValueMg, c.Mg) << c.Name;
    EXPECT_EQ(e.ValueEg, c.Eg) << c.Name;
    EXPECT_EQ(e.Passed, c.Passed) << c.Name;
    EXPECT_EQ(e.Key, board_.PawnKey) << c.Name;
    EXPECT_EQ(e.ShelterKingWhite, -1) << c.Name;
    EXPECT_EQ(e.ShelterKingBlack, -1) << c.Name;
    EXPECT_EQ(e.ShelterCastleWhite, 255) << c.Name;
    EXPECT_EQ(e.ShelterCastleBlack, 255) << c.Name;
  }
}

TEST_F(PawnTableTest, ColorCountsHoldFourFields) {
  EXPECT_EQ(Probe("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1").ColorCounts,
            4 + 4 * 16 + 4 * 256 + 4 * 4096);
  // e2 is light, e3 dark.
  EXPECT_EQ(Probe("4k3/8/8/8/8/4P3/4P3/K7 w - - 0 1").ColorCounts, 1 + 16);
  // Eight black pawns on dark squares fill the top field; it still reads back as 8.
  const TPawnEntry& e = Probe("4k3/p1p1p1p1/1p1p1p1p/8/8/8/PP6/K7 w - - 0 1");
  EXPECT_EQ(Field(e.ColorCounts, 0), 1);   // a2
  EXPECT_EQ(Field(e.ColorCounts, 4), 1);   // b2
  EXPECT_EQ(Field(e.ColorCounts, 8), 0);
  EXPECT_EQ(Field(e.ColorCounts, 12), 8);
}

TEST_F(PawnTableTest, ColourMirrorNegatesTheScore) {
  std::mt19937 rng(2105);
  const char* built[] = {
      "rnbqkbnr/pp3ppp/4p3/2pp4/3P4/2P1P3/PP3PPP/RNBQKBNR w KQkq - 0 1",
      "4k3/1p3pp1/p1p4p/3P4/1P2P3/P5P1/5P1P/4K3 w - - 0 1",
      "4k3/pp4pp/8/2pPp3/2P1P3/8/PP4PP/4K3 w - - 0 1",
      "4k3/8/1p1p4/1P1P1p2/5P2/2p5/2P5/4K3 w - - 0 1",
      "4k3/p6p/1p4p1/8/8/1P4P1/P6P/4K3 w - - 0 1",
      "4k3/3p4/3p4/3p4/2P1P3/8/8/4K3 w - - 0 1",
  };
  auto check = [&](const testkit::TPos& p) {
    const std::string fen = testkit::PosToFen(p);
    const std::string mirrored = testkit::PosToFen(Mirror(p));
    const TPawnEntry a = Probe(fen);
    const TPawnEntry b = Probe(mirrored);
    EXPECT_EQ(a.ValueMg, -b.ValueMg) << fen;
    EXPECT_EQ(a.ValueEg, -b.ValueEg) << fen;
    EXPECT_EQ(a.Passed, FlipRanks(b.Passed)) << fen;
    // Flipping the ranks turns light squares dark.
    EXPECT_EQ(Field(a.ColorCounts, 0), Field(b.ColorCounts, 12)) << fen;
    EXPECT_EQ(Field(a.ColorCounts, 4), Field(b.ColorCounts, 8)) << fen;
    EXPECT_EQ(Field(a.ColorCounts, 8), Field(b.ColorCounts, 4)) << fen;
    EXPECT_EQ(Field(a.ColorCounts, 12), Field(b.ColorCounts, 0)) << fen;
  };
  for (const char* fen : built) {
    TBoard b{};
    ASSERT_TRUE(SetFen(fen, b)) << fen;
    check(testkit::PosFromBoard(b));
  }
  for (int i = 0; i < 3000; i++) check(RandomPawnPosition(rng));
}

TEST_F(PawnTableTest, HitsKeepTheSlotAndMissesOverwriteIt) {
  TThread& t = SearchThreads[1];
  // With one slot in use every structure competes for slot 0.
  t.PawnMask = 0;
  const std::string loneE4 = "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1";
  const std::string e2e3 = "4k3/8/8/8/8/4P3/4P3/K7 w - - 0 1";

  Probe(loneE4);
  t.PawnTable[0].ValueMg = 999;  // a hit answers from the slot as it stands
  t.PawnTable[0].ShelterKingWhite = 4;
  EXPECT_EQ(Probe(loneE4).ValueMg, 999);
  EXPECT_EQ(t.PawnTable[0].ShelterKingWhite, 4);

  EXPECT_EQ(Probe(e2e3).ValueMg, -41);
  EXPECT_EQ(t.PawnTable[0].ShelterKingWhite, -1);
  EXPECT_EQ(Probe(loneE4).ValueMg, -6);
}

TEST_F(PawnTableTest, PawnlessPositionUsesTheClearedSlot) {
  // PawnKey 0 meets the cleared slot 0 whose Key is 0: nothing is computed or written.
  const TPawnEntry& e = Probe("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  EXPECT_EQ(board_.PawnKey, 0u);
  EXPECT_EQ(&e, &SearchThreads[1].PawnTable[0]);
  EXPECT_EQ(e.ValueMg, 0);
  EXPECT_EQ(e.ValueEg, 0);
  EXPECT_EQ(e.Passed, 0u);
  EXPECT_EQ(e.ShelterKingWhite, 0);  // still cleared, not marked empty
  EXPECT_EQ(e.ColorCounts, 0);
}

TEST_F(PawnTableTest, AllocationSharesTheTotalAndClears) {
  Game.ThreadCount = 3;
  AllocPawnTables(128);
  const int64_t count = int64_t(128) * 1024 / 3;
  for (int i = 1; i <= 3; i++) {
    ASSERT_NE(SearchThreads[i].PawnTable, nullptr);
    EXPECT_EQ(SearchThreads[i].PawnMask, count - 1);
    SearchThreads[i].PawnTable[count - 1].Key = 7;
    SearchThreads[i].PawnTable[count - 1].ShelterWhite = 9;
  }
  AllocPawnTables(128);
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(SearchThreads[i].PawnTable[count - 1].Key, 0u);
    EXPECT_EQ(SearchThreads[i].PawnTable[count - 1].ShelterWhite, 0);
  }

  Game.ThreadCount = 1;
  AllocPawnTables(1024);
  EXPECT_EQ(SearchThreads[1].PawnMask, 1024 * 1024 - 1);

  // Nonsense sizes still leave a usable table.
  for (int32_t mb : {0, -5}) {
    AllocPawnTables(mb);
    ASSERT_NE(SearchThreads[1].PawnTable, nullptr);
    EXPECT_EQ(SearchThreads[1].PawnMask, 0);
    EXPECT_EQ(Probe("4k3/8/8/8/4P3/8/8/4K3 w - - 0 1").ValueMg, -6);
  }

  // No threads: nothing happens.
  Game.ThreadCount = 0;
  TPawnEntry* before = SearchThreads[1].PawnTable;
  AllocPawnTables(16);
  EXPECT_EQ(SearchThreads[1].PawnTable, before);
}

TEST_F(PawnTableTest, FreedTableIsEmptyAndProbingStillWorks) {
  FreePawnTable(SearchThreads[1]);
  EXPECT_EQ(SearchThreads[1].PawnTable, nullptr);
  EXPECT_EQ(SearchThreads[1].PawnMask, 0);
  FreePawnTable(SearchThreads[1]);  // twice is harmless
  EXPECT_EQ(Probe("4k3/8/8/8/4P3/8/8/4K3 w - - 0 1").ValueEg, -1);
}

#ifndef CORVANE_SANITIZED
// Runs in a child process: caps the address space just above what is in use, so that the
// allocator refuses a 32 MB table, and exits 0 when a smaller table took its place and works.
[[noreturn]] void AllocateUnderAddressSpaceCap() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  if (pages == 0) std::_Exit(2);
  const rlim_t cap = rlim_t(pages) * 4096 + (rlim_t(16) << 20);
  rlimit limit{};
  limit.rlim_cur = cap;
  limit.rlim_max = cap;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  Game.ThreadCount = 1;
  AllocPawnTables(1024);
  TThread& t = SearchThreads[1];
  if (t.PawnTable == nullptr || t.PawnMask + 1 >= 1024 * 1024) std::_Exit(4);
  TBoard b{};
  if (!SetFen("4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", b)) std::_Exit(5);
  const int64_t slot = ProbePawns(b, 1);
  std::_Exit(t.PawnTable[slot].ValueMg == -6 ? 0 : 6);
}

TEST_F(PawnTableTest, RefusedAllocationFallsBackToASmallerTable) {
  EXPECT_EXIT(AllocateUnderAddressSpaceCap(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
