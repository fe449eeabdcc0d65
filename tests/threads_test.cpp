// The helper thread pool: the manual-reset event, the helpers the Threads option starts and
// the tables it gives them, floods of very short searches on many threads (no hang, a legal
// move every time, every helper idle again), the chosen helper's closing line, the node
// count over all threads, and the poll interval of an overloaded main thread.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board_helpers.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "search/driver.h"
#include "search/records.h"
#include "search/report.h"
#include "search/threads.h"
#include "stdio_helpers.h"
#include "uci/commands.h"
#include "uci/program.h"
#include "uci/timecontrol.h"

namespace {

// The sanitizers run several times slower: floods are cut and watchdogs given longer.
#ifdef CORVANE_SANITIZED
constexpr int FloodScale = 8;
constexpr int TimeoutScale = 10;
#else
constexpr int FloodScale = 1;
constexpr int TimeoutScale = 1;
#endif
constexpr int ScaledTimeout(int ms) { return ms * TimeoutScale; }

using testkit::CaptureLines;
using testkit::Joined;

std::vector<std::string> LegalMoveTexts(const TBoard& board) {
  TMoveList list;
  const int32_t count = GenerateLegalMoves(0, board, list);
  std::vector<std::string> moves;
  for (int32_t i = 0; i < count; i++) moves.push_back(MoveToText(list[i].Move));
  return moves;
}

// A hung search must fail the test binary, not stall the suite: past its limit the watchdog
// ends the process with a message.
class Watchdog {
 public:
  Watchdog(int ms, std::string what)
      : what_(std::move(what)), thread_([this, ms] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) {
            std::fprintf(stderr, "hung after %d ms: %s\n", ms, what_.c_str());
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Rename(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = std::move(what);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::string what_;
  std::thread thread_;
};

const std::regex BestmoveLine(R"(bestmove ([a-h][1-8][a-h][1-8][nbrq]?)( ponder [a-h][1-8][a-h][1-8][nbrq]?)?)");

// A fresh game with a small table; standard input is an open, empty pipe, so the checks during
// a search find no line and never the end of input. Every test ends with one thread again.
class ThreadPoolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(input.Open());
    // Many threads at full speed would slow the timed tests that run beside these; the
    // helpers inherit the lower priority from this thread.
    setpriority(PRIO_PROCESS, 0, 10);
    savedHash = Game.HashSizeMb;
    savedPonder = Game.PonderOption;
    Game.HashSizeMb = 16;
    Game.PonderOption = false;
    Command("setoption name Threads value 1");
  }
  void TearDown() override {
    Command("setoption name Threads value 1");
    EXPECT_FALSE(AnyHelperAlive());
    Game.HashSizeMb = savedHash;
    Game.PonderOption = savedPonder;
    ResizeHashTables(Game.HashSizeMb);
  }

  static TThread& Main() { return SearchThreads[1]; }
  static TBoard& Board() { return SearchThreads[1].Board; }

  // A command through the dispatcher; returns its lines.
  static std::vector<std::string> Command(const std::string& line) {
    return CaptureLines([&] { ExecuteCommand(line); });
  }

  // A "go" in the current position: exactly one legal "bestmove" and nothing after it, or the
  // single no-move line; afterwards every helper is idle with Go clear and the position is
  // as it was.
  static void ExpectSearchEndsCleanly(const std::string& go, const std::string& what, bool helpersRun = true) {
    const uint64_t key = Board().Key;
    const std::vector<std::string> legal = LegalMoveTexts(Board());
    const std::vector<std::string> lines = Command(go);
    ASSERT_FALSE(lines.empty()) << what;
    if (legal.empty()) {
      ASSERT_EQ(lines.size(), 1u) << what << "\n" << Joined(lines);
      EXPECT_EQ(lines[0].rfind("info depth 127 score ", 0), 0u) << what;
    } else {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines.back(), m, BestmoveLine)) << what << "\n" << Joined(lines);
      EXPECT_NE(std::find(legal.begin(), legal.end(), m[1].str()), legal.end()) << what << " " << m[1];
      for (size_t i = 0; i + 1 < lines.size(); i++) ASSERT_EQ(lines[i].rfind("info", 0), 0u) << what;
    }
    EXPECT_EQ(Board().Key, key) << what;
    ASSERT_TRUE(AllHelpersIdle()) << what;
    for (int32_t i = 2; i <= Game.ThreadCount; i++) {
      ASSERT_FALSE(SearchThreads[i].Go.load()) << what << " thread " << i;
      ASSERT_EQ(SearchThreads[i].Alive.load(), helpersRun) << what << " thread " << i;
    }
  }

  testkit::TStdinPipe input;
  int32_t savedHash = 128;
  bool savedPonder = false;
};

