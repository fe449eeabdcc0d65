#include "uci/timecontrol.h"

#include <algorithm>
#include <chrono>

#include "search/driver.h"
#include "search/records.h"
#include "uci/commands.h"
#include "uci/io.h"

namespace {

bool Contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// Clock-based limits stay below the infinite marker, so no timed search is taken for an
// infinite or ponder one.
constexpr int64_t MaxTimedLimit = int64_t(InfiniteTime) - 1;

#ifdef CORVANE_FUZZ
// Fuzz build only: a search checks every FuzzPollInterval nodes and stops past
// FuzzNodeBudget whatever its limits, so every execution of the fuzzer stays short.
constexpr int32_t FuzzPollInterval = 1000;
constexpr int64_t FuzzNodeBudget = 4000;
#endif

// The table's intervals are mended in two ways for a search (not for its other uses):
// - No check waits longer than MaxPollInterval nodes (about 10 ms): at 200,000 to 1,000,000
//   nodes "stop" in an analysis waited up to a second (three on a fresh 1 GB table), and a
//   search of a movetime or limit above one second ran that long past it.
// - Below 300 ms the interval shrinks with the limit (about 33 nodes a millisecond, the
//   table's ratio at 300 ms) to no less than MinPollInterval: on a clock of a few
//   milliseconds a search overran its limit by a whole interval and lost on time.
constexpr int32_t MaxPollInterval = 10000;
constexpr int32_t MinPollInterval = 200;

void FitPollInterval() {
  int32_t interval = std::min(Game.PollInterval, MaxPollInterval);
  const uint32_t limit = Game.TimeLimit;
  if (limit < 300) interval = std::min(interval, std::max(MinPollInterval, int32_t(limit) * 33));
  Game.PollInterval = interval;
}

// The real limits of a ponder search come back on "ponderhit", "stop" and "quit".
void RestoreLimits(TBoard& board) {
  Game.TimeLimit = Game.SavedTimeLimit;
  Game.MaxTime = Game.SavedMaxTime;
  Game.MidTime = Game.SavedMidTime;
  Game.BaseTime = Game.TimeLimit;
  SetPollInterval();
  FitPollInterval();
  ScalePollIntervalToThreads();
  // The next node checks again, at the poll interval of the restored limit.
  board.TimeCheckCountdown = 0;
}

void StopAllThreads() {
  int32_t count = Game.ThreadCount;
  if (count < 1) count = 1;
  if (count > MaxThreads) count = MaxThreads;
  for (int t = 1; t <= count; t++) SearchThreads[t].Stop = true;
}

}  // namespace

uint32_t ClockCeiling(int64_t timeLeft) {
  if (timeLeft <= 0) return 0;
  int64_t ceiling = timeLeft - MoveOverhead;
  if (ceiling < timeLeft / 4) ceiling = timeLeft / 4;
  return uint32_t(ceiling < MaxTimedLimit ? ceiling : MaxTimedLimit);
}

