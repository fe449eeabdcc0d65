// Searches on many threads seen from outside: floods of very short searches that must never
// hang and always answer with a legal move, thread counts changed between searches, "quit"
// and the end of input while helpers search, and 64 threads at the largest table stopping on
// time.
#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>

#include "driver.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Floods of many threads at full speed would slow the timed tests that run beside them: the
// engine's main thread gets a lower priority before it starts any helper, which inherits it.
void LowerPriority(const Engine& engine) { setpriority(PRIO_PROCESS, id_t(engine.pid), 10); }

#ifdef CORVANE_SANITIZED
constexpr int FloodScale = 10;
#else
constexpr int FloodScale = 1;
#endif

// Each search of a flood takes a few milliseconds; only a hang may take this long, also on a
// machine busy with other work.
constexpr int AnswerMs = ScaledMs(20000);

const std::regex BestmoveLine(R"(bestmove ([a-h][1-8][a-h][1-8][nbrq]?))");

// The twenty first moves of white.
const std::vector<std::string> StartMoves = {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3",
                                             "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4",
                                             "b1a3", "b1c3", "g1f3", "g1h3"};

class Threads : public ::testing::TestWithParam<EngineBuild> {
 protected:
  void SetUp() override { ASSERT_TRUE(StartAndSync(engine, GetParam())); }

  void Send(const std::string& line) { ASSERT_TRUE(engine.Send(line)) << engine.Transcript(); }

  // Options are taken silently; "readyok" shows the line has been handled.
  void Sync(int timeoutMs = ReplyMs) { ASSERT_TRUE(ExpectSilence(engine, timeoutMs)) << engine.Transcript(); }

  LinesResult UntilBestmove(int timeoutMs) { return ReadLinesUntil(engine, IsBestmove, timeoutMs); }

  // A "go" that must end with a bestmove among moves (any well-formed one when moves is empty)
  // within mostMs and not before leastMs.
  void ExpectBestmove(const std::string& go, const std::vector<std::string>& moves, int leastMs, int mostMs,
                      const std::string& what) {
    const Clock::time_point start = Clock::now();
    Send(go);
    LinesResult r = UntilBestmove(mostMs + ScaledMs(3000));
    const int elapsed = MsSince(start);
    ASSERT_TRUE(r.matched) << what << ": no bestmove\n" << Joined(r.lines) << engine.Transcript();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.lines.back(), m, BestmoveLine)) << what << ": " << r.lines.back();
    if (!moves.empty()) {
      ASSERT_NE(std::find(moves.begin(), moves.end(), m[1].str()), moves.end()) << what << ": " << r.lines.back();
    }
    for (size_t i = 0; i + 1 < r.lines.size(); i++) ASSERT_EQ(r.lines[i].rfind("info ", 0), 0u) << what;
    EXPECT_GE(elapsed, leastMs) << what;
    EXPECT_LE(elapsed, mostMs) << what;
  }

  Engine engine;
};

// ---------------------------------------------------------------------------------------------
// Floods

using FloodParam = std::tuple<EngineBuild, int /*threads*/>;

class Flood : public ::testing::TestWithParam<FloodParam> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartAndSync(engine, std::get<0>(GetParam())));
    LowerPriority(engine);
  }
  Engine engine;
};

// Searches that end within a millisecond or two, one after the other: the main search often
// ends before a helper has woken. Every one ends with exactly one answer, and the engine
// stays responsive.
TEST_P(Flood, ShortSearchesNeverHangAndAlwaysAnswer) {
  const int threads = std::get<1>(GetParam());
  // The more threads, the longer each search: 64 threads share fewer processors.
  const int searches = (threads <= 8 ? 2000 : 400) / FloodScale;
  ASSERT_TRUE(engine.Send("setoption name Threads value " + std::to_string(threads)));
  ASSERT_TRUE(ExpectSilence(engine));
  // The mate is found at once and the infinite search ends by itself after depth 128.
  const std::string mateInOne = "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
  const std::string stalemate = "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
  for (int s = 0; s < searches; s++) {
    const std::string what = "search " + std::to_string(s);
    const int kind = s % 5;
    const std::string position = kind <= 2 ? mateInOne : kind == 3 ? "position startpos" : stalemate;
    ASSERT_TRUE(engine.Send(position)) << what;
    ASSERT_TRUE(engine.Send(kind <= 2 ? "go infinite" : "go movetime 1")) << what;
    if (kind == 4) {
      // No move: one line, no bestmove.
      ASSERT_TRUE(ExpectLine(engine, "info depth 127 score 0", AnswerMs)) << what;
      ASSERT_TRUE(ExpectSilence(engine, AnswerMs)) << what;
      continue;
    }
    LinesResult r = ReadLinesUntil(engine, IsBestmove, AnswerMs);
    ASSERT_TRUE(r.matched) << what << ": no bestmove\n" << Joined(r.lines) << engine.Transcript();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.lines.back(), m, BestmoveLine)) << what << ": " << r.lines.back();
    if (kind <= 2) {
      ASSERT_EQ(m[1].str(), "d1d8") << what;
    } else {
      ASSERT_NE(std::find(StartMoves.begin(), StartMoves.end(), m[1].str()), StartMoves.end()) << what << ": " << m[1];
    }
  }
  ASSERT_TRUE(engine.Send("quit"));
  EXPECT_TRUE(ExpectExit(engine, 0));
}

