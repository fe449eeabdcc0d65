// Time allocation of "go", the poll interval, the search clock, and the checks for time and
// input during a search (over a pipe standing in for standard input).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "search/driver.h"
#include "search/records.h"
#include "stdio_helpers.h"
#include "uci/io.h"
#include "uci/timecontrol.h"

namespace {

struct Limits {
  uint32_t timeLimit, maxTime, midTime, baseTime;
  int32_t pollInterval;
};

struct AllocationCase {
  const char* line;
  int32_t side;
  Limits expected;
};

Limits AllocateAndPoll(const char* line, int32_t side) {
  AllocateTime(line, side);
  SetPollInterval();
  return {Game.TimeLimit, Game.MaxTime, Game.MidTime, Game.BaseTime, Game.PollInterval};
}

void ExpectLimits(const AllocationCase& c) {
  const Limits got = AllocateAndPoll(c.line, c.side);
  EXPECT_EQ(got.timeLimit, c.expected.timeLimit) << c.line;
  EXPECT_EQ(got.maxTime, c.expected.maxTime) << c.line;
  EXPECT_EQ(got.midTime, c.expected.midTime) << c.line;
  EXPECT_EQ(got.baseTime, c.expected.baseTime) << c.line;
  EXPECT_EQ(got.pollInterval, c.expected.pollInterval) << c.line;
}

constexpr uint32_t Inf = InfiniteTime;
constexpr uint32_t Pon = PonderTime;

TEST(AllocateTime, WorkedExamplesWithLargeClocks) {
  const AllocationCase cases[] = {
      {"go wtime 60000 btime 60000", 0, {2000, 4000, 3000, 2000, 200000}},
      {"go wtime 10000 winc 1000", 0, {1000, 1000, 1000, 1000, 20000}},
      {"go wtime 30000 movestogo 10", 0, {2727, 15000, 8863, 2727, 200000}},
      {"go wtime 30000 movestogo 2", 0, {10000, 10000, 10000, 10000, 1000000}},
      {"go wtime 300000 winc 3000", 0, {16500, 150000, 83250, 16500, 1000000}},
      {"go movetime 5000", 0, {5000, 5000, 5000, 5000, 200000}},
      {"go wtime 60000 winc 2000 movetime 1000", 0, {4000, 30000, 17000, 4000, 200000}},
      {"go wtime 60000 movestogo 3 winc 5000", 0, {15000, 30000, 22500, 15000, 1000000}},
      {"go wtime 20000", 0, {666, 666, 666, 666, 20000}},
      {"go wtime 20001", 0, {666, 1332, 999, 666, 20000}},
      // Black reads btime and binc; white's values are ignored.
      {"go wtime 1000 btime 60000 winc 5000", 1, {2000, 4000, 3000, 2000, 200000}},
      {"go wtime 60000 btime 300000 winc 9999 binc 3000", 1, {16500, 150000, 83250, 16500, 1000000}},
      // Infinite wins over every other word, "ponder" included.
      {"go infinite", 0, {Inf, Inf, Inf, Inf, 1000000}},
      {"go wtime 1000 ponder infinite movetime 20", 0, {Inf, Inf, Inf, Inf, 1000000}},
      {"go wtime 60000 ponder", 0, {Pon, Pon, Pon, Pon, 10000}},
      // No clock and no movetime: the limits of an empty clock.
      {"go depth 12", 0, {0, 0, 0, 0, 10000}},
      {"go wtime abc", 0, {0, 0, 0, 0, 10000}},
  };
  for (const AllocationCase& c : cases) ExpectLimits(c);
}

TEST(AllocateTime, PonderSavesTheRealLimitsForPonderhit) {
  AllocateTime("go wtime 60000 btime 60000 ponder", 0);
  EXPECT_EQ(Game.TimeLimit, PonderTime);
  EXPECT_EQ(Game.MaxTime, PonderTime);
  EXPECT_EQ(Game.MidTime, PonderTime);
  EXPECT_EQ(Game.BaseTime, PonderTime);
  EXPECT_EQ(Game.SavedTimeLimit, 2000u);
  EXPECT_EQ(Game.SavedMaxTime, 4000u);
  EXPECT_EQ(Game.SavedMidTime, 3000u);
  // A later search without "ponder" leaves the saved limits alone.
  AllocateTime("go wtime 300000 winc 3000", 0);
  EXPECT_EQ(Game.SavedTimeLimit, 2000u);
  EXPECT_EQ(Game.TimeLimit, 16500u);
}

TEST(AllocateTime, LimitsNeverReachPastTheClock) {
  const AllocationCase cases[] = {
      // T div 20 + inc div 2 = 505 with 100 ms on the clock: capped at 100 - 50.
      {"go wtime 100 winc 1000", 0, {50, 50, 50, 50, 10000}},
      {"go btime 100 binc 1000", 1, {50, 50, 50, 50, 10000}},
      {"go wtime 2000 winc 5000", 0, {1950, 1950, 1950, 1950, 200000}},
      // A tiny clock still searches for a quarter of it.
      {"go wtime 40 winc 1000", 0, {10, 10, 10, 10, 10000}},
      {"go wtime 30 movestogo 1", 0, {7, 7, 7, 7, 10000}},
      {"go wtime 3 winc 100", 0, {0, 0, 0, 0, 10000}},
      // Empty and negative clocks: the search ends at its first check.
      {"go wtime 0 winc 1000", 0, {0, 0, 0, 0, 10000}},
      {"go wtime -5000", 0, {0, 0, 0, 0, 10000}},
      {"go wtime -5000 winc 3000 movestogo 5", 0, {0, 0, 0, 0, 10000}},
      {"go wtime 0 movetime 1000", 0, {0, 0, 0, 0, 10000}},
      // movetime against a short clock is cut to what the clock allows.
      {"go wtime 1000 movetime 5000", 0, {950, 950, 950, 950, 20000}},
      // movetime alone has no clock and is kept; the other side's clock does not count.
      {"go btime 100 movetime 2000", 0, {2000, 2000, 2000, 2000, 200000}},
      {"go movetime -100", 0, {0, 0, 0, 0, 10000}},
      // The ponder search saves the capped limits, not the late ones.
      {"go wtime 100 winc 1000 ponder", 0, {Pon, Pon, Pon, Pon, 10000}},
  };
  for (const AllocationCase& c : cases) ExpectLimits(c);
  EXPECT_EQ(Game.SavedTimeLimit, 50u);
  EXPECT_EQ(Game.SavedMaxTime, 50u);
  EXPECT_EQ(Game.SavedMidTime, 50u);
}

TEST(AllocateTime, EveryClockBasedLimitLeavesTheMargin) {
  const int32_t clocks[] = {1, 2, 10, 49, 50, 51, 66, 67, 100, 150, 500, 999, 5000, 10001, 20001, 60000, 3600000};
  const int32_t incs[] = {0, 1, 100, 1000, 10000, 100000};
  const int32_t togo[] = {0, 1, 2, 3, 40};
  for (int32_t t : clocks)
    for (int32_t inc : incs)
      for (int32_t mtg : togo) {
        const std::string line = "go wtime " + std::to_string(t) + " winc " + std::to_string(inc) + " movestogo " +
                                 std::to_string(mtg) + " movetime 1000000";
        AllocateTime(line, 0);
        for (uint32_t v : {Game.TimeLimit, Game.MaxTime, Game.MidTime, Game.BaseTime}) {
          ASSERT_LE(v, ClockCeiling(t)) << line;
          ASSERT_LT(v, uint32_t(t)) << line;
          if (t >= 67) {
            ASSERT_LE(v, uint32_t(t) - uint32_t(MoveOverhead)) << line;
          }
        }
      }
}

TEST(AllocateTime, HugeNumbersSaturateInsteadOfWrapping) {
  const AllocationCase cases[] = {
      // 2147483647 div 30 and twice that.
      {"go wtime 99999999999", 0, {71582788, 143165576, 107374182, 71582788, 1000000}},
      // Clock-based limits stay below the infinite marker.
      {"go wtime 99999999999 winc 99999999999", 0, {Inf - 1, Inf - 1, Inf - 1, Inf - 1, 1000000}},
      {"go movetime 99999999999", 0, {Inf - 1, Inf - 1, Inf - 1, Inf - 1, 1000000}},
      {"go movetime 230400000", 0, {Inf - 1, Inf - 1, Inf - 1, Inf - 1, 1000000}},
      // movestogo + 1 must not overflow.
      {"go wtime 60000 movestogo 99999999999", 0, {0, 30000, 15000, 0, 10000}},
      {"go wtime 99999999999 movestogo 2147483647", 0, {0, Inf - 1, 86399999, 0, 10000}},
      {"go wtime -99999999999 winc 99999999999", 0, {0, 0, 0, 0, 10000}},
  };
  for (const AllocationCase& c : cases) ExpectLimits(c);
}

TEST(ClockCeiling, MarginAndFloor) {
  EXPECT_EQ(ClockCeiling(-1), 0u);
  EXPECT_EQ(ClockCeiling(0), 0u);
  EXPECT_EQ(ClockCeiling(1), 0u);
  EXPECT_EQ(ClockCeiling(20), 5u);
  EXPECT_EQ(ClockCeiling(66), 16u);
  EXPECT_EQ(ClockCeiling(67), 17u);
  EXPECT_EQ(ClockCeiling(100), 50u);
  EXPECT_EQ(ClockCeiling(60000), 59950u);
  EXPECT_EQ(ClockCeiling(int64_t(1) << 40), InfiniteTime - 1);
}

TEST(SetPollInterval, ByTimeLimit) {
  const struct {
    uint32_t limit;
    int32_t poll;
  } cases[] = {{PonderTime, 10000}, {InfiniteTime, 1000000}, {InfiniteTime - 1, 1000000}, {5001, 1000000},
               {5000, 200000},      {1001, 200000},          {1000, 20000},             {301, 20000},
               {300, 10000},        {0, 10000},              {PonderTime + 1, 1000000}};
  for (const auto& c : cases) {
    Game.TimeLimit = c.limit;
    SetPollInterval();
    EXPECT_EQ(Game.PollInterval, c.poll) << c.limit;
  }
}

TEST(StartSearchClock, AdvancesTheGenerationAndArmsThreadOne) {
  Game.Generation = 0;
  Game.TimeLimit = 2000;
  TThread& main = SearchThreads[1];
  for (int i = 1; i <= 64; i++) {
    main.Board.Nodes = 12345;
    main.Stop = true;
    main.Board.TimeCheckCountdown = -7;
    const uint32_t before = MonotonicClockMs();
    StartSearchClock(1);
    EXPECT_EQ(Game.Generation.load(), (4 * i) % 256) << "search " << i;
    EXPECT_EQ(main.Board.Nodes, 0);
    EXPECT_FALSE(main.Stop);
    EXPECT_EQ(Game.PollInterval, 10000);
    EXPECT_EQ(main.Board.TimeCheckCountdown, 10000);
    EXPECT_LE(Game.StartTime - before, 1000u);
  }
  EXPECT_EQ(Game.Generation.load(), 0);  // 252 went back to 0

  // A helper is only reset: the generation and clock belong to thread 1.
  TThread& helper = SearchThreads[2];
  helper.Board.Nodes = 99;
  helper.Stop = true;
  helper.Board.TimeCheckCountdown = 5;
  Game.StartTime = 17;
  StartSearchClock(2);
  EXPECT_EQ(helper.Board.Nodes, 0);
  EXPECT_FALSE(helper.Stop);
  EXPECT_EQ(helper.Board.TimeCheckCountdown, 5);
  EXPECT_EQ(Game.Generation.load(), 0);
  EXPECT_EQ(Game.StartTime, 17u);
  // Thread numbers outside 1..64 are ignored.
  StartSearchClock(0);
  StartSearchClock(65);
  EXPECT_EQ(Game.Generation.load(), 0);
}

// Standard input replaced by a pipe that the test writes to.
class SearchInputTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(input.Open());
    savedThreadCount = Game.ThreadCount;
    Game.ThreadCount = 3;
    for (int t = 1; t <= 4; t++) SearchThreads[t].Stop = false;
  }
  void TearDown() override {
    Game.ThreadCount = savedThreadCount;
    for (int t = 1; t <= 4; t++) SearchThreads[t].Stop = false;
  }
  void Send(const std::string& text) {
    ASSERT_EQ(write(input.Writer(), text.data(), text.size()), ssize_t(text.size()));
  }
  // A search of the given "go " line that has just started.
  void StartSearch(const char* line) {
    AllocateTime(line, 0);
    StartSearchClock(1);
  }
  static bool Stopped(int t) { return SearchThreads[t].Stop.load(); }
  TBoard& Main() { return SearchThreads[1].Board; }

  testkit::TStdinPipe input;
  int32_t savedThreadCount = 1;
};

