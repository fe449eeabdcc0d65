// The main search and the quiescence search on small positions: mate scores, mate and
// stalemate, the fifty-move rule and repetitions, stand pat and capture resolution, node
// counting and the time check, and determinism across runs and threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval/evaluate.h"
#include "search/history.h"
#include "search/qsearch.h"
#include "search/records.h"
#include "search/search.h"
#include "search/tt.h"
#include "tests/board_helpers.h"
#include "uci/program.h"
#include "uci/timecontrol.h"

namespace {

int32_t FindMove(const TBoard& board, const std::string& text) {
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, board, list);
  for (int32_t i = 0; i < n; i++)
    if (MoveToText(list[i].Move) == text) return list[i].Move;
  return 0;
}

std::string PvText(const TPv& pv) {
  std::string text;
  for (int i = 1; i <= pv[0]; i++) {
    if (i > 1) text += ' ';
    text += MoveToText(uint16_t(pv[i]));
  }
  return text;
}

class MainSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    savedThreadCount = Game.ThreadCount;
    // Two threads, so that the helper's record has tables of its own.
    Game.ThreadCount = 2;
    ResizeHashTables(16);
    Game.Generation = 0;
    Game.PollInterval = 1 << 30;
    Game.TimeLimit = InfiniteTime;
  }
  void TearDown() override {
    for (int t = 1; t <= 2; t++) SearchThreads[t].Stop = false;
    Game.ThreadCount = savedThreadCount;
    ResizeHashTables(16);
  }

  // Puts the thread on fen and plays moves as the searches above the node would have made
  // them: the position before the k-th move sits at ply firstPly + k - 1 with that move in its
  // CurrentMove, so the position reached is at the returned ply with a real move before it.
  // Plies below 1 stand for the game positions before the root, as the position command
  // stores them. The thread is ready as the root search leaves it: no null-move restriction,
  // not stopped, no time check due.
  int32_t Setup(int32_t thread, const std::string& fen, std::initializer_list<const char*> moves,
                int32_t firstPly = 1) {
    TThread& t = SearchThreads[thread];
    ClearHistory(t.Sort, t.Tree);
    EXPECT_TRUE(SetFen(fen, t.Board)) << fen;
    t.Board.Nodes = 0;
    t.Board.TimeCheckCountdown = 1 << 30;
    t.Stop = false;
    t.NullMovePly = 0;
    t.NullMoveColor = -1;
    for (int p = -4; p <= 129; p++) t.Tree[p].StaticEval = NoValue;
    int32_t ply = firstPly;
    for (const char* text : moves) {
      TBoard& b = t.Board;
      const int32_t move = FindMove(b, text);
      EXPECT_NE(move, 0) << text;
      t.Tree[ply].Key = b.Key;
      t.Tree[ply].StaticEval = b.Checkers ? NoValue : Evaluate(b, thread, -InfiniteValue, InfiniteValue);
      TCheckInfo ci;
      FillCheckInfo(ci, b);
      TUndo undo;
      SaveUndo(b, undo);
      MakeMove(move, b, undo, GivesCheck(move, ci, b));
      t.Tree[ply].CurrentMove = move;
      t.Tree[ply].ContHistory = ContinuationSlice(t.Sort, b.Squares[MoveTo(move)], MoveTo(move));
      t.Tree[ply].MoveCount = 1;
      ply++;
    }
    return ply;
  }

  static int32_t Search(int32_t thread, int32_t ply, int32_t depth, int32_t alpha = -InfiniteValue,
                        int32_t beta = InfiniteValue) {
    TThread& t = SearchThreads[thread];
    return AlphaBeta(thread, true, alpha, beta, depth, ply, t.Board, t.Tree, t.Sort, t.Pv, false, 0, false);
  }
  static int32_t Quiesce(int32_t thread, int32_t ply, int32_t alpha = -InfiniteValue, int32_t beta = InfiniteValue) {
    TThread& t = SearchThreads[thread];
    return QSearch(thread, true, alpha, beta, 0, ply, t.Board, t.Sort, t.Tree, t.Pv);
  }
  static TBoard& Board(int32_t thread = 1) { return SearchThreads[thread].Board; }

  int32_t savedThreadCount = 1;
};

