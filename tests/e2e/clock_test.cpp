// Clock faults found by the soak tool (bench/soak.cpp): moves that came after the clock had
// run out.
//
// A clock of a few milliseconds, as a sudden-death game (1000+0) reaches it, or a fast one
// (1000+10) on a busy machine. Every search took at least one poll interval of the time checks
// (10,000 nodes, 5 to 10 ms) however small its limit, and the first searches of a game paid
// for faulting in the pages of the fresh transposition table they touched (tens of ms at
// 128 MB): answers came after 25 to 120 ms on clocks of 2 to 8 ms. Mended by an interval that
// shrinks with limits below 300 ms and a table faulted in by a thread of its own.
//
// The first search on a fresh transposition table of 1024 MB: when the table asked for huge
// pages, that search cleared them as it first touched them, ran at a fraction of its speed
// and saw the clock only every 10,000 nodes; its first move at 1000+10 came after up to
// 2.6 s. Mended by leaving the table on small pages.
//
// A queen ending: one quiescence tree of checks and evasions ran to hundreds of millions of
// nodes without a look at the clock or the input, so "stop" was answered seconds late and a
// clock of 700 ms was overrun by seconds. Mended by the time check and the stop test in the
// quiescence search.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Sends position and go, and returns the time until "bestmove" in ms; negative when none came.
double TimeMove(Engine& engine, const std::string& position, const std::string& go) {
  if (!engine.Send(position) || !ExpectSilence(engine)) return -1;
  const Clock::time_point start = Clock::now();
  if (!engine.Send(go)) return -1;
  if (!ReadLinesUntil(engine, IsBestmove, ScaledMs(10000)).matched) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class ClockFaults : public ::testing::TestWithParam<EngineBuild> {};

TEST_P(ClockFaults, AnswerComesWithinAClockOfAFewMilliseconds) {
#ifdef CORVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers slow every node several times over";
#endif
  const char* const positions[] = {
      "position startpos",
      "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "position fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
      "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
  };
  for (int threads : {1, 4}) {
    Engine engine;
    ASSERT_TRUE(StartAndSync(engine, GetParam()));
    ASSERT_TRUE(engine.Send("setoption name Threads value " + std::to_string(threads)));
    std::vector<std::string> late;
    int asked = 0;
    for (const char* position : positions) {
      for (int clock : {15, 30, 60}) {
        const std::string go = "go wtime " + std::to_string(clock) + " btime " + std::to_string(clock);
        const double ms = TimeMove(engine, position, go);
        ASSERT_GE(ms, 0) << position << " / " << go << "\n" << engine.Transcript();
        asked++;
        if (ms > clock) late.push_back(std::string(position) + " / " + go + ": " + std::to_string(ms) + " ms");
      }
    }
    // One late answer is left to the scheduler of a loaded machine; the fault makes most late.
    std::string text;
    for (const std::string& l : late) text += "\n  " + l;
    EXPECT_LE(late.size(), 1u) << "Threads " << threads << ": " << late.size() << " of " << asked
                               << " answers came after the clock ran out:" << text;
  }
}

// Each round is a fresh engine, since only a table whose pages the process has never had
// showed the fault; how slow such pages are depends on the machine, so the fault did not
// show on every run.
TEST_P(ClockFaults, FirstMoveOnAFreshLargeTableKeepsTheClock) {
#ifdef CORVANE_SANITIZED
  GTEST_SKIP() << "a table of 1024 MB under the sanitizers";
#endif
  for (int round = 0; round < 2; round++) {
    Engine engine;
    ASSERT_TRUE(StartAndSync(engine, GetParam()));
    ASSERT_TRUE(engine.Send("setoption name Hash value 1024"));
    ASSERT_TRUE(engine.Send("ucinewgame"));
    const double ms = TimeMove(engine, "position startpos", "go wtime 1000 btime 1000 winc 10 binc 10");
    ASSERT_GE(ms, 0) << engine.Transcript();
    // The limit is 1000 / 20 + 10 / 2 = 55 ms; the clock is 1000 ms.
    EXPECT_LT(ms, 1000) << "round " << round << ": the first move took " << ms << " ms of a 1000 ms clock";
  }
}

// The analysis is stopped where the fault showed: once the engine has gone quiet, deep in one
// root move (a long tree in a deep iteration), or after a few seconds at the latest. The
// searches on the clock then start on the table that analysis left, which brings them to the
// same trees within their limit of 85 ms.
TEST_P(ClockFaults, QueenEndingAnswersStopAndKeepsTheClock) {
#ifdef CORVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers slow every node several times over";
#endif
  const std::string position = "position fen 6K1/6P1/5k2/8/3Q4/7q/8/8 b - - 14 77";
  const std::string timed = "go wtime 700 btime 700 winc 100 binc 100";
  for (int threads : {1, 4}) {
    Engine engine;
    ASSERT_TRUE(StartAndSync(engine, GetParam()));
    ASSERT_TRUE(engine.Send("setoption name Hash value 64"));
    ASSERT_TRUE(engine.Send("setoption name Threads value " + std::to_string(threads)));
    for (int round = 0; round < 2; round++) {
      const std::string what = "Threads " + std::to_string(threads) + ", round " + std::to_string(round);
      ASSERT_TRUE(engine.Send(position));
      ASSERT_TRUE(ExpectSilence(engine, TableReplyMs));
      ASSERT_TRUE(engine.Send("go infinite"));
      const Clock::time_point start = Clock::now();
      while (MsSince(start) < 1000 + 1500 * round) {
        const std::optional<std::string> line = engine.ReadLine(300);
        if (!line) {
          if (MsSince(start) >= 1000) break;
          continue;
        }
        ASSERT_FALSE(IsBestmove(*line)) << what << ": an infinite search answered before stop";
      }
      const Clock::time_point stopped = Clock::now();
      ASSERT_TRUE(engine.Send("stop"));
      ASSERT_TRUE(ReadLinesUntil(engine, IsBestmove, ScaledMs(30000)).matched) << what << "\n" << engine.Transcript();
      EXPECT_LT(MsSince(stopped), 400) << what << ": bestmove came " << MsSince(stopped) << " ms after stop";
      for (int move = 0; move < 3; move++) {
        const double ms = TimeMove(engine, position, timed);
        ASSERT_GE(ms, 0) << what << "\n" << engine.Transcript();
        EXPECT_LT(ms, 700) << what << ": a move on a clock of 700 ms took " << ms << " ms";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, ClockFaults, ::testing::ValuesIn(EngineBuilds), BuildName);

}  // namespace
}  // namespace e2e