TEST_F(SearchInputTest, NothingWaitingAndTimeLeftChangesNothing) {
  StartSearch("go wtime 60000");
  Main().TimeCheckCountdown = 777;
  CheckTimeAndInput(Main());
  EXPECT_FALSE(Stopped(1));
  EXPECT_EQ(Game.TimeLimit, 2000u);
  EXPECT_EQ(Main().TimeCheckCountdown, 777);
}

TEST_F(SearchInputTest, TimeUpStopsTheMainThreadOnly) {
  StartSearch("go wtime 60000");
  Game.StartTime -= 2000;  // the whole limit has passed
  CheckTimeAndInput(Main());
  EXPECT_TRUE(Stopped(1));
  EXPECT_FALSE(Stopped(2));
  EXPECT_FALSE(Stopped(3));

  // An empty clock stops at the first check.
  SearchThreads[1].Stop = false;
  StartSearch("go wtime 0 winc 5000");
  CheckTimeAndInput(Main());
  EXPECT_TRUE(Stopped(1));
}

TEST_F(SearchInputTest, StopAndQuitEndEveryConfiguredThreadAndRestoreTheLimits) {
  for (const char* command : {"stop\n", "quit\n", "  stop  \r\n", "xquitx\n"}) {
    for (int t = 1; t <= 4; t++) SearchThreads[t].Stop = false;
    Game.SavedTimeLimit = 700;
    Game.SavedMaxTime = 900;
    Game.SavedMidTime = 800;
    StartSearch("go infinite");
    Send(command);
    CheckTimeAndInput(Main());
    EXPECT_TRUE(Stopped(1)) << command;
    EXPECT_TRUE(Stopped(2)) << command;
    EXPECT_TRUE(Stopped(3)) << command;
    EXPECT_FALSE(Stopped(4)) << "thread records above ThreadCount are left alone";
    EXPECT_EQ(Game.TimeLimit, 700u);
    EXPECT_EQ(Game.MaxTime, 900u);
    EXPECT_EQ(Game.MidTime, 800u);
    EXPECT_EQ(Game.BaseTime, 700u);
    EXPECT_EQ(Game.PollInterval, 10000);
    EXPECT_EQ(Main().TimeCheckCountdown, 0);
  }
}