// Mates are found at the shortest distance and scored from the root: a side mated at ply p
// scores p - 32700. The node searched is at ply 2, so mate in n scores 32700 - (2 + 2n - 1).
TEST_F(MainSearchTest, FindsMatesWithTheirDistanceFromTheRoot) {
  struct Case {
    const char* Fen;
    const char* Before;  // the parent's move that leads to the node
    int32_t Depth;
    int32_t Score;
    const char* Pv;
  };
  const Case cases[] = {
      {"7k/5ppp/8/8/8/8/8/R5K1 b - - 0 1", "h8g8", 3, 32700 - 3, "a1a8"},
      {"r5k1/8/8/8/8/8/5PPP/7K w - - 0 1", "h1g1", 3, 32700 - 3, "a8a1"},
      {"2r4k/5ppp/8/8/8/8/3R1PPP/3R2K1 b - - 0 1", "h8g8", 5, 32700 - 5, "d2d8 c8d8 d1d8"},
      {"3r2k1/3r1ppp/8/8/8/8/5PPP/2R4K w - - 0 1", "h1g1", 5, 32700 - 5, "d7d1 c1d1 d8d1"},
  };
  for (const Case& c : cases) {
    const int32_t ply = Setup(1, c.Fen, {c.Before});
    const TBoard before = Board();
    EXPECT_EQ(Search(1, ply, c.Depth), c.Score) << c.Fen;
    EXPECT_EQ(PvText(SearchThreads[1].Pv), c.Pv) << c.Fen;
    TBoard after = Board();
    after.Nodes = before.Nodes;
    after.TimeCheckCountdown = before.TimeCheckCountdown;
    EXPECT_TRUE(testkit::SameBoard(before, after)) << c.Fen;
    ResizeHashTables(16);
  }
}

// Terminal nodes: mate, stalemate and the fifty-move rule, which does not save a mated side.
TEST_F(MainSearchTest, MateStalemateAndTheFiftyMoveRule) {
  struct Case {
    const char* Fen;
    const char* Before;
    int32_t Expected;  // at ply 2
    bool InQSearch;    // the quiescence search gives the same value
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", 2 - 32700, true},
      // The clock reaches 100 with the mating move.
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80", "a1a8", 2 - 32700, true},
      {"7k/8/6K1/8/8/8/5Q2/8 w - - 0 1", "f2f7", 0, false},
      // Two queens up, but the clock has run out; in check with a way out it is a draw too.
      {"6k1/8/8/8/8/8/8/QQ4K1 w - - 99 80", "b1b2", 0, true},
      {"6k1/8/8/8/8/8/8/QQ4K1 w - - 99 80", "b1g6", 0, true},
  };
  for (const Case& c : cases) {
    const int32_t ply = Setup(1, c.Fen, {c.Before});
    EXPECT_EQ(Search(1, ply, 4), c.Expected) << c.Fen << " " << c.Before;
    if (c.InQSearch) {
      Setup(1, c.Fen, {c.Before});
      EXPECT_EQ(Quiesce(1, ply), c.Expected) << c.Fen << " " << c.Before;
    }
  }
  // Without the clock the same position is lost for the side to move.
  const int32_t ply = Setup(1, "6k1/8/8/8/8/8/8/QQ4K1 w - - 0 80", {"b1b2"});
  EXPECT_LT(Search(1, ply, 4), -1000);
}

// At the last ply neither search looks at moves or the table: the static evaluation, or 0 in
// check (even when mated).
TEST_F(MainSearchTest, TheLastPlyGivesTheEvaluationOrZeroInCheck) {
  for (const bool mated : {false, true}) {
    const char* before = mated ? "a1a8" : "a1a2";
    int32_t ply = Setup(1, "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", {before}, MaxPly - 1);
    ASSERT_EQ(ply, MaxPly);
    const int32_t expected = mated ? 0 : Evaluate(Board(), 1, -InfiniteValue, InfiniteValue);
    EXPECT_EQ(Search(1, ply, 10), expected) << before;
    EXPECT_EQ(Quiesce(1, ply), expected) << before;
    EXPECT_EQ(Board().Nodes, 2) << before;
    EXPECT_EQ(ProbeHash(Board().Key), -1) << before;
  }
}

