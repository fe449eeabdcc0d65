// The search driver, the iterative deepening and the root search: mates found at their exact
// distance (against a brute-force mate solver), draws by repetition and the fifty-move rule,
// the positions without a move, the lines of an iteration, the time decisions between
// iterations, the helper schedule and result choice, repeatable node counts, and legal moves
// over many random positions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board_helpers.h"
#include "search/driver.h"
#include "search/history.h"
#include "search/root.h"
#include "search/records.h"
#include "stdio_helpers.h"
#include "uci/program.h"
#include "uci/timecontrol.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Oracles and plumbing

bool OpponentIsMatedWithin(TBoard& board, int32_t moves);

// Whether the side to move mates within moves of its own moves, by trying every line.
bool MatesWithin(TBoard& board, int32_t moves) {
  if (moves <= 0) return false;
  TMoveList list;
  const int32_t count = GenerateLegalMoves(0, board, list);
  TCheckInfo info;
  FillCheckInfo(info, board);
  TUndo undo;
  SaveUndo(board, undo);
  for (int32_t i = 0; i < count; i++) {
    MakeMove(list[i].Move, board, undo, GivesCheck(list[i].Move, info, board));
    const bool mates = OpponentIsMatedWithin(board, moves - 1);
    UnmakeMove(list[i].Move, board, undo);
    if (mates) return true;
  }
  return false;
}

// Whether the side to move, every reply tried, is mated now or within moves more moves of the
// other side.
bool OpponentIsMatedWithin(TBoard& board, int32_t moves) {
  TMoveList list;
  const int32_t count = GenerateLegalMoves(0, board, list);
  if (count == 0) return board.Checkers != 0;
  if (moves == 0) return false;
  TCheckInfo info;
  FillCheckInfo(info, board);
  TUndo undo;
  SaveUndo(board, undo);
  for (int32_t i = 0; i < count; i++) {
    MakeMove(list[i].Move, board, undo, GivesCheck(list[i].Move, info, board));
    const bool mated = MatesWithin(board, moves);
    UnmakeMove(list[i].Move, board, undo);
    if (!mated) return false;
  }
  return true;
}

std::vector<int32_t> LegalMoves(const TBoard& board) {
  TMoveList list;
  const int32_t count = GenerateLegalMoves(0, board, list);
  std::vector<int32_t> moves;
  for (int32_t i = 0; i < count; i++) moves.push_back(list[i].Move);
  return moves;
}

bool IsLegal(const TBoard& board, int32_t move) {
  for (int32_t m : LegalMoves(board))
    if (m == move) return true;
  return false;
}

using testkit::CaptureLines;
using testkit::Joined;

// A fresh game of one thread with a small table; standard input is an open, empty pipe, so
// the checks during a search find no line and never the end of input.
class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(input.Open());
    savedHash = Game.HashSizeMb;
    savedThreads = Game.ThreadCount;
    savedPonder = Game.PonderOption;
    Game.HashSizeMb = 16;
    Game.ThreadCount = 1;
    Game.PonderOption = false;
    NewGame();
  }
  void TearDown() override {
    Game.HashSizeMb = savedHash;
    Game.ThreadCount = savedThreads;
    Game.PonderOption = savedPonder;
    SearchThreads[1].Stop = false;
  }

  static TThread& Main() { return SearchThreads[1]; }
  static TBoard& Board() { return SearchThreads[1].Board; }

  static void SetPosition(const std::string& fen) { ASSERT_TRUE(SetFen(fen, Board())) << fen; }

  // The set-up of a search as the driver does it, with no time limit; the clock counts from
  // startAgo milliseconds ago, so that reports can be made to appear.
  static void PrepareSearch(uint32_t startAgo = 0) {
    PrepareSearchToDepth();
    Game.StartTime -= startAgo;
  }

  // Iterative deepening of thread 1 to a fixed depth; returns its lines.
  static std::vector<std::string> SearchToDepth(int32_t depth, uint32_t startAgo = 0) {
    PrepareSearch(startAgo);
    return CaptureLines([&] { IterativeDeepeningTo(1, depth); });
  }

  // A whole "go" through the driver; returns its lines.
  static std::vector<std::string> Go(const std::string& line) {
    AllocateTime(line, Board().SideToMove);
    return CaptureLines([] { Think(); });
  }

  testkit::TStdinPipe input;
  int32_t savedHash = 128, savedThreads = 1;
  bool savedPonder = false;
};