TEST_F(SearchInputTest, PonderhitTurnsThePonderSearchIntoTheTimedOne) {
  StartSearch("go wtime 60000 btime 60000 ponder");
  EXPECT_EQ(Game.TimeLimit, PonderTime);
  EXPECT_EQ(Game.PollInterval, 10000);
  Send("ponderhit\n");
  CheckTimeAndInput(Main());
  EXPECT_FALSE(Stopped(1));
  EXPECT_FALSE(Stopped(2));
  EXPECT_EQ(Game.TimeLimit, 2000u);
  EXPECT_EQ(Game.MaxTime, 4000u);
  EXPECT_EQ(Game.MidTime, 3000u);
  EXPECT_EQ(Game.BaseTime, 2000u);
  EXPECT_EQ(Game.PollInterval, 10000);
  EXPECT_EQ(Main().TimeCheckCountdown, 0);

  // The time spent pondering counts: a ponder search that ran past the real limit ends at
  // the next check.
  StartSearch("go wtime 60000 ponder");
  Game.StartTime -= 2500;
  CheckTimeAndInput(Main());
  EXPECT_FALSE(Stopped(1));
  Send("ponderhit\n");
  CheckTimeAndInput(Main());
  EXPECT_FALSE(Stopped(1));
  CheckTimeAndInput(Main());
  EXPECT_TRUE(Stopped(1));
}