// The game went Nf3 Nf6 Ng1 before the node, and black to move can repeat with Ng8: one
// earlier occurrence is a draw, found by the search itself, as long as the reversible plies
// (the smaller of the fifty-move count and the plies since a null move) reach back to it.
TEST_F(MainSearchTest, RepetitionWithinTheReversiblePliesIsADraw) {
  struct Case {
    const char* Fen;
    int32_t PliesFromNull;  // at the repeated position; -1 keeps the count the moves give
    bool Draw;
  };
  const Case cases[] = {
      {"6nk/8/8/8/8/8/8/1Q4NK w - - 10 40", -1, true},
      // The four plies of the repetition reach back exactly to ply -1.
      {"6nk/8/8/8/8/8/8/1Q4NK w - - 0 40", -1, true},
      {"6nk/8/8/8/8/8/8/1Q4NK w - - 10 40", 4, true},
      // A null move three plies back: the earlier position lies beyond it.
      {"6nk/8/8/8/8/8/8/1Q4NK w - - 10 40", 3, false},
  };
  for (const Case& c : cases) {
    const int32_t ply = Setup(1, c.Fen, {"g1f3", "g8f6", "f3g1"}, -1);
    ASSERT_EQ(ply, 2);
    if (c.PliesFromNull >= 0) Board().PliesFromNull = c.PliesFromNull - 1;
    const int32_t score = Search(1, ply, 5);
    if (c.Draw) {
      EXPECT_EQ(score, 0) << c.Fen;
      EXPECT_EQ(PvText(SearchThreads[1].Pv).substr(0, 4), "f6g8") << c.Fen;
    } else {
      EXPECT_LT(score, -500) << c.Fen;
    }

    // The quiescence search applies the same test at the repeated position itself.
    Setup(1, c.Fen, {"g1f3", "g8f6", "f3g1", "f6g8"}, -1);
    if (c.PliesFromNull >= 0) Board().PliesFromNull = c.PliesFromNull;
    const int32_t qscore = Quiesce(1, 3);
    if (c.Draw)
      EXPECT_EQ(qscore, 0) << c.Fen;
    else
      EXPECT_GT(qscore, 500) << c.Fen;
    ResizeHashTables(16);
  }
}

// Stand pat, a capture that wins material, a recapture, and captures that the exchange test
// or the beta bound leave unsearched (only the node itself is counted then).
TEST_F(MainSearchTest, QuiescenceStandsPatAndResolvesCaptures) {
  struct Case {
    const char* Fen;  // black to move; its king move leads to the node, white to move
    const char* Before;
    const char* Pv;        // "" when the node stands pat
    int64_t Nodes;
  };
  const Case cases[] = {
      // Pawns only: nothing to capture, no checks.
      {"5k2/pppp4/8/8/8/8/PPPP4/4K3 b - - 0 1", "f8e8", "", 1},
      // The hanging queen is taken; black has no reply.
      {"5k2/8/8/3q4/8/8/8/3RK3 b - - 0 1", "f8e8", "d1d5", 2},
      // Pawn takes knight, pawn takes back.
      {"5k2/7p/2p5/3n4/4P3/8/7P/4K3 b - - 0 1", "f8e8", "e4d5 c6d5", 3},
      // A knight that takes a defended pawn loses material: not searched.
      {"6k1/8/2p5/3p4/8/4N3/8/K7 b - - 0 1", "g8h8", "", 1},
  };
  for (const Case& c : cases) {
    const int32_t ply = Setup(1, c.Fen, {c.Before});
    TThread& t = SearchThreads[1];
    const int32_t expected = [&] {
      // The value of the position at the end of the line, from the node's side.
      TBoard b = Board();
      int sign = 1;
      std::string line = c.Pv;
      for (size_t pos = 0; pos < line.size(); pos += 5) {
        const int32_t move = FindMove(b, line.substr(pos, 4));
        TCheckInfo ci;
        FillCheckInfo(ci, b);
        TUndo undo;
        SaveUndo(b, undo);
        MakeMove(move, b, undo, GivesCheck(move, ci, b));
        sign = -sign;
      }
      return sign * Evaluate(b, 1, -InfiniteValue, InfiniteValue);
    }();
    EXPECT_EQ(Quiesce(1, ply), expected) << c.Fen;
    EXPECT_EQ(PvText(t.Pv), c.Pv) << c.Fen;
    EXPECT_EQ(Board().Nodes, c.Nodes) << c.Fen;
    ResizeHashTables(16);
  }

  // A stand pat at or above beta returns at once and stores nothing.
  const int32_t ply = Setup(1, "5k2/8/8/3q4/8/8/8/3RK3 b - - 0 1", {"f8e8"});
  const int32_t staticEval = Evaluate(Board(), 1, -InfiniteValue, InfiniteValue);
  EXPECT_EQ(Quiesce(1, ply, staticEval - 11, staticEval - 10), staticEval);
  EXPECT_EQ(Board().Nodes, 1);
  EXPECT_EQ(ProbeHash(Board().Key), -1);

  // Futility: with alpha 200 above the stand pat, taking a free pawn cannot get there; the
  // node fails low with the most the capture could have brought, and searches nothing.
  const int32_t ply2 = Setup(1, "7k/8/8/3p4/8/4N3/8/K7 b - - 0 1", {"h8g8"});
  const int32_t eval2 = Evaluate(Board(), 1, -InfiniteValue, InfiniteValue);
  EXPECT_EQ(Quiesce(1, ply2, eval2 + 200, eval2 + 201), eval2 + 50 + 100);
  EXPECT_EQ(Board().Nodes, 1);
}