// ---------------------------------------------------------------------------------------------
// Results of a search to a fixed depth

struct MateCase {
  const char* name;
  const char* fen;
  int32_t moves;  // the side to move mates in this many moves; negative: it is mated
};
void PrintTo(const MateCase& c, std::ostream* os) { *os << c.name; }

const MateCase MateCases[] = {
    {"BackRankMateInOne", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1},
    {"SacrificeMateInTwo", "kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2},
    {"KnightMateInTwo", "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2},
    {"RookEndingMateInThree", "2k5/8/8/2K5/8/8/8/6R1 w - - 0 1", 3},
    {"MatedInOne", "k7/8/1K6/8/8/8/8/6R1 b - - 0 1", -1},
};

class MateTest : public SearchTest, public testing::WithParamInterface<MateCase> {};

TEST_P(MateTest, FoundAtItsExactDistance) {
  const MateCase& c = GetParam();
  SetPosition(c.fen);
  const int32_t n = c.moves > 0 ? c.moves : -c.moves;
  // The solver confirms the distance: no shorter mate exists.
  if (c.moves > 0) {
    ASSERT_TRUE(MatesWithin(Board(), n));
    ASSERT_FALSE(MatesWithin(Board(), n - 1));
  }
  SearchToDepth(2 * n + 4);
  // The side that mates at ply p scores 32700 - p; the root is ply 1.
  const int32_t expected = c.moves > 0 ? MateValue - 2 * n : 2 * n + 1 - MateValue;
  EXPECT_EQ(Main().BestScore, expected);
  const int32_t best = Main().BestMove;
  ASSERT_TRUE(IsLegal(Board(), best)) << MoveToText(best);
  if (c.moves > 0) {
    TCheckInfo info;
    FillCheckInfo(info, Board());
    TUndo undo;
    SaveUndo(Board(), undo);
    MakeMove(best, Board(), undo, GivesCheck(best, info, Board()));
    EXPECT_TRUE(OpponentIsMatedWithin(Board(), n - 1)) << MoveToText(best) << " does not mate in " << n;
    UnmakeMove(best, Board(), undo);
  }
  // The reported text of that score.
  const std::string text = c.moves > 0 ? "mate " + std::to_string(n) : "mate -" + std::to_string(n);
  const std::vector<std::string> lines = SearchToDepth(2 * n + 4, 1000);
  bool reported = false;
  for (const std::string& line : lines)
    if (line.find(" score " + text + " ") != std::string::npos) reported = true;
  EXPECT_TRUE(reported) << Joined(lines);
}

INSTANTIATE_TEST_SUITE_P(Mates, MateTest, testing::ValuesIn(MateCases),
                         [](const testing::TestParamInfo<MateCase>& p) { return std::string(p.param.name); });

TEST_F(SearchTest, FiftyMoveRuleAndRepetitionScoreZero) {
  struct Case {
    const char* fen;
    bool draw;
    int32_t move;  // expected best move, or 0 for any
  };
  const Case cases[] = {
      // Every move of the queen side is quiet and the hundredth half-move: a draw.
      {"7k/8/8/8/8/8/8/K5Q1 w - - 99 150", true, 0},
      // A capture starts the count again: taking the knight wins.
      {"7k/8/8/8/3n4/8/8/K5Q1 w - - 99 150", false, 6 | (27 << 6) | CaptureFlag},
      {"7k/8/8/8/8/8/8/K5Q1 w - - 0 150", false, 0},
      // Two black queens mate at once; checking for ever on e8 and h5 is all that is left.
      {"6k1/6p1/8/8/8/8/qq4PP/4Q2K w - - 0 1", true, 4 | (60 << 6)},
  };
  for (const Case& c : cases) {
    NewGame();
    SetPosition(c.fen);
    SearchToDepth(10);
    if (c.draw)
      EXPECT_EQ(Main().BestScore, 0) << c.fen;
    else
      EXPECT_GT(Main().BestScore, 500) << c.fen;
    if (c.move != 0) {
      EXPECT_EQ(MoveToText(Main().BestMove), MoveToText(c.move)) << c.fen;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// No legal move at the root

TEST_F(SearchTest, NoLegalMoveWritesTheDepth127LineAndNoBestmove) {
  struct Case {
    const char* fen;
    const char* line;
  };
  const Case cases[] = {
      {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1", "info depth 127 score -32700"},  // checkmate
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 127 score 0"},             // stalemate
  };
  for (const Case& c : cases) {
    for (bool ponder : {false, true}) {
      Game.PonderOption = ponder;
      SetPosition(c.fen);
      const std::vector<std::string> lines = Go("go movetime 100");
      ASSERT_EQ(lines.size(), 1u) << Joined(lines);
      EXPECT_EQ(lines[0], c.line);
      EXPECT_EQ(Main().CompletedDepth, 127);
      EXPECT_EQ(Main().BestMove, 0);
      EXPECT_EQ(Main().RootMoves[0].Move, 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The lines of an iteration

TEST_F(SearchTest, IterationLinesDependOnTheAgeOfTheSearch) {
  // Few root moves keep the lines short: king and rook against king and pawn.
  const char* fen = "8/8/3k4/8/3p4/8/3K4/R7 w - - 0 1";
  const std::regex full(R"(info depth (\d+) score (cp -?\d+|mate -?\d+) time \d+ nodes \d+ nps \d+ pv  [a-h][1-8][a-h][1-8].*)");
  const std::regex iteration(R"(info depth (\d+) time \d+ nodes \d+ nps \d+)");
  const std::regex currmove(R"(info currmovenumber (\d+) info currmove ([a-h][1-8][a-h][1-8][nbrq]?))");

  // A young search writes nothing at all.
  SetPosition(fen);
  EXPECT_TRUE(SearchToDepth(3).empty());

  for (uint32_t age : {1000u, 3000u}) {
    NewGame();
    SetPosition(fen);
    const std::vector<std::string> lines = SearchToDepth(3, age);
    const int32_t rootCount = Main().RootMoveCount;
    // Walk the lines: each iteration opens with its depth line, names each root move in turn
    // when the search is older than two seconds, reports every new best move and closes with
    // its iteration line.
    size_t i = 0;
    for (int32_t depth = 1; depth <= 3; depth++) {
      ASSERT_LT(i, lines.size()) << Joined(lines);
      ASSERT_EQ(lines[i++], "info depth " + std::to_string(depth)) << Joined(lines);
      int32_t next = 1, fullLines = 0;
      std::smatch m;
      for (; i < lines.size(); i++) {
        if (std::regex_match(lines[i], m, currmove)) {
          EXPECT_GT(age, 2000u) << lines[i];
          EXPECT_EQ(std::stoi(m[1]), next) << Joined(lines);
          next++;
        } else if (std::regex_match(lines[i], m, full)) {
          EXPECT_EQ(std::stoi(m[1]), depth) << lines[i];
          fullLines++;
        } else {
          break;
        }
      }
      if (age > 2000) {
        EXPECT_EQ(next - 1, rootCount) << "depth " << depth << "\n" << Joined(lines);
      }
      EXPECT_GE(fullLines, 1) << Joined(lines);
      ASSERT_LT(i, lines.size()) << Joined(lines);
      ASSERT_TRUE(std::regex_match(lines[i], m, iteration)) << lines[i];
      EXPECT_EQ(std::stoi(m[1]), depth);
      i++;
    }
    EXPECT_EQ(i, lines.size()) << Joined(lines);
  }
}

// The first root move of the next iteration is the best of the last, the others keep their
// order, and the currmove lines name the root list in that order.
TEST_F(SearchTest, BestMoveLeadsTheNextIteration) {
  SetPosition("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
  PrepareSearch();
  std::vector<int32_t> before;
  for (int32_t i = 0; i < Main().RootMoveCount; i++) before.push_back(Main().RootMoves[i].Move);
  const std::vector<std::string> lines = SearchToDepth(2, 3000);
  const int32_t best = Main().BestMove;
  ASSERT_EQ(MoveToText(best), "d1d8");
  ASSERT_NE(before[0], best) << "the mate must not be generated first for this test";
  std::vector<int32_t> expected = {best};
  for (int32_t m : before)
    if (m != best) expected.push_back(m);
  std::vector<int32_t> after;
  for (int32_t i = 0; i < Main().RootMoveCount; i++) after.push_back(Main().RootMoves[i].Move);
  EXPECT_EQ(after, expected);
  size_t depth2 = 0;
  while (depth2 < lines.size() && lines[depth2] != "info depth 2") depth2++;
  ASSERT_LT(depth2 + 1, lines.size()) << Joined(lines);
  EXPECT_EQ(lines[depth2 + 1], "info currmovenumber 1 info currmove d1d8");
}

// One root search in a window that the position's score lies outside of.
TEST_F(SearchTest, RootSearchOutsideItsWindow) {
  // Fail low: no move reaches alpha; the first move still becomes the thread's result.
  SetPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  PrepareSearch(1000);
  int32_t bestMove = -1;
  std::vector<std::string> lines = CaptureLines([&] {
    Main().BestMoveChanges = 0;
    const int32_t v = RootSearch(1, 5000, 5001, 3, Board(), Main().Tree, Main().Sort, Main().RootMoves,
                                 Main().RootMoveCount, Main().Pv, bestMove);
    EXPECT_LE(v, 5000);
    EXPECT_GT(v, -5000);
  });
  EXPECT_EQ(bestMove, 0);
  EXPECT_EQ(Main().BestMove, Main().RootMoves[0].Move);
  EXPECT_EQ(Main().CompletedDepth, 3);
  EXPECT_EQ(Main().BestMoveChanges, 0);
  EXPECT_EQ(Main().Pv[0], 0);
  EXPECT_EQ(Main().LastPv[0], 1);
  EXPECT_EQ(uint16_t(Main().LastPv[1]), Main().RootMoves[0].Move);
  EXPECT_EQ(lines, std::vector<std::string>{"info depth 3"});

  // Fail high: the first move ends the loop without a full line, and as a quiet move it
  // becomes the killer and earns the bonus of one ply deeper, the score being far above beta.
  NewGame();
  SetPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  PrepareSearch(1000);
  const int32_t first = Main().RootMoves[0].Move;
  ASSERT_EQ(first & 0xF000, 0) << "the first generated move must be quiet for this test";
  lines = CaptureLines([&] {
    Main().BestMoveChanges = 0;
    const int32_t v = RootSearch(1, -5001, -5000, 3, Board(), Main().Tree, Main().Sort, Main().RootMoves,
                                 Main().RootMoveCount, Main().Pv, bestMove);
    EXPECT_GE(v, -5000);
  });
  EXPECT_EQ(bestMove, first);
  EXPECT_EQ(Main().BestMove, first);
  EXPECT_EQ(Main().BestMoveChanges, 1);
  EXPECT_GE(Main().Pv[0], 1);
  EXPECT_EQ(uint16_t(Main().Pv[1]), first);
  EXPECT_EQ(lines, std::vector<std::string>{"info depth 3"});
  EXPECT_EQ(Main().Sort.Killers[1][0], first);
  const int32_t piece = Board().Squares[MoveFrom(first)];
  EXPECT_EQ(Main().Sort.History[piece + 6][MoveTo(first)], 32 * StatBonus(4));
}

// ---------------------------------------------------------------------------------------------
// Time decisions between iterations

TEST_F(SearchTest, EightTenthsOfTheLimitEndTheDeepening) {
  // The rook takes the queen at every depth: the best move never changes after depth 1.
  const char* fen = "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1";
  struct Case {
    uint32_t age;  // milliseconds the search has run when it starts its first iteration
    int32_t depth;
    uint32_t limit;
  };
  const Case cases[] = {
      // Depth 1 always counts as a change: the middle limit 1500 is kept until 1200 ms.
      {1300, 1, 1500},
      // A stable depth 2 falls back to the base limit 1000, whose eight tenths are past.
      {900, 2, 1000},
      // Below 800 ms every depth is searched.
      {300, 5, 1000},
  };
  for (const Case& c : cases) {
    NewGame();
    SetPosition(fen);
    PrepareSearch(c.age);
    Game.BaseTime = 1000;
    Game.TimeLimit = 1000;
    Game.MidTime = 1500;
    Game.MaxTime = 2000;
    CaptureLines([] { IterativeDeepeningTo(1, 5); });
    EXPECT_EQ(Main().CompletedDepth, c.depth) << c.age;
    EXPECT_EQ(Game.TimeLimit, c.limit) << c.age;
    EXPECT_EQ(MoveToText(Main().BestMove), "d1d5");
  }
  // When the limit is the largest allowed, as for a fixed move time, the rule never applies.
  NewGame();
  SetPosition(fen);
  PrepareSearch(1900);
  Game.TimeLimit = Game.BaseTime = Game.MidTime = Game.MaxTime = 2000;
  CaptureLines([] { IterativeDeepeningTo(1, 5); });
  EXPECT_EQ(Main().CompletedDepth, 5);
}

// In queen endings a single quiescence tree of checks and evasions can run to millions of
// nodes (to hundreds of millions later in such a game). From a new game, node 1,100,000 of this
// search lies inside one of some 300,000 nodes: a time check that falls due there ends the
// search at once, not when that tree is done, and the result is that of the moves searched
// before it.
TEST_F(SearchTest, ATimeCheckInsideALongQuiescenceTreeEndsTheSearchAtOnce) {
  SetPosition("6K1/6P1/5k2/8/3Q4/7q/8/8 b - - 14 77");
  PrepareSearch();
  constexpr int64_t due = 1100000;
  Game.TimeLimit = Game.MaxTime = Game.MidTime = Game.BaseTime = 0;
  Board().TimeCheckCountdown = int32_t(due);
  CaptureLines([] { IterativeDeepeningTo(1, MaxSearchDepth); });
  EXPECT_TRUE(Main().Stop.load());
  // A few root re-searches may still enter a node, each returning at once.
  EXPECT_GE(Board().Nodes, due);
  EXPECT_LE(Board().Nodes, due + 8);
  // Stopped in the first root move of the next iteration: the result is the last finished one.
  const int32_t depth = Main().CompletedDepth, best = Main().BestMove, score = Main().BestScore;
  NewGame();
  SetPosition("6K1/6P1/5k2/8/3Q4/7q/8/8 b - - 14 77");
  SearchToDepth(depth);
  EXPECT_EQ(MoveToText(best), MoveToText(Main().BestMove));
  EXPECT_EQ(score, Main().BestScore);
}

// ---------------------------------------------------------------------------------------------
// Helpers: schedule and choice of the result

TEST(HelperSchedule, DepthsSearchedByThread) {
  struct Case {
    int32_t thread;
    std::vector<int32_t> depths;  // searched depths among 1..16
  };
  const Case cases[] = {
      {2, {2, 4, 6, 8, 10, 12, 14, 16}},
      {3, {2, 3, 6, 7, 10, 11, 14, 15}},
      {4, {1, 2, 5, 6, 9, 10, 13, 14}},
      {13, {4, 5, 6, 7, 12, 13, 14, 15}},
      {21, {1, 3, 5, 7, 9, 11, 13, 15}},
      {22, {2, 4, 6, 8, 10, 12, 14, 16}},
      {62, {2, 4, 6, 8, 10, 12, 14, 16}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> searched;
    for (int32_t d = 1; d <= 16; d++)
      if (!HelperSkipsDepth(c.thread, d)) searched.push_back(d);
    EXPECT_EQ(searched, c.depths) << "thread " << c.thread;
  }
}

TEST(ResultChoice, GreatestDepthThenScoreThenLowerThread) {
  struct Case {
    int32_t depth[4], score[4];
    int32_t chosen;
  };
  const Case cases[] = {
      {{10, 10, 10, 10}, {5, 5, 5, 5}, 1},
      {{10, 11, 9, 11}, {50, -20, 90, -20}, 2},
      {{10, 10, 10, 10}, {5, 7, 9, 9}, 3},
      {{10, 12, 12, 11}, {5, 3, 4, 99}, 3},
      {{127, 0, 0, 0}, {0, 0, 0, 0}, 1},
      {{0, 0, 0, 1}, {NoValue, NoValue, NoValue, NoValue}, 4},
  };
  int32_t savedDepth[5], savedScore[5];
  for (int t = 1; t <= 4; t++) {
    savedDepth[t] = SearchThreads[t].CompletedDepth;
    savedScore[t] = SearchThreads[t].BestScore;
  }
  for (const Case& c : cases) {
    for (int t = 1; t <= 4; t++) {
      SearchThreads[t].CompletedDepth = c.depth[t - 1];
      SearchThreads[t].BestScore = c.score[t - 1];
    }
    EXPECT_EQ(ChooseResultThread(4), c.chosen);
    EXPECT_EQ(ChooseResultThread(1), 1);
  }
  for (int t = 1; t <= 4; t++) {
    SearchThreads[t].CompletedDepth = savedDepth[t];
    SearchThreads[t].BestScore = savedScore[t];
  }
}

// ---------------------------------------------------------------------------------------------
// Whole searches through the driver

// The same search from a new game visits the same nodes and ends with the same result.
TEST_F(SearchTest, SearchesAreRepeatable) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
  };
  for (const char* fen : fens) {
    int64_t nodes[2];
    int32_t move[2], score[2];
    for (int run = 0; run < 2; run++) {
      NewGame();
      SetPosition(fen);
      SearchToDepth(7);
      nodes[run] = Board().Nodes;
      move[run] = Main().BestMove;
      score[run] = Main().BestScore;
    }
    EXPECT_EQ(nodes[0], nodes[1]) << fen;
    EXPECT_EQ(move[0], move[1]) << fen;
    EXPECT_EQ(score[0], score[1]) << fen;
    EXPECT_GT(nodes[0], 1000) << fen;
  }
}

// Over random positions from random games every search through the driver ends with one
// legal "bestmove" (and a legal ponder reply when asked for), or with the no-move line, and
// leaves the position as it found it.
TEST_F(SearchTest, BestMoveIsLegalInRandomPositions) {
  uint32_t seed = 20240611;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const std::regex bestmove(R"(bestmove ([a-h][1-8][a-h][1-8][nbrq]?)( ponder ([a-h][1-8][a-h][1-8][nbrq]?))?)");
  int searched = 0, withPonder = 0;
  for (int game = 0; game < 80; game++) {
    SetPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const uint32_t plies = next(120);
    for (uint32_t p = 0; p < plies; p++) {
      const std::vector<int32_t> moves = LegalMoves(Board());
      if (moves.empty()) break;
      const int32_t move = moves[next(uint32_t(moves.size()))];
      TCheckInfo info;
      FillCheckInfo(info, Board());
      TUndo undo;
      SaveUndo(Board(), undo);
      MakeMove(move, Board(), undo, GivesCheck(move, info, Board()));
    }
    const std::string fen = testkit::BoardToFen(Board());
    const uint64_t key = Board().Key;
    const std::vector<int32_t> legal = LegalMoves(Board());
    Game.PonderOption = game % 2 == 1;
    const std::vector<std::string> lines = Go("go movetime 10");
    searched++;
    EXPECT_EQ(testkit::BoardToFen(Board()), fen);
    EXPECT_EQ(Board().Key, key) << fen;
    ASSERT_FALSE(lines.empty()) << fen;
    if (legal.empty()) {
      EXPECT_EQ(lines.size(), 1u) << fen << "\n" << Joined(lines);
      EXPECT_EQ(lines.back().rfind("info depth 127 score ", 0), 0u) << fen;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines.back(), m, bestmove)) << fen << "\n" << Joined(lines);
    const int32_t best = Main().BestMove;
    EXPECT_TRUE(IsLegal(Board(), best)) << fen << " " << MoveToText(best);
    EXPECT_EQ(m[1].str(), MoveToText(best)) << fen;
    for (size_t i = 0; i + 1 < lines.size(); i++) EXPECT_EQ(lines[i].rfind("bestmove", 0), std::string::npos);
    if (m[2].matched) {
      EXPECT_TRUE(Game.PonderOption) << fen;
      withPonder++;
      TCheckInfo info;
      FillCheckInfo(info, Board());
      TUndo undo;
      SaveUndo(Board(), undo);
      MakeMove(best, Board(), undo, GivesCheck(best, info, Board()));
      bool found = false;
      for (int32_t reply : LegalMoves(Board()))
        if (MoveToText(reply) == m[3].str()) found = true;
      UnmakeMove(best, Board(), undo);
      EXPECT_TRUE(found) << fen << " " << lines.back();
    }
  }
  EXPECT_EQ(searched, 80);
  // Half of the searches asked for a reply; a search of 10 ms nearly always has one stored.
  EXPECT_GT(withPonder, 10);
}

}  // namespace