const char* const MiddleGame = "r1bqkb1r/pp3ppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R b KQkq - 1 6";

// ---------------------------------------------------------------------------------------------
// The event

TEST(WakeEventTest, ReleasesEveryWaiterAndStaysSetUntilReset) {
  TEvent event;
  CreateEvent(event);
  std::atomic<int> released{0};
  auto waiters = [&](int n) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++) threads.emplace_back([&] {
      WaitEvent(event);
      released++;
    });
    return threads;
  };
  std::vector<std::thread> first = waiters(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(released.load(), 0) << "a new event is not set";
  SetEvent(event);
  for (std::thread& t : first) t.join();
  EXPECT_EQ(released.load(), 3);
  // Still set: a later wait passes at once.
  WaitEvent(event);
  ResetEvent(event);
  std::vector<std::thread> second = waiters(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(released.load(), 3) << "a reset event holds its waiters";
  SetEvent(event);
  for (std::thread& t : second) t.join();
  EXPECT_EQ(released.load(), 5);
}

// ---------------------------------------------------------------------------------------------
// The Threads option

// Each change stops every helper and starts exactly 2..n again, one record each, with fresh
// material and pawn tables for threads 1..n only; a search between the changes ends with all
// helpers idle.
TEST_F(ThreadPoolTest, ThreadsOptionStartsExactlyTheConfiguredHelpers) {
  Watchdog watchdog(ScaledTimeout(300000), "Threads option sequence");
  int32_t previous = 1;
  for (int32_t n : {4, 2, 64, 1, 3}) {
    const std::string what = "Threads " + std::to_string(previous) + " -> " + std::to_string(n);
    // A mark in every table in use shows whether the change gave fresh, cleared ones.
    for (int32_t i = 1; i <= previous; i++) {
      SearchThreads[i].MaterialTable[0].Key = 0x1234;
      SearchThreads[i].PawnTable[0].Key = 0x5678;
    }
    ASSERT_TRUE(Command("setoption name Threads value " + std::to_string(n)).empty()) << what;
    ASSERT_EQ(Game.ThreadCount, n) << what;
    EXPECT_FALSE(SearchThreads[1].Alive.load()) << "thread 1 is the main thread";
    for (int32_t i = 2; i <= MaxThreads; i++) {
      ASSERT_EQ(SearchThreads[i].Alive.load(), i <= n) << what << " thread " << i;
      if (i <= n) {
        EXPECT_EQ(SearchThreads[i].Index, i) << what;
        EXPECT_FALSE(SearchThreads[i].Go.load()) << what;
      }
    }
    EXPECT_TRUE(AllHelpersIdle()) << what;
    for (int32_t i = 1; i <= MaxThreads; i++) {
      const TThread& t = SearchThreads[i];
      ASSERT_EQ(t.MaterialTable != nullptr, i <= n) << what << " thread " << i;
      ASSERT_EQ(t.PawnTable != nullptr, i <= n) << what << " thread " << i;
      if (i > n) continue;
      // Hash 16: 32,768 material and 16,384 pawn entries shared out.
      EXPECT_EQ(t.MaterialMask, 32768 / n - 1) << what;
      EXPECT_EQ(t.PawnMask, 16384 / n - 1) << what;
      EXPECT_EQ(t.MaterialTable[0].Key, 0u) << what << " thread " << i;
      EXPECT_EQ(t.PawnTable[0].Key, 0u) << what << " thread " << i;
    }
    Command(std::string("position fen ") + MiddleGame);
    ExpectSearchEndsCleanly("go movetime 40", what);
    previous = n;
  }
}

// A record counted in ThreadCount that no thread runs is set up with no result: the search
// neither waits for it nor plays its stale move.
TEST_F(ThreadPoolTest, ARecordWithoutAThreadIsNeverWaitedFor) {
  Watchdog watchdog(ScaledTimeout(120000), "search with records that no thread runs");
  SearchThreads[3].CompletedDepth = 100;
  SearchThreads[3].BestMove = 12 | (28 << 6);
  Game.ThreadCount = 3;
  Command("position startpos moves e2e4 e7e5");
  ExpectSearchEndsCleanly("go movetime 20", "records 2 and 3 without threads", false);
  EXPECT_EQ(SearchThreads[3].CompletedDepth, 0);
  Game.ThreadCount = 1;
}

// ---------------------------------------------------------------------------------------------
// Floods of very short searches: the main search often ends before a helper has woken, and
// the helpers' own searches end at every point of their loop.

struct FloodCase {
  const char* name;
  int32_t threads;
  int searches;
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class FloodTest : public ThreadPoolTest, public testing::WithParamInterface<FloodCase> {};

TEST_P(FloodTest, ShortSearchesNeverHangAndPlayLegalMoves) {
  const FloodCase& c = GetParam();
  Command("setoption name Threads value " + std::to_string(c.threads));
  ASSERT_EQ(Game.ThreadCount, c.threads);
  // The mate is found at once and the infinite search ends after depth 128 within a
  // millisecond; the other searches end at their first check.
  const char* const mateInOne = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
  const char* const stalemate = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
  const char* const limits[] = {"go movetime 1", "go wtime 1 btime 1", "go movetime 0", "go wtime 30 btime 30 movestogo 1"};
  uint32_t seed = 977;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  Watchdog watchdog(ScaledTimeout(300000), "flood");
  const int searches = c.searches / FloodScale;
  for (int s = 0; s < searches; s++) {
    const std::string what = std::string(c.name) + " search " + std::to_string(s);
    watchdog.Rename(what);
    switch (s % 4) {
      case 0:
        Command(std::string("position fen ") + mateInOne);
        ExpectSearchEndsCleanly("go infinite", what);
        break;
      case 1: {
        // A position of a random game.
        SetFen(StartFen, Board());
        const uint32_t plies = next(60);
        for (uint32_t p = 0; p < plies; p++) {
          TMoveList list;
          const int32_t count = GenerateLegalMoves(0, Board(), list);
          if (count == 0) break;
          const int32_t move = list[next(uint32_t(count))].Move;
          TCheckInfo info;
          FillCheckInfo(info, Board());
          TUndo undo;
          SaveUndo(Board(), undo);
          MakeMove(move, Board(), undo, GivesCheck(move, info, Board()));
        }
        ExpectSearchEndsCleanly(limits[next(4)], what + " " + testkit::BoardToFen(Board()));
        break;
      }
      case 2:
        Command("position startpos");
        ExpectSearchEndsCleanly(limits[next(4)], what);
        break;
      case 3:
        Command(std::string("position fen ") + (next(8) == 0 ? stalemate : mateInOne));
        ExpectSearchEndsCleanly("go movetime 1", what);
        break;
    }
    if (HasFatalFailure() || HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, FloodTest,
                         testing::Values(FloodCase{"Eight", 8, 600}, FloodCase{"SixtyFour", 64, 160}),
                         [](const testing::TestParamInfo<FloodCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Results and reports

// Every helper searches and counts its nodes where the reports read them: after the search
// a report gives the sum over all threads.
TEST_F(ThreadPoolTest, HelpersSearchAndTheirNodesAreReported) {
  Watchdog watchdog(ScaledTimeout(120000), "four-thread search");
  Command("setoption name Threads value 4");
  Command(std::string("position fen ") + MiddleGame);
  ExpectSearchEndsCleanly("go movetime 300", "four threads");
  int64_t sum = 0;
  for (int32_t i = 1; i <= 4; i++) {
    EXPECT_GT(SearchThreads[i].Board.Nodes, 0) << "thread " << i;
    EXPECT_GT(SearchThreads[i].CompletedDepth, 0) << "thread " << i;
    sum += SearchThreads[i].Board.Nodes;
  }
  EXPECT_GT(sum, SearchThreads[1].Board.Nodes);
  const uint32_t now = Game.StartTime + 1000;
  const TPv empty = {0};
  const std::vector<std::string> lines = CaptureLines([&] { PrintSearchInfo(9, 0, empty, now, ReportIteration); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" nodes " + std::to_string(sum) + " "), std::string::npos) << lines[0];
}

// The chosen helper's line comes only when a helper is chosen and the search is old enough.
TEST_F(ThreadPoolTest, ChosenHelpersLineOnlyForAHelperAndAfter200Ms) {
  Game.ThreadCount = 4;
  const int64_t nodes[5] = {0, 100, 200, 300, 400};
  for (int32_t i = 1; i <= 4; i++) {
    SearchThreads[i].Board.Nodes = nodes[i];
    SearchThreads[i].CompletedDepth = 8 + i;
    SearchThreads[i].BestScore = 10 * i;
    SearchThreads[i].LastPv[0] = 2;
    SearchThreads[i].LastPv[1] = int16_t(12 | (28 << 6));  // e2e4
    SearchThreads[i].LastPv[2] = int16_t(52 | (36 << 6));  // e7e5
  }
  struct Case {
    int32_t chosen;
    uint32_t age;
    const char* line;  // nullptr: no line
  };
  const Case cases[] = {
      {3, 400, "info depth 11 score cp 30 time 400 nodes 1000 nps 2500 pv  e2e4 e7e5"},
      {2, 5000, "info depth 10 score cp 20 time 5000 nodes 1000 nps 200 pv  e2e4 e7e5"},
      {1, 5000, nullptr},
      {3, 199, nullptr},
      {3, 0, nullptr},
  };
  for (const Case& c : cases) {
    Game.StartTime = 1000000;
    const std::vector<std::string> lines = CaptureLines([&] { ReportChosenHelper(c.chosen, 1000000 + c.age); });
    const std::string what = "thread " + std::to_string(c.chosen) + " at " + std::to_string(c.age) + " ms";
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << what << "\n" << Joined(lines);
    } else {
      ASSERT_EQ(lines.size(), 1u) << what << "\n" << Joined(lines);
      EXPECT_EQ(lines[0], c.line) << what;
    }
  }
  for (int32_t i = 1; i <= 4; i++) SearchThreads[i].Board.Nodes = 0;
  Game.ThreadCount = 1;
}

// ---------------------------------------------------------------------------------------------
// Poll interval

TEST(SharedPollIntervalTest, ShrinksWithThreadsBeyondTheProcessors) {
  struct Case {
    int32_t interval, threads, processors, expected;
  };
  const Case cases[] = {
      {10000, 8, 15, 10000},       // every thread has a processor
      {10000, 15, 15, 10000},
      {10000, 64, 15, 2343},       // thread 1 gets 15/64 of a processor
      {1000000, 64, 16, 250000},
      {10000, 64, 1, 1000},        // no fewer than 1,000 nodes between checks
      {500, 64, 1, 500},           // and never more than asked for
      {200000, 4, 0, 200000},      // no processor count known
  };
  for (const Case& c : cases)
    EXPECT_EQ(SharedPollInterval(c.interval, c.threads, c.processors), c.expected)
        << c.interval << " " << c.threads << " " << c.processors;
  EXPECT_GE(ProcessorCount(), 1);
}

}  // namespace