INSTANTIATE_TEST_SUITE_P(Searches, Flood,
                         ::testing::Combine(::testing::ValuesIn(EngineBuilds), ::testing::Values(8, 64)),
                         [](const ::testing::TestParamInfo<FloodParam>& p) {
                           return std::string(std::get<0>(p.param).name) + "_" + std::to_string(std::get<1>(p.param)) +
                                  "Threads";
                         });

// ---------------------------------------------------------------------------------------------
// Thread counts and limits

// The pool is rebuilt at every change and every count searches and answers.
TEST_P(Threads, CountChangesBetweenSearches) {
  LowerPriority(engine);
  for (int n : {1, 4, 2, 64, 1}) {
    const std::string what = std::to_string(n) + " threads";
    Send("setoption name Threads value " + std::to_string(n));
    Sync();
    Send("position startpos");
    // At a low priority the search may well end late on a busy machine: only the answer
    // counts here.
    ExpectBestmove("go movetime 100", StartMoves, 95, AnswerMs, what);
    Sync();
  }
  Send("quit");
  EXPECT_TRUE(ExpectExit(engine, 0));
}

// The largest configuration: 64 threads on the largest table search, stop on time, and the
// engine leaves at once.
TEST_P(Threads, SixtyFourThreadsAtTheLargestHashStopOnTime) {
#ifdef CORVANE_SANITIZED
  Send("setoption name Hash value 64");  // the shadow memory of a whole gigabyte is too much
#else
  Send("setoption name Hash value 1024");
#endif
  Send("setoption name Threads value 64");
  Sync(TableReplyMs);
  Send("position startpos moves e2e4 c7c5 g1f3");
#ifdef CORVANE_SANITIZED
  // Sixty-four instrumented threads leave the main thread a sliver of a core to count its
  // polling nodes with: the stop comes, but late.
  constexpr int Slack = ScaledMs(1500);
#else
  // Every table is resident once "readyok" has come; what is left is 64 threads sharing a few
  // processors, each of which must be given one to see the stop: up to a second or so on a
  // busy machine.
  constexpr int Slack = 1600;
#endif
  ExpectBestmove("go movetime 1000", {}, 995, 1000 + Slack, "movetime 1000");
  Send("position startpos");
  // 3000 / 30 = 100 ms.
  ExpectBestmove("go wtime 3000 btime 3000", StartMoves, 95, 100 + Slack, "clock of 3000");
  const Clock::time_point start = Clock::now();
  Send("quit");
  EXPECT_TRUE(ExpectExit(engine, 0, ScaledMs(2000)));
  EXPECT_LE(MsSince(start), ScaledMs(2000));
}

// "quit" during a search on many threads ends the search, the second "quit" the program.
// A ponder search reads its input every 10,000 nodes of the main thread, so the answer comes
// at once however busy the machine is.
TEST_P(Threads, QuitDuringAManyThreadSearch) {
  LowerPriority(engine);
  Send("setoption name Threads value 8");
  Sync();
  Send("position startpos moves e2e4");
  Send("go ponder wtime 60000 btime 60000");
  LinesResult early = UntilBestmove(ScaledMs(300));
  ASSERT_FALSE(early.matched) << Joined(early.lines);
  Send("quit");
  LinesResult r = UntilBestmove(ScaledMs(3000));
  ASSERT_TRUE(r.matched) << Joined(r.lines);
  Sync();
  Send("quit");
  EXPECT_TRUE(ExpectExit(engine, 0));
}

// The end of input during a search on 64 threads: the search stops, answers, and the program
// ends with every helper.
TEST_P(Threads, EndOfInputDuringASixtyFourThreadSearch) {
  LowerPriority(engine);
  Send("setoption name Threads value 64");
  Sync();
  Send("position startpos moves e2e4");
  Send("go ponder wtime 60000 btime 60000");
  LinesResult early = UntilBestmove(ScaledMs(300));
  ASSERT_FALSE(early.matched) << Joined(early.lines);
  engine.CloseInput();
  LinesResult r = UntilBestmove(ScaledMs(5000));
  EXPECT_TRUE(r.matched) << Joined(r.lines);
  EXPECT_TRUE(ExpectExit(engine, 0, ScaledMs(5000)));
}

INSTANTIATE_TEST_SUITE_P(Builds, Threads, ::testing::ValuesIn(EngineBuilds), BuildName);

}  // namespace
}  // namespace e2e
