// The search driver of a "go" command and the per-thread iterative deepening.
#pragma once
#include <cstdint>

constexpr int32_t MaxSearchDepth = 128;

// Helpers skip depths by thread: thread t skips depth d when
// ((d + SkipPhase[k]) div SkipSize[k]) is even, k = (t - 1) mod 20.
inline constexpr int32_t SkipSize[20] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
inline constexpr int32_t SkipPhase[20] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

// Whether helper thread (2..64) leaves out the iteration of depth.
inline bool HelperSkipsDepth(int32_t thread, int32_t depth) {
  const int32_t k = (thread - 1) % 20;
  return (depth + SkipPhase[k]) / SkipSize[k] % 2 == 0;
}

// Runs the search of thread 1's position under the limits in Game and writes its closing line.
void Think();
// The thread's search over depths 1 to 128; its result stays in its record.
void IterativeDeepening(int32_t thread);
// The same loop ending after depth lastDepth; tests and the benchmark search to a fixed depth.
void IterativeDeepeningTo(int32_t thread, int32_t lastDepth);
// Thread 1 set up for such a search as Think sets it up, without limits and with no time or
// input checks, so that the depth alone ends it.
void PrepareSearchToDepth();
// Index of the thread whose result is played among threads 1..count: the greatest completed
// depth, then the higher score, then the lower number.
int32_t ChooseResultThread(int32_t count);
// The full line of a helper whose result is played (chosen > 1), once 200 ms of the search
// have passed; thread 1's last line came from its root search and is not repeated.
void ReportChosenHelper(int32_t chosen, uint32_t now);

// The poll interval of thread 1 when threads search on processors: with more threads than
// processors thread 1 gets only a share of one and counts its nodes that much more slowly,
// so the interval shrinks in proportion (to no less than MinSharedPollInterval) to keep the
// time and input checks as frequent in time as on a processor of its own.
constexpr int32_t MinSharedPollInterval = 1000;
int32_t SharedPollInterval(int32_t interval, int32_t threads, int32_t processors);
// Game.PollInterval shrunk by SharedPollInterval for Game.ThreadCount threads: at the start of
// a search and again when "ponderhit" restores the real limits.
void ScalePollIntervalToThreads();
// The processors this process may run on.
int32_t ProcessorCount();