// A search checks at least every 10,000 nodes ("stop" in an analysis waited up to a second at
// 1,000,000), and below 300 ms in proportion to its limit, or a clock of a few ms would be
// overrun by a whole interval; ponderhit gives a small restored limit the same interval,
// shared out over more threads than processors as at the search's start.
TEST_F(SearchInputTest, SearchIntervalsAreShortAndShrinkWithSmallLimits) {
  const struct {
    const char* go;
    int32_t poll;
  } cases[] = {{"go wtime 0", 200}, {"go wtime 60", 200}, {"go wtime 400", 429}, {"go wtime 3000", 3300},
               {"go movetime 299", 9867}, {"go movetime 300", 10000}, {"go wtime 30000", 10000},
               {"go movetime 60000", 10000}, {"go infinite", 10000}, {"go ponder wtime 90", 10000}};
  for (const auto& c : cases) {
    StartSearch(c.go);
    EXPECT_EQ(Game.PollInterval, c.poll) << c.go;
    EXPECT_EQ(Main().TimeCheckCountdown, c.poll) << c.go;
  }
  // The table's own values stand for every other use of it.
  Game.TimeLimit = 0;
  SetPollInterval();
  EXPECT_EQ(Game.PollInterval, 10000);

  Game.ThreadCount = MaxThreads;
  StartSearch("go wtime 3000 ponder");
  Send("ponderhit\n");
  CheckTimeAndInput(Main());
  EXPECT_EQ(Game.TimeLimit, 100u);
  EXPECT_EQ(Game.PollInterval, SharedPollInterval(3300, MaxThreads, ProcessorCount()));
}

