// Searches seen from outside: mates, the positions without a move, the time a search takes
// under each kind of limit, "stop", "ponderhit" and "quit" during a search, the ponder reply,
// and node counts that repeat from run to run and agree between the two builds.
#include <chrono>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::regex BestmoveLine(R"(bestmove ([a-h][1-8][a-h][1-8][nbrq]?)( ponder ([a-h][1-8][a-h][1-8][nbrq]?))?)");

// A fresh engine of one build, past its version line.
class Search : public ::testing::TestWithParam<EngineBuild> {
 protected:
  void SetUp() override { ASSERT_TRUE(StartAndSync(engine, GetParam())); }

  void Send(const std::string& line) { ASSERT_TRUE(engine.Send(line)) << engine.Transcript(); }

  // Every line up to and including "bestmove"; matched is false when none came in time.
  LinesResult UntilBestmove(int timeoutMs) { return ReadLinesUntil(engine, IsBestmove, timeoutMs); }

  // "bestmove" must not come within ms; the lines read meanwhile are returned.
  std::vector<std::string> NoBestmoveWithin(int ms) {
    LinesResult r = UntilBestmove(ms);
    EXPECT_FALSE(r.matched) << "answered before it was asked to:\n" << Joined(r.lines);
    return r.lines;
  }

  Engine engine;
};

// ---------------------------------------------------------------------------------------------
// Mates and positions without a move

struct MateCase {
  const char* name;
  const char* fen;
  int moves;
  const char* move;  // the only first move that mates that fast
};

