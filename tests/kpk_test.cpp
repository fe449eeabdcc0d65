// King and pawn against king tables (built once by InitUnits in test_main).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "eval/kpk.h"

namespace {

// Numbers squares rank by rank from a1 = 0 to h8 = 63, so d2 gives 8 * 1 + 3 = 11.
constexpr int Sq(const char* name) { return 8 * (name[1] - '1') + (name[0] - 'a'); }

// Pawn indices run six to a file, ranks 2 to 7, over files a to d only: d7 gives 3 * 6 + 5 = 23.
// Files e to h and ranks 1 and 8 share 31, which lies outside the 24 used values.
TEST(KpkIndex, PawnIndexAndPawnSquareAreInverse) {
  EXPECT_EQ(KpkPawnIndex[Sq("a2")], 0);
  EXPECT_EQ(KpkPawnIndex[Sq("a7")], 5);
  EXPECT_EQ(KpkPawnIndex[Sq("b2")], 6);
  EXPECT_EQ(KpkPawnIndex[Sq("d7")], 23);
  for (const char* off : {"a1", "d1", "a8", "d8", "e2", "e4", "h7"}) EXPECT_EQ(KpkPawnIndex[Sq(off)], 31) << off;
  for (int i = 0; i < 24; i++) EXPECT_EQ(KpkPawnIndex[KpkPawnSquare[i]], i) << i;
}

// A move packs the from square in the low six bits and the to square above them. King moves come
// first, by rising target square, then the single push and the double push. Mode 0 moves the
// pawn's side; a non-zero mode moves the lone king.
TEST(KpkMoves, GeneratesKingMovesAndPushesInOrder) {
  auto m = [](const char* from, const char* to) { return Sq(from) + 64 * Sq(to); };
  struct Case {
    const char* what;
    int mode;
    const char *pawn, *strong, *lone;
    std::vector<int32_t> moves;
  };
  const std::vector<Case> cases = {
      {"king moves, single and double push", 0, "d2", "e1", "h8",
       {m("e1", "d1"), m("e1", "f1"), m("e1", "e2"), m("e1", "f2"), m("d2", "d3"), m("d2", "d4")}},
      {"double push blocked by the lone king", 0, "d2", "e1", "d4",
       {m("e1", "d1"), m("e1", "f1"), m("e1", "e2"), m("e1", "f2"), m("d2", "d3")}},
      {"push blocked: no double push either, kings kept apart", 0, "d2", "e1", "d3",
       {m("e1", "d1"), m("e1", "f1"), m("e1", "f2")}},
      {"promotion push from rank 7", 0, "d7", "a1", "h1",
       {m("a1", "b1"), m("a1", "a2"), m("a1", "b2"), m("d7", "d8")}},
      {"lone king may take the unguarded pawn", 1, "d2", "h1", "c3",
       {m("c3", "b2"), m("c3", "c2"), m("c3", "d2"), m("c3", "b3"), m("c3", "d3"), m("c3", "b4"),
        m("c3", "c4"), m("c3", "d4")}},
      {"guarded pawn and squares next to the strong king are out", 1, "d2", "e1", "c3",
       {m("c3", "b2"), m("c3", "c2"), m("c3", "b3"), m("c3", "d3"), m("c3", "b4"), m("c3", "c4"),
        m("c3", "d4")}},
      {"squares the pawn attacks are out (any non-zero mode)", 2, "d3", "a1", "d5",
       {m("d5", "d4"), m("d5", "c5"), m("d5", "e5"), m("d5", "c6"), m("d5", "d6"), m("d5", "e6")}},
  };
  for (const Case& c : cases) {
    TMlKPK list;
    // Filling with -1 makes a slot the generator failed to write show up as a wrong move. Entry 0
    // holds the count, so the moves start at entry 1.
    list.fill(-1);
    GenerateKpkMoves(c.mode, Sq(c.pawn), Sq(c.strong), Sq(c.lone), list);
    ASSERT_EQ(list[0], int32_t(c.moves.size())) << c.what;
    for (size_t i = 0; i < c.moves.size(); i++) EXPECT_EQ(list[i + 1], c.moves[i]) << c.what << ", move " << i;
  }
}

// Tally of one table's bytes. Values other than 0 and 253 to 255 are pass numbers, counted in won,
// and maxPass keeps the largest of them.
struct TKpkCounts {
  int won = 0, zero = 0, canTake = 0, noMove = 0, illegal = 0, maxPass = 0;
};

TKpkCounts CountEntries(const uint8_t* table) {
  TKpkCounts c;
  for (int i = 0; i < KpkIndexCount; i++) {
    const int v = table[i];
    if (v == 0) c.zero++;
    else if (v == 253) c.canTake++;
    else if (v == 254) c.noMove++;
    else if (v == 255) c.illegal++;
    else {
      c.won++;
      if (v > c.maxPass) c.maxPass = v;
    }
  }
  return c;
}

// Each group of five counts adds up to 98304 = 24 * 64 * 64, one entry for each pawn index and
// pair of king squares. A change to move generation or to the first pass is likely to shift these
// totals.
TEST(KpkTables, EntryCountsAfterTheBuild) {
  const TKpkCounts p = CountEntries(KpkPawnSideToMove);
  EXPECT_EQ(p.won, 62480);
  EXPECT_EQ(p.zero, 19182);
  EXPECT_EQ(p.canTake, 0);
  EXPECT_EQ(p.noMove, 2);
  EXPECT_EQ(p.illegal, 16640);
  EXPECT_EQ(p.maxPass, 19);

  const TKpkCounts l = CountEntries(KpkLoneKingToMove);
  EXPECT_EQ(l.won, 48802);
  EXPECT_EQ(l.zero, 26103);
  EXPECT_EQ(l.canTake, 9098);
  EXPECT_EQ(l.noMove, 9);
  EXPECT_EQ(l.illegal, 14292);
  EXPECT_EQ(l.maxPass, 19);
}

// Side 0 is the pawn's side to move and gets the pass number as a positive score; side 1 is the
// lone king and gets it negated. Zero means no win, or a pawn square without an index, such as e4.
TEST(KpkTables, ProbesOfKnownPositions) {
  struct Case {
    int side;
    const char *pawn, *strong, *lone;
    int expected;
  };
  const Case cases[] = {
      {0, "d5", "d6", "d8", 5},
      {1, "d5", "d6", "d8", -4},
      {0, "a2", "b1", "a8", 0},  // rook pawn, defender in the corner
      {0, "b6", "c6", "b8", 3},
      {1, "d4", "e4", "d6", 0},
      {0, "d7", "c7", "a1", 1},  // promotes safely at once
      {0, "e4", "e3", "e6", 0},  // no pawn index
      {1, "e4", "e3", "e6", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProbeKpk(c.side, Sq(c.pawn), Sq(c.strong), Sq(c.lone)), c.expected)
        << "side " << c.side << " P" << c.pawn << " K" << c.strong << " k" << c.lone;
}

TEST(KpkTables, MarkerEntriesProbeAsZero) {
  struct Marker {
    int side, value;
  };
  // Side 0 is not paired with 253, because the pawn side's table holds no such entry and the final
  // check that something was probed would fail.
  for (const Marker mk : {Marker{0, 254}, Marker{0, 255}, Marker{1, 253}, Marker{1, 254}, Marker{1, 255}}) {
    const uint8_t* table = mk.side == 0 ? KpkPawnSideToMove : KpkLoneKingToMove;
    int probed = 0;
    for (int i = 0; i < KpkIndexCount; i++) {
      if (table[i] != mk.value) continue;
      int32_t pawn, strong, lone;
      DecodeKpkIndex(i, pawn, strong, lone);
      ASSERT_EQ(ProbeKpk(mk.side, pawn, strong, lone), 0) << "side " << mk.side << " entry " << mk.value << " index " << i;
      probed++;
    }
    EXPECT_GT(probed, 0) << "side " << mk.side << " entry " << mk.value;
  }
}

// The retrograde passes stepped through index by index, exactly as defined, on copies of the
// first pass: the build must produce the same bytes.
TEST(KpkTables, BuildMatchesIndexByIndexPasses) {
  // Static because the two copies take 98304 bytes each, a lot for a stack frame.
  static std::array<uint8_t, KpkIndexCount> pawnSide, loneKing;
  // This puts the shared tables back to their first pass, so BuildKpkTables has to run after the
  // copying: the comparison below, and any test that runs later, reads the finished tables.
  InitKpkPositions();
  std::copy(KpkPawnSideToMove, KpkPawnSideToMove + KpkIndexCount, pawnSide.begin());
  std::copy(KpkLoneKingToMove, KpkLoneKingToMove + KpkIndexCount, loneKing.begin());
  BuildKpkTables();

  TMlKPK list;
  int pass = 1, changed;
  // Each round first marks lone king entries from the pawn side's table, then pawn side entries
  // from the lone king's. Neither step reads the table it writes, so the order of the indices does
  // not affect the result.
  do {
    for (int i = 0; i < KpkIndexCount; i++) {
      if (loneKing[i] != 0) continue;
      int32_t pawn, strong, lone;
      DecodeKpkIndex(i, pawn, strong, lone);
      GenerateKpkMoves(1, pawn, strong, lone, list);
      bool escapes = false;
      for (int k = 1; k <= list[0]; k++) {
        // The lone king holds out if one move reaches a pawn side entry that is still 0, or is 253
        // or 254. A target marked 255 does not count as an escape.
        const int v = pawnSide[KpkIndex(pawn, strong, list[k] >> 6)];
        escapes |= v == 0 || v == 253 || v == 254;
      }
      if (!escapes) loneKing[i] = uint8_t(pass);
    }
    changed = 0;
    // Raised between the two steps, so a pawn side win is numbered one above the lone king loss it
    // leads to: a move into an entry marked 4 gives 5.
    pass++;
    for (int i = 0; i < KpkIndexCount; i++) {
      if (pawnSide[i] != 0) continue;
      int32_t pawn, strong, lone;
      DecodeKpkIndex(i, pawn, strong, lone);
      GenerateKpkMoves(0, pawn, strong, lone, list);
      for (int k = 1; k <= list[0]; k++) {
        const int from = list[k] & 63, to = list[k] >> 6;
        // A pawn pushed to rank 8 gets pawn index 31, which can put the position index past the
        // table's end. The bound must therefore be tested before loneKing is read.
        const int next = from == strong ? KpkIndex(pawn, to, lone) : KpkIndex(to, strong, lone);
        // Looking for the previous number alone is enough, since a move into an older loss would
        // have marked this entry in an earlier round.
        if (next < KpkIndexCount && loneKing[next] == pass - 1) {
          pawnSide[i] = uint8_t(pass);
          changed++;
          break;
        }
      }
    }
  } while (changed != 0);
  // The last round marks lone king entries with 19, raises pass to 20 and finds no new pawn side
  // win. This agrees with the maximum of 19 in both tables.
  EXPECT_EQ(pass, 20);

  int differences = 0;
  // Stops after ten reports, so a broken build does not flood the output with thousands of
  // failures.
  for (int i = 0; i < KpkIndexCount && differences < 10; i++) {
    if (KpkPawnSideToMove[i] != pawnSide[i] || KpkLoneKingToMove[i] != loneKing[i]) {
      ADD_FAILURE() << "index " << i << ": built " << int(KpkPawnSideToMove[i]) << "/" << int(KpkLoneKingToMove[i])
                    << ", expected " << int(pawnSide[i]) << "/" << int(loneKing[i]);
      differences++;
    }
  }
}

}  // namespace