TEST_F(SearchInputTest, PonderhitOutsideAPonderSearchIsDropped) {
  Game.SavedTimeLimit = Game.SavedMaxTime = Game.SavedMidTime = 0;
  StartSearch("go infinite");
  Send("ponderhit\n");
  CheckTimeAndInput(Main());
  EXPECT_FALSE(Stopped(1));
  EXPECT_EQ(Game.TimeLimit, InfiniteTime);
  EXPECT_EQ(Game.MaxTime, InfiniteTime);
}

TEST_F(SearchInputTest, OtherLinesAreDroppedOneAtATime) {
  StartSearch("go infinite");
  Send("isready\nposition startpos\ngo wtime 10\nstop\n");
  for (int i = 0; i < 3; i++) {
    CheckTimeAndInput(Main());
    EXPECT_FALSE(Stopped(1)) << "line " << i;
    EXPECT_EQ(Game.TimeLimit, InfiniteTime);
  }
  CheckTimeAndInput(Main());
  EXPECT_TRUE(Stopped(1));
}

TEST_F(SearchInputTest, PartialLineWaitsForItsEnd) {
  StartSearch("go infinite");
  Send("sto");
  CheckTimeAndInput(Main());
  EXPECT_FALSE(Stopped(1));
  Send("p\n");
  CheckTimeAndInput(Main());
  EXPECT_TRUE(Stopped(1));
}

TEST_F(SearchInputTest, WaitReturnsOnStopQuitOrPonderhitAndDropsWhatCameBefore) {
  for (const char* word : {"stop", "quit", "ponderhit"}) {
    Send(std::string("isready\ngo infinite\n") + word + "\nafter\n");
    WaitForStopOrPonderhit();
    std::string next;
    ASSERT_TRUE(ReadLine(next));
    EXPECT_EQ(next, "after") << word;
    EXPECT_FALSE(Stopped(1));
  }
}

// The end of input is final for the line reader, so it is tested in a child process.
TEST(SearchInputDeathTest, EndOfInputActsAsQuitAndNeverBlocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        if (write(fds[1], "isready\n", 8) != 8) _exit(2);
        close(fds[1]);
        Game.ThreadCount = 2;
        Game.SavedTimeLimit = 300;
        AllocateTime("go infinite", 0);
        StartSearchClock(1);
        SearchThreads[2].Stop = false;
        CheckTimeAndInput(SearchThreads[1].Board);  // drops "isready"
        if (SearchThreads[1].Stop) _exit(3);
        CheckTimeAndInput(SearchThreads[1].Board);  // end of input
        if (!SearchThreads[1].Stop || !SearchThreads[2].Stop || Game.TimeLimit != 300) _exit(4);
        WaitForStopOrPonderhit();  // returns at once
        std::string line;
        _exit(ReadLine(line) ? 5 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