constexpr const char* Middlegame = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
#ifdef CORVANE_SANITIZED
constexpr int32_t MiddlegameDepth = 8;
#else
constexpr int32_t MiddlegameDepth = 12;
#endif

// The same search on a fresh table gives the same score, line and node count every time and
// on every thread; the board comes back unchanged; every node, of either search, is counted
// and counts down the poll.
TEST_F(MainSearchTest, SameNodesOnEveryRunAndEveryThread) {
  const int32_t threads[3] = {1, 1, 2};
  int64_t nodes[3];
  int32_t scores[3];
  std::string pvs[3];
  for (int i = 0; i < 3; i++) {
    const int32_t thread = threads[i];
    ResizeHashTables(16);
    const int32_t ply = Setup(thread, Middlegame, {"a2a3"});
    const TBoard before = Board(thread);
    scores[i] = Search(thread, ply, MiddlegameDepth);
    nodes[i] = Board(thread).Nodes;
    pvs[i] = PvText(SearchThreads[thread].Pv);
    EXPECT_EQ(Board(thread).TimeCheckCountdown, before.TimeCheckCountdown - nodes[i]);
    TBoard after = Board(thread);
    after.Nodes = before.Nodes;
    after.TimeCheckCountdown = before.TimeCheckCountdown;
    EXPECT_TRUE(testkit::SameBoard(before, after));
  }
  EXPECT_GT(nodes[0], 1000);
  EXPECT_GE(SearchThreads[1].Pv[0], 2);
  for (int i = 1; i < 3; i++) {
    EXPECT_EQ(nodes[i], nodes[0]) << "run " << i;
    EXPECT_EQ(scores[i], scores[0]) << "run " << i;
    EXPECT_EQ(pvs[i], pvs[0]) << "run " << i;
  }
}

// A table entry ends a node that is not a PV node when it is deep enough and its bound
// proves the value outside the window; an exact value inside the window does not.
TEST_F(MainSearchTest, TableCutOffNeedsDepthABoundOutsideTheWindowAndANonPvNode) {
  struct Case {
    bool PvNode;
    int32_t Alpha, Beta;
    int32_t Bound, Value, Depth;
    bool Cut;
  };
  const Case cases[] = {
      {false, 99, 100, BoundLower, 150, 6, true},   {false, 99, 100, BoundLower, 150, 5, false},
      {false, 99, 100, BoundLower, 50, 6, false},   {false, 99, 100, BoundUpper, 50, 6, true},
      {false, 99, 100, BoundUpper, 150, 6, false},  {false, 99, 100, BoundExact, 150, 6, true},
      {false, 0, 200, BoundExact, 100, 6, false},   {false, 0, 200, BoundExact, 0, 6, true},
      {true, 99, 100, BoundLower, 150, 6, false},
  };
  for (const Case& c : cases) {
    ResizeHashTables(16);
    const int32_t ply = Setup(1, Middlegame, {"a2a3"});
    StoreHash(c.Value, c.Depth, Board().Key, c.Bound, 0, 0);
    TThread& t = SearchThreads[1];
    const int32_t v =
        AlphaBeta(1, c.PvNode, c.Alpha, c.Beta, 6, ply, t.Board, t.Tree, t.Sort, t.Pv, false, 0, false);
    const std::string what = "bound " + std::to_string(c.Bound) + " value " + std::to_string(c.Value) + " depth " +
                             std::to_string(c.Depth) + (c.PvNode ? " pv" : "");
    if (c.Cut) {
      EXPECT_EQ(v, c.Value) << what;
      EXPECT_EQ(t.Board.Nodes, 1) << what;
    } else {
      EXPECT_GT(t.Board.Nodes, 1) << what;
    }
  }
}

