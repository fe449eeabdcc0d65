// Move-ordering statistics: bonuses, gravity updates, the updates after a quiet best move, the
// score formulas, the root move order and the clearing at a new game.
#include "search/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "board/fen.h"
#include "search/records.h"

namespace {

// Far too large for the stack, as in the thread records.
TSortUnit Sort;
Ttree Tree;

TBoard FromFen(const std::string& fen) {
  TBoard b{};
  EXPECT_TRUE(SetFen(fen, b)) << fen;
  return b;
}

int Sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

int32_t Code(const char* from, const char* to, bool capture = false) {
  return Sq(from) | (Sq(to) << 6) | (capture ? CaptureFlag : 0);
}

TEST(StatBonus, GrowsWithDepthAndStopsAfter17) {
  const int32_t want[18] = {0, 1, 6, 13, 22, 33, 46, 61, 78, 97, 118, 141, 166, 193, 222, 253, 286, 321};
  for (int d = 1; d <= 17; d++) EXPECT_EQ(StatBonus(d), want[d]) << "depth " << d;
  EXPECT_EQ(StatBonus(18), 0);
  EXPECT_EQ(StatBonus(128), 0);
  for (int j = 0; j <= 128; j++) ASSERT_EQ(DepthSquares[j], j * j);
}

struct GravityCase {
  int32_t entry, bonus, divisor, want;
};

TEST(GravityUpdate, WorkedValues) {
  const GravityCase cases[] = {
      {0, 1, 324, 32},
      {32 * 324, 321, 324, 32 * 324},        // saturated: the reward is eaten by the decay
      {-(32 * 324), -321, 324, -(32 * 324)},
      {32 * 936, 321, 936, 32 * 936},
      {-5, 100, 324, -4 + 3200},             // -500 div 324 truncates to -1
      {5, -100, 324, 4 - 3200},
      {1000, -13, 324, 1000 - 40 - 416},     // a punishment decays by |b| too
      {-1000, 13, 936, -1000 + 13 + 416},
  };
  for (const GravityCase& c : cases) {
    int32_t e = c.entry;
    GravityUpdate(e, c.bonus, c.divisor);
    EXPECT_EQ(e, c.want) << c.entry << " " << c.bonus << " " << c.divisor;
  }
}

TEST(GravityUpdate, EntriesStayWithinTheirBoundsUnderAnyBonuses) {
  ClearHistory(Sort, Tree);
  Tree[3].ContHistory = ContinuationSlice(Sort, -2, 45);
  std::mt19937 rng(7);
  int32_t lo = 0, hi = 0;
  for (int i = 0; i < 200000; i++) {
    // Long runs of one sign drive the entries to their limits.
    const int32_t sign = (i / 5000) % 2 ? -1 : 1;
    const int32_t b = sign * StatBonus(1 + int32_t(rng() % 17)) * (rng() % 8 ? 1 : -1);
    UpdateHistory(Sort, 3, 20, b);
    UpdateContinuationHistory(Tree, 3, 3, 20, b);
    const int32_t h = HistoryAt(Sort, 3, 20);
    const int32_t c = ContinuationEntry(Tree[3].ContHistory, 3, 20);
    ASSERT_LE(std::abs(h), 32 * 324);
    ASSERT_LE(std::abs(c), 32 * 936);
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  // The runs do reach near the limits, so the bound was tested where it matters.
  EXPECT_GT(hi, 30 * 936);
  EXPECT_LT(lo, -30 * 936);
  EXPECT_EQ(Sort.ContinuationHistory[-2 + 6][45][3 + 6][20], ContinuationEntry(Tree[3].ContHistory, 3, 20));
}

TEST(MvvLva, VictimFirstThenAttackerWhateverTheColours) {
  EXPECT_EQ(MvvLva[-5 + 6][1 + 6], 16 * 900 - 100);  // pawn takes queen
  EXPECT_EQ(MvvLva[-1 + 6][5 + 6], 700);             // queen takes pawn
  EXPECT_EQ(MvvLva[1 + 6][-6 + 6], 1600);            // king takes pawn
  EXPECT_EQ(MvvLva[0 + 6][1 + 6], -100);             // en passant, queen push
  EXPECT_EQ(MvvLva[0 + 6][-1 + 6], -100);
  const int32_t value[7] = {0, 100, 300, 300, 500, 900, 0};
  for (int v = -6; v <= 6; v++)
    for (int a = -6; a <= 6; a++) ASSERT_EQ(MvvLva[v + 6][a + 6], 16 * value[std::abs(v)] - value[std::abs(a)]);
  // The cheapest victim taken by the dearest attacker still beats any attacker of a dearer one.
  EXPECT_GT(MvvLva[-2 + 6][5 + 6], MvvLva[-1 + 6][1 + 6]);
}

// ---------------------------------------------------------------------------------------
// The updates after a quiet best move.

// The node sits at ply 6 after 1. e4 e5, white to move; plies 5, 4 and 2 are its continuation
// plies, ply 4 without a move.
struct QuietStatsTest : testing::Test {
  static constexpr int32_t Ply = 6;
  TBoard board = FromFen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2");
  const int32_t nf3 = Code("g1", "f3"), nc3 = Code("b1", "c3"), d4 = Code("d2", "d4");
  const int32_t prev = Code("e7", "e5");

  void SetUp() override {
    ClearHistory(Sort, Tree);
    Tree[5].CurrentMove = prev;
    Tree[5].ContHistory = ContinuationSlice(Sort, -1, Sq("e5"));
    Tree[4].CurrentMove = 0;  // stays on the null slice
    Tree[3].CurrentMove = Code("e1", "e2");
    Tree[3].ContHistory = ContinuationSlice(Sort, 6, Sq("e2"));
    Tree[2].CurrentMove = Code("e2", "e4");
    Tree[2].ContHistory = ContinuationSlice(Sort, 1, Sq("e4"));
    ContinuationEntry(NullContinuationSlice(Sort), 2, Sq("f3")) = 7;
  }
  int32_t Cont(int32_t ply, int32_t piece, const char* to) {
    return ContinuationEntry(Tree[ply].ContHistory, piece, Sq(to));
  }
};

TEST_F(QuietStatsTest, RewardsTheBestMovePunishesTheOthersAndLearnsTheCounter) {
  const int32_t quiets[] = {nc3, nf3, d4};
  UpdateQuietStats(nf3, prev, 3, 80, Tree, board, Sort, quiets, 3, Ply);
  const int32_t b = 32 * StatBonus(3);
  EXPECT_EQ(HistoryAt(Sort, 2, Sq("f3")), b);  // not punished for being in the list
  EXPECT_EQ(HistoryAt(Sort, 2, Sq("c3")), -b);
  EXPECT_EQ(HistoryAt(Sort, 1, Sq("d4")), -b);
  EXPECT_EQ(Cont(5, 2, "f3"), b);
  EXPECT_EQ(Cont(4, 2, "f3"), 7);  // no move at ply 4: its null-slice entry is left alone
  EXPECT_EQ(Cont(3, 2, "f3"), 0);  // ply n-3 is not a continuation ply
  EXPECT_EQ(Cont(2, 2, "f3"), b);
  EXPECT_EQ(Cont(2, 1, "d4"), -b);
  // The score still reads the null slice.
  EXPECT_EQ(QuietScore(Sort, Tree, Ply, 2, Sq("f3")), 3 * b + 7);
  EXPECT_EQ(Sort.CounterMoves[-1 + 6][Sq("e5")], nf3);
  EXPECT_EQ(Sort.Killers[Ply][0], nf3);
  EXPECT_EQ(Sort.Killers[Ply][1], 0);
}

TEST_F(QuietStatsTest, BonusDependsOnTheExcessAndOnDepth) {
  const struct {
    int32_t depth, excess, bonus;
  } cases[] = {{3, 80, 13}, {3, 81, 22}, {16, 81, 321}, {17, 80, 321}, {17, 81, 0}, {18, 0, 0}};
  for (const auto& c : cases) {
    SetUp();
    UpdateQuietStats(nf3, 0, c.depth, c.excess, Tree, board, Sort, &nc3, 1, Ply);
    EXPECT_EQ(HistoryAt(Sort, 2, Sq("f3")), 32 * c.bonus) << c.depth << " " << c.excess;
    EXPECT_EQ(HistoryAt(Sort, 2, Sq("c3")), -32 * c.bonus) << c.depth << " " << c.excess;
    // Without a previous move no counter move is learned; killers learn at any depth.
    for (int p = 0; p < 13; p++)
      for (int s = 0; s < 64; s++) ASSERT_EQ(Sort.CounterMoves[p][s], 0);
    EXPECT_EQ(Sort.Killers[Ply][0], nf3);
  }
}

TEST_F(QuietStatsTest, KillerSlots) {
  const int32_t a = nf3, b = nc3, c = d4;
  const struct {
    int32_t slot0, slot1, move, want0, want1;
  } cases[] = {
      {a, b, c, c, a},  // the newest goes first
      {a, b, a, a, b},  // already first: nothing moves
      {a, b, b, b, a},  // the second comes forward
      {0, 0, a, a, 0},
  };
  for (const auto& k : cases) {
    Sort.Killers[Ply][0] = k.slot0;
    Sort.Killers[Ply][1] = k.slot1;
    UpdateQuietStats(k.move, prev, 2, 0, Tree, board, Sort, nullptr, 0, Ply);
    EXPECT_EQ(Sort.Killers[Ply][0], k.want0);
    EXPECT_EQ(Sort.Killers[Ply][1], k.want1);
    EXPECT_EQ(Sort.Killers[Ply + 1][0], 0);
    EXPECT_EQ(Sort.Killers[Ply - 1][0], 0);
  }
}

// ---------------------------------------------------------------------------------------
// Score formulas.

int32_t ScoreOf(const TMoveList& list, int32_t n, int32_t move) {
  for (int32_t i = 0; i < n; i++)
    if (list[i].Move == move) return list[i].Score;
  ADD_FAILURE() << "move " << MoveToText(move) << " not generated";
  return 0;
}

TEST(ScoreEvasions, WinningCapturesThenHistoryThenLosingMoves) {
  ClearHistory(Sort, Tree);
  // Black rook a1 checks; the queen can take it, or block on d1 where it is lost for the rook.
  const TBoard b = FromFen("4k3/8/8/8/3Q4/8/8/r3K3 w - - 0 1");
  Sort.History[6 + 6][Sq("d2")] = 55;
  Sort.History[6 + 6][Sq("f2")] = -30;
  TMoveList list;
  for (Tmove& m : list) m = {0, 12345};
  const int32_t n = GenerateEvasions(0, b, list);
  ScoreEvasions(0, n - 1, list, b, Sort);
  EXPECT_EQ(ScoreOf(list, n, Code("d4", "a1", true)), 16 * 500 - 900 + 1048576);
  EXPECT_EQ(ScoreOf(list, n, Code("d4", "d1")), -400 - 1048576);
  EXPECT_EQ(ScoreOf(list, n, Code("e1", "d2")), 55);
  EXPECT_EQ(ScoreOf(list, n, Code("e1", "f2")), -30);
  EXPECT_EQ(ScoreOf(list, n, Code("e1", "e2")), 0);
  EXPECT_EQ(list[n].Score, 12345);  // nothing past the range
}

TEST(ScoreEvasions, KingAndEnPassantCapturesNeverLookLosing) {
  ClearHistory(Sort, Tree);
  // The king takes a checking queen that a pawn defends: the king counts 0 in the exchange.
  const TBoard k = FromFen("4k3/8/8/8/8/4p3/3q4/4K3 w - - 0 1");
  TMoveList list;
  int32_t n = GenerateEvasions(0, k, list);
  ScoreEvasions(0, n - 1, list, k, Sort);
  EXPECT_EQ(ScoreOf(list, n, Code("e1", "d2", true)), 16 * 900 + 1048576);
  // The checking pawn is taken en passant with nothing to take back.
  const TBoard ep = FromFen("8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1");
  n = GenerateEvasions(0, ep, list);
  ScoreEvasions(0, n - 1, list, ep, Sort);
  EXPECT_EQ(ScoreOf(list, n, Code("e4", "d3", true)), 1048576 - 100);
}

TEST(ScoreQuietsAndCaptures, ReadTheirTables) {
  ClearHistory(Sort, Tree);
  const TBoard b = FromFen("4k3/8/8/3p4/4P3/8/8/4K1N1 w - - 0 1");
  const int32_t ply = 8;
  Tree[7].ContHistory = ContinuationSlice(Sort, -1, Sq("d5"));
  Tree[6].ContHistory = ContinuationSlice(Sort, 6, Sq("e1"));
  Tree[4].ContHistory = ContinuationSlice(Sort, 1, Sq("e4"));
  Sort.History[2 + 6][Sq("f3")] = 1;
  ContinuationEntry(Tree[7].ContHistory, 2, Sq("f3")) = 10;
  ContinuationEntry(Tree[6].ContHistory, 2, Sq("f3")) = 100;
  ContinuationEntry(Tree[5].ContHistory, 2, Sq("f3")) = 5000;  // ply n-3: not read
  ContinuationEntry(Tree[4].ContHistory, 2, Sq("f3")) = 1000;
  TMoveList list;
  int32_t n = GenerateQuiets(0, b, list, ~b.AllPieces);
  ScoreQuiets(0, n - 1, ply, Tree, b, Sort, list);
  EXPECT_EQ(ScoreOf(list, n, Code("g1", "f3")), 1111);
  EXPECT_EQ(ScoreOf(list, n, Code("g1", "h3")), 0);
  n = GenerateCaptures(0, b, list, b.ColorBB[1]);
  ScoreCaptures(0, n - 1, list, b);
  EXPECT_EQ(ScoreOf(list, n, Code("e4", "d5", true)), 1500);
}

// ---------------------------------------------------------------------------------------
// Root move order.

TEST(OrderRootMoves, BestFirstOthersInTheirOrder) {
  const int32_t a = 101, b = 202, c = 303, d = 404;
  const struct {
    int32_t best;
    int32_t want[4];
  } cases[] = {
      {c, {c, a, b, d}}, {d, {d, a, b, c}}, {a, {a, b, c, d}}, {999, {a, b, c, d}}, {0, {a, b, c, d}},
  };
  for (const auto& k : cases) {
    TMoveList list;
    const int32_t start[5] = {a, b, c, d, 555};
    for (int i = 0; i < 5; i++) list[i] = {start[i], -7 * i};
    OrderRootMoves(k.best, 0, 3, list);
    for (int i = 0; i < 4; i++) EXPECT_EQ(list[i].Move, k.want[i]) << "best " << k.best << " entry " << i;
    EXPECT_EQ(list[4].Move, 555);
    EXPECT_EQ(list[4].Score, -28);
  }
  // Applied again after each iteration, the order only ever changes by the new best move.
  TMoveList list;
  for (int i = 0; i < 6; i++) list[i] = {10 + i, 0};
  for (int32_t best : {13, 15, 13, 10, 14}) OrderRootMoves(best, 0, 5, list);
  const int32_t want[6] = {14, 10, 13, 15, 11, 12};
  for (int i = 0; i < 6; i++) EXPECT_EQ(list[i].Move, want[i]);
}

TEST(SortMoves, StableByDescendingScore) {
  TMoveList list;
  const int32_t scores[8] = {3, -1, 3, 7, -1, 0, 7, 3};
  for (int i = 0; i < 8; i++) list[i] = {i, scores[i]};
  list[8] = {99, 1000000};
  SortMoves(list, 0, 7);
  const int32_t want[8] = {3, 6, 0, 2, 7, 5, 1, 4};
  for (int i = 0; i < 8; i++) EXPECT_EQ(list[i].Move, want[i]) << i;
  EXPECT_EQ(list[8].Move, 99);
}

// ---------------------------------------------------------------------------------------

TEST(ClearHistory, ForgetsEverythingAndPointsEveryPlyAtTheNullSlice) {
  std::memset(&Sort, 0x5A, sizeof Sort);
  std::memset(&Tree, 0x5A, sizeof Tree);
  ClearHistory(Sort, Tree);
  for (int p = 0; p < 13; p++)
    for (int s = 0; s < 64; s++) {
      ASSERT_EQ(Sort.History[p][s], 0);
      ASSERT_EQ(Sort.CounterMoves[p][s], 0);
      for (int p2 = 0; p2 < 13; p2++)
        for (int s2 = 0; s2 < 64; s2++) ASSERT_EQ(Sort.ContinuationHistory[p][s][p2][s2], 0);
    }
  for (int n = 1; n <= 129; n++) ASSERT_TRUE(Sort.Killers[n][0] == 0 && Sort.Killers[n][1] == 0) << n;
  for (int n = -4; n <= 129; n++) {
    const TTreeEntry& e = Tree[n];
    ASSERT_EQ(e.ContHistory, &Sort.ContinuationHistory[0 + 6][0]) << n;
    ASSERT_EQ(e.Stage | e.StageCount | e.StageIndex | e.BadCaptureCount | e.QuietSelect | e.StaticEval |
                  e.CurrentMove | e.MoveCount | e.StatScore,
              0)
        << n;
    ASSERT_EQ(e.Key | e.EvalKey, 0u) << n;
  }
}

}  // namespace