const MateCase MateCases[] = {
    {"InOne", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1, "d1d8"},
    {"InTwo", "kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2, "a1a6"},
    {"InThree", "2k5/8/8/2K5/8/8/8/6R1 w - - 0 1", 3, "c5c6"},
};

// A found mate leaves nothing to deepen: an infinite search without the Ponder option ends by
// itself after its last depth, and every score it reports is that mate.
TEST_P(Search, MatesAreFoundAndTheInfiniteSearchEndsByItself) {
  for (const MateCase& c : MateCases) {
    Send(std::string("position fen ") + c.fen);
    Send("go infinite");
    LinesResult r = UntilBestmove(ScaledMs(10000));
    ASSERT_TRUE(r.matched) << c.name << "\n" << Joined(r.lines) << engine.Transcript();
    EXPECT_EQ(r.lines.back(), std::string("bestmove ") + c.move) << c.name;
    // The reports of the first quarter second are suppressed; the last score reported, if
    // any, is the mate.
    std::string last;
    for (const std::string& line : r.lines)
      if (line.find(" score ") != std::string::npos) last = line;
    if (!last.empty()) {
      EXPECT_NE(last.find(" score mate " + std::to_string(c.moves) + " "), std::string::npos) << c.name << ": " << last;
    }
  }
  EXPECT_TRUE(ExpectSilence(engine));
}

TEST_P(Search, NoLegalMoveGetsOneLineAndNoBestmove) {
  struct Case {
    const char* fen;
    const char* line;
  };
  const Case cases[] = {
      {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1", "info depth 127 score -32700"},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 127 score 0"},
  };
  for (const Case& c : cases) {
    for (const char* go : {"go movetime 200", "go infinite", "go wtime 1000 btime 1000"}) {
      Send(std::string("position fen ") + c.fen);
      Send(go);
      EXPECT_TRUE(ExpectLine(engine, c.line)) << go;
      // Nothing more: the next reply is the one to "isready".
      EXPECT_TRUE(ExpectSilence(engine)) << go;
    }
  }
}

// With the Ponder option on, an analysis that has run out of depths (or never had a move)
// waits for the interface; lines that come meanwhile are not commands.
TEST_P(Search, WithPonderOnAFinishedAnalysisWaitsForTheInterface) {
  Send("setoption name Ponder value true");
  struct Case {
    const char* fen;
    const char* go;
    const char* release;
    const char* answer;  // the line that follows the release, or "" for none
  };
  const Case cases[] = {
      {MateCases[0].fen, "go infinite", "stop", "bestmove d1d8"},
      {MateCases[0].fen, "go ponder wtime 60000 btime 60000", "ponderhit", "bestmove d1d8"},
      {MateCases[1].fen, "go infinite", "quit", "bestmove a1a6"},
      {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1", "go infinite", "stop", ""},
  };
  for (const Case& c : cases) {
    Send(std::string("position fen ") + c.fen);
    Send(c.go);
    // Long enough for the last depth to be finished.
    NoBestmoveWithin(ScaledMs(400));
    // The wait drops what is not a release.
    Send("isready");
    EXPECT_TRUE(ExpectNoLineWithin(engine, 200)) << c.go;
    Send(c.release);
    if (*c.answer) {
      LinesResult r = UntilBestmove(ScaledMs(2000));
      ASSERT_TRUE(r.matched) << c.go << "\n" << Joined(r.lines);
      EXPECT_EQ(r.lines.back().rfind(c.answer, 0), 0u) << r.lines.back();
    }
    // "quit" ended only the wait: the program reads on.
    EXPECT_TRUE(ExpectSilence(engine)) << c.go;
  }
  Send("quit");
  EXPECT_TRUE(ExpectExit(engine, 0));
}

// ---------------------------------------------------------------------------------------------
// Time

TEST_P(Search, MovetimeIsSpentAndNotExceeded) {
  Send("position startpos");
  const Clock::time_point start = Clock::now();
  Send("go movetime 500");
  LinesResult r = UntilBestmove(ScaledMs(3000));
  const int elapsed = MsSince(start);
  ASSERT_TRUE(r.matched) << Joined(r.lines);
  EXPECT_TRUE(std::regex_match(r.lines.back(), BestmoveLine)) << r.lines.back();
  // A fixed time is no clock: it is used whole, as the limit never moves.
  EXPECT_GE(elapsed, 495);
  EXPECT_LE(elapsed, 500 + ScaledMs(400));
}

// Each case: the clock of the side to move, what the allocation gives it, and the window
// in which the answer must come. No answer may come after the clock has run out.
TEST_P(Search, ClockTimeIsSharedSanely) {
  struct Case {
    const char* position;
    const char* go;
    int least;  // the search cannot have ended earlier
    int most;   // its largest limit
    int clock;
  };
  const Case cases[] = {
      {"position startpos", "go wtime 3000 btime 3000", 100, 100, 3000},
      {"position startpos", "go wtime 3000 btime 3000 winc 500 binc 500", 400, 400, 3000},
      {"position startpos", "go wtime 5000 btime 5000 movestogo 9", 500, 500, 5000},
      // Limit 800, largest 1600: a stable iteration may end it after 640 ms.
      {"position startpos", "go wtime 24000 btime 24000", 640, 1600, 24000},
      // Black reads its own clock: white's would give 7500 ms.
      {"position startpos moves e2e4", "go wtime 100000 btime 3000 winc 5000", 100, 100, 3000},
      {"position startpos", "go wtime 300 btime 300", 10, 10, 300},
  };
  for (const Case& c : cases) {
    Send(c.position);
    const Clock::time_point start = Clock::now();
    Send(c.go);
    LinesResult r = UntilBestmove(ScaledMs(c.most + 3000));
    const int elapsed = MsSince(start);
    ASSERT_TRUE(r.matched) << c.go << "\n" << Joined(r.lines);
    EXPECT_GE(elapsed, c.least - 5) << c.go;
    EXPECT_LE(elapsed, c.most + ScaledMs(300)) << c.go;
    EXPECT_LT(elapsed, c.clock) << c.go;
  }
}

// ---------------------------------------------------------------------------------------------
// Commands during a search

TEST_P(Search, InfiniteSearchAnswersOnlyAfterStop) {
  Send("position startpos");
  Send("go infinite");
  std::vector<std::string> lines = NoBestmoveWithin(ScaledMs(800));
  EXPECT_FALSE(lines.empty()) << "an infinite search reports its progress";
  const auto sent = std::chrono::steady_clock::now();
  Send("stop");
  // The search looks at its input every 10,000 nodes: the answer is prompt. (At the
  // 1,000,000 nodes an infinite search once waited between checks, "stop" took up to a second.)
  LinesResult r = UntilBestmove(ScaledMs(3000));
  ASSERT_TRUE(r.matched) << Joined(r.lines);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_LT(ms, ScaledMs(150));
  EXPECT_TRUE(std::regex_match(r.lines.back(), BestmoveLine)) << r.lines.back();
  EXPECT_TRUE(ExpectSilence(engine));
}

TEST_P(Search, PonderSearchEndsOnPonderhitOrStop) {
  Send("setoption name Ponder value true");
  for (const char* release : {"ponderhit", "stop"}) {
    Send("position startpos moves e2e4");
    // A ponder search checks its input every 10,000 nodes.
    Send("go ponder wtime 3000 btime 3000");
    NoBestmoveWithin(500);
    Send(release);
    LinesResult r = UntilBestmove(ScaledMs(1000));
    ASSERT_TRUE(r.matched) << release << "\n" << Joined(r.lines);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.lines.back(), m, BestmoveLine)) << r.lines.back();
    EXPECT_TRUE(m[2].matched) << "with the Ponder option on a reply is known: " << r.lines.back();
    EXPECT_TRUE(ExpectSilence(engine)) << release;
  }
}