// Standard input replaced by an empty pipe, so that the time check finds no command waiting.
class MainSearchPollTest : public MainSearchTest {
 protected:
  void SetUp() override {
    MainSearchTest::SetUp();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    savedStdin = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);
    writer = fds[1];
  }
  void TearDown() override {
    close(writer);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    MainSearchTest::TearDown();
  }
  int savedStdin = -1;
  int writer = -1;
};

// With the time already up, thread 1 stops at its first check: the search returns 0 and
// stores nothing for the node; a helper with the same countdown never checks.
TEST_F(MainSearchPollTest, OnlyTheMainThreadPollsAndAStoppedSearchReturnsZero) {
  const int32_t depth = 6;
  int32_t ply = Setup(1, Middlegame, {"a2a3"});
  const int32_t reference = Search(1, ply, depth);
  const int64_t referenceNodes = Board(1).Nodes;

  Game.StartTime = MonotonicClockMs();
  Game.TimeLimit = 0;
  Game.PollInterval = 64;

  ResizeHashTables(16);
  ply = Setup(2, Middlegame, {"a2a3"});
  Board(2).TimeCheckCountdown = 1;
  EXPECT_EQ(Search(2, ply, depth), reference);
  EXPECT_FALSE(SearchThreads[2].Stop.load());
  EXPECT_EQ(Board(2).Nodes, referenceNodes);
  EXPECT_EQ(Board(2).TimeCheckCountdown, 1 - referenceNodes);

  ResizeHashTables(16);
  ply = Setup(1, Middlegame, {"a2a3"});
  Board(1).TimeCheckCountdown = 64;
  EXPECT_EQ(Search(1, ply, depth), 0);
  EXPECT_TRUE(SearchThreads[1].Stop.load());
  EXPECT_GE(Board(1).Nodes, 64);
  EXPECT_LT(Board(1).Nodes, referenceNodes);
  // Reset at the check; the few nodes entered after it (re-searches that return at once)
  // count down from there.
  EXPECT_LE(Board(1).TimeCheckCountdown, 64);
  EXPECT_GT(Board(1).TimeCheckCountdown, 32);
  EXPECT_EQ(ProbeHash(Board(1).Key), -1);
}

// The quiescence search sees the clock and the stop request as the main search does. Thread 1
// stops at the node where its countdown runs out, and every node above it returns at once: no
// node is entered after that one, and nothing is stored. A helper stopped from outside returns
// on entry.
TEST_F(MainSearchPollTest, AStoppedQuiescenceSearchReturnsAtOnceAndStoresNothing) {
  int32_t ply = Setup(1, Middlegame, {"a2a3"});
  const int32_t reference = Quiesce(1, ply);
  const int64_t referenceNodes = Board(1).Nodes;
  ASSERT_GT(referenceNodes, 20) << "the tree must be deep enough to stop inside it";

  Game.StartTime = MonotonicClockMs();
  Game.TimeLimit = 0;
  Game.PollInterval = 1 << 30;
  for (const int32_t countdown : {1, 2, int32_t(referenceNodes / 2), int32_t(referenceNodes - 1)}) {
    ResizeHashTables(16);
    ply = Setup(1, Middlegame, {"a2a3"});
    Board(1).TimeCheckCountdown = countdown;
    EXPECT_EQ(Quiesce(1, ply), 0) << countdown;
    EXPECT_TRUE(SearchThreads[1].Stop.load()) << countdown;
    EXPECT_EQ(Board(1).Nodes, countdown);
    EXPECT_EQ(ProbeHash(Board(1).Key), -1) << countdown;
  }

  // Unstopped, a countdown that runs out only polls: same value, same nodes.
  Game.TimeLimit = InfiniteTime;
  ResizeHashTables(16);
  ply = Setup(1, Middlegame, {"a2a3"});
  Board(1).TimeCheckCountdown = 3;
  EXPECT_EQ(Quiesce(1, ply), reference);
  EXPECT_FALSE(SearchThreads[1].Stop.load());
  EXPECT_EQ(Board(1).Nodes, referenceNodes);

  ResizeHashTables(16);
  ply = Setup(2, Middlegame, {"a2a3"});
  SearchThreads[2].Stop = true;
  EXPECT_EQ(Quiesce(2, ply), 0);
  EXPECT_EQ(Board(2).Nodes, 1);
  EXPECT_EQ(ProbeHash(Board(2).Key), -1);
}

}  // namespace