void AllocateTime(const std::string& line, int32_t sideToMove) {
  if (Contains(line, "infinite")) {
    Game.TimeLimit = Game.MaxTime = Game.MidTime = Game.BaseTime = InfiniteTime;
    return;
  }
  const bool white = sideToMove == 0;
  // 64-bit arithmetic: saturated parameters must not overflow (movestogo + 1, sums).
  int64_t timeLeft = IntAfterKeyword(line, white ? "wtime" : "btime");
  const int64_t inc = IntAfterKeyword(line, white ? "winc" : "binc");
  const int64_t movesToGo = IntAfterKeyword(line, "movestogo");
  int64_t moveTime = IntAfterKeyword(line, "movetime");
  // Only a line that gives our clock limits the search by it; movetime alone has no clock.
  const bool clockGiven = Contains(line, white ? "wtime" : "btime");
  // An empty or negative clock leaves no time: the search ends at its first check.
  if (timeLeft < 0) timeLeft = 0;
  if (moveTime < 0) moveTime = 0;

  int64_t limit, maxTime;
  if (movesToGo >= 1) {
    limit = timeLeft / (movesToGo + 1);
    maxTime = timeLeft > 10000 && movesToGo > 2 ? timeLeft / 2 : limit;
  } else if (inc > 0) {
    limit = timeLeft / 20 + inc / 2;
    maxTime = timeLeft > 10000 ? timeLeft / 2 : limit;
  } else {
    limit = timeLeft / 30;
    maxTime = timeLeft > 20000 ? 2 * limit : limit;
    if (moveTime != 0) limit = maxTime = moveTime;
  }
  // The increment is only credited after the move: no limit may reach past the clock.
  const int64_t ceiling = clockGiven ? ClockCeiling(timeLeft) : MaxTimedLimit;
  if (limit > ceiling) limit = ceiling;
  if (maxTime > ceiling) maxTime = ceiling;

  Game.TimeLimit = uint32_t(limit);
  Game.MaxTime = uint32_t(maxTime);
  Game.MidTime = (Game.TimeLimit + Game.MaxTime) >> 1;
  if (Contains(line, "ponder")) {
    Game.SavedTimeLimit = Game.TimeLimit;
    Game.SavedMaxTime = Game.MaxTime;
    Game.SavedMidTime = Game.MidTime;
    Game.TimeLimit = Game.MaxTime = Game.MidTime = PonderTime;
  }
  Game.BaseTime = Game.TimeLimit;
}

void GoCommand(const std::string& line) {
  AllocateTime(line, SearchThreads[1].Board.SideToMove);
  Think();
}

void SetPollInterval() {
  uint32_t limit = Game.TimeLimit;
  if (limit == PonderTime)
    Game.PollInterval = 10000;
  else if (limit == InfiniteTime || limit > 5000)
    Game.PollInterval = 1000000;
  else if (limit > 1000)
    Game.PollInterval = 200000;
  else if (limit > 300)
    Game.PollInterval = 20000;
  else
    Game.PollInterval = 10000;
#ifdef CORVANE_FUZZ
  Game.PollInterval = FuzzPollInterval;
#endif
}

uint32_t MonotonicClockMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void StartSearchClock(int32_t thread) {
  if (thread < 1 || thread > MaxThreads) return;
  TThread& t = SearchThreads[thread];
  t.Board.Nodes = 0;
  t.Stop = false;
  if (thread != 1) return;
  // Multiples of 4 from 0 to 252 fill bits 2-7 of an entry's GenBound.
  Game.Generation.store((Game.Generation.load(std::memory_order_relaxed) + 4) & 252, std::memory_order_relaxed);
  Game.StartTime = MonotonicClockMs();
  SetPollInterval();
  FitPollInterval();
  t.Board.TimeCheckCountdown = Game.PollInterval;
}

void CheckTimeAndInput(TBoard& board) {
  // A stopped search still enters a few nodes on its way out; reading input there would eat
  // the command that follows "stop" ("quit" included), which belongs to the command loop.
  if (SearchThreads[1].Stop.load(std::memory_order_relaxed)) return;
  if (MonotonicClockMs() - Game.StartTime >= Game.TimeLimit) SearchThreads[1].Stop = true;
#ifdef CORVANE_FUZZ
  if (board.Nodes >= FuzzNodeBudget) {
    StopAllThreads();
    return;
  }
#endif
  if (!InputLineWaiting()) return;
  std::string line;
  // The end of input counts as "quit": the search stops and the command loop then ends.
  const bool ended = !ReadLine(line);
  if (ended || Contains(line, "stop") || Contains(line, "quit")) {
    StopAllThreads();
    RestoreLimits(board);
  } else if (Contains(line, "ponderhit")) {
    // Only a ponder search has real limits saved for it; elsewhere the saved values are
    // stale and would cut an analysis short.
    if (Game.MaxTime == PonderTime) RestoreLimits(board);
  }
}

void WaitForStopOrPonderhit() {
  std::string line;
  while (ReadLine(line))
    if (Contains(line, "stop") || Contains(line, "quit") || Contains(line, "ponderhit")) return;
}