// "quit" read during a search ends the search, not the program.
TEST_P(Search, QuitDuringASearchEndsTheSearchOnly) {
  Send("position startpos");
  Send("go movetime 5000");
  NoBestmoveWithin(ScaledMs(300));
  Send("quit");
  // Well before the five seconds are up.
  LinesResult r = UntilBestmove(ScaledMs(2000));
  ASSERT_TRUE(r.matched) << Joined(r.lines);
  EXPECT_TRUE(ExpectSilence(engine));
  Send("quit");
  EXPECT_TRUE(ExpectExit(engine, 0));
}

TEST_P(Search, PonderReplyOnlyWithTheOption) {
  for (bool ponder : {false, true}) {
    Send(std::string("setoption name Ponder value ") + (ponder ? "true" : "false"));
    Send("position startpos");
    Send("go movetime 300");
    LinesResult r = UntilBestmove(ScaledMs(3000));
    ASSERT_TRUE(r.matched) << Joined(r.lines);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.lines.back(), m, BestmoveLine)) << r.lines.back();
    EXPECT_EQ(m[2].matched, ponder) << r.lines.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, Search, ::testing::ValuesIn(EngineBuilds), BuildName);

// ---------------------------------------------------------------------------------------------
// Repeatable node counts

// Nodes at the end of each iteration reported after the first quarter second, by depth.
std::map<int, long long> IterationNodes(const EngineBuild& build, const std::string& position, int ms) {
  Engine engine;
  std::map<int, long long> nodes;
  EXPECT_TRUE(StartAndSync(engine, build));
  const std::regex iteration(R"(info depth (\d+) time \d+ nodes (\d+) nps \d+)");
  for (int run = 0; run < 2; run++) {
    EXPECT_TRUE(engine.Send("ucinewgame"));
    EXPECT_TRUE(engine.Send(position));
    EXPECT_TRUE(engine.Send("go movetime " + std::to_string(ms)));
    LinesResult r = ReadLinesUntil(engine, IsBestmove, ms + ScaledMs(3000));
    EXPECT_TRUE(r.matched) << build.name << "\n" << Joined(r.lines);
    std::map<int, long long> counts;
    for (const std::string& line : r.lines) {
      std::smatch m;
      if (std::regex_match(line, m, iteration)) counts[std::stoi(m[1])] = std::stoll(m[2]);
    }
    EXPECT_FALSE(counts.empty()) << build.name << "\n" << Joined(r.lines);
    // Both runs of one build see the same tree.
    if (run == 0) {
      nodes = counts;
    } else {
      int common = 0;
      for (const auto& [depth, n] : counts)
        if (nodes.count(depth)) {
          common++;
          EXPECT_EQ(n, nodes[depth]) << build.name << " depth " << depth << " " << position;
        }
      EXPECT_GT(common, 0) << build.name;
    }
  }
  return nodes;
}

class NodeCounts : public ::testing::TestWithParam<const char*> {};

TEST_P(NodeCounts, RepeatAfterANewGameAndAgreeBetweenBuilds) {
  const int ms = ScaledMs(900);
  const std::map<int, long long> table = IterationNodes(EngineBuilds[0], GetParam(), ms);
  const std::map<int, long long> popcnt = IterationNodes(EngineBuilds[1], GetParam(), ms);
  int common = 0;
  for (const auto& [depth, n] : table)
    if (popcnt.count(depth)) {
      common++;
      EXPECT_EQ(n, popcnt.at(depth)) << "depth " << depth << " " << GetParam();
    }
  EXPECT_GT(common, 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, NodeCounts,
                         ::testing::Values("position startpos",
                                           "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w "
                                           "KQkq - 0 1"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.index == 0 ? "StartPosition" : "Middlegame");
                         });

}  // namespace
}  // namespace e2e
