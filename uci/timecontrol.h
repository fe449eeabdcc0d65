// Time allocation of "go" and the checks made while a search runs.
#pragma once
#include <cstdint>
#include <string>

#include "board/position.h"
#include "search/records.h"

// Room kept on the clock for what happens after the search stops: the overshoot of one poll
// interval, writing "bestmove" and the pipe and process latency until the interface stops
// the clock. A clock shorter than four times this is spent to a quarter of it instead.
constexpr int64_t MoveOverhead = 50;

// The "go " branch of the dispatcher: computes the limits, then runs the search.
void GoCommand(const std::string& line);
// Fills the time limits of Game from a "go " line for the given side to move.
void AllocateTime(const std::string& line, int32_t sideToMove);
// The largest limit a clock of timeLeft milliseconds allows; 0 for an empty clock.
uint32_t ClockCeiling(int64_t timeLeft);
// Sets Game.PollInterval from Game.TimeLimit.
void SetPollInterval();

// The monotonic clock in milliseconds, its low 32 bits; differences are taken unsigned.
uint32_t MonotonicClockMs();
// Prepares a thread for a search; for thread 1 it also starts the clock and the next
// transposition-table generation.
void StartSearchClock(int32_t thread);
// Called by thread 1's search every PollInterval nodes: stops on time, and acts on "stop",
// "quit" and "ponderhit" waiting on standard input; any other line read here is dropped.
void CheckTimeAndInput(TBoard& board);
// Every node of the main and the quiescence search, once counted: thread 1 checks when its
// countdown has run out, after setting it back to PollInterval.
inline void CheckTimeAndInputWhenDue(int32_t thread, TBoard& board) {
  if (thread == 1 && board.TimeCheckCountdown <= 0) {
    board.TimeCheckCountdown = Game.PollInterval;
    CheckTimeAndInput(board);
  }
}
// Blocks until a line holding "stop", "quit" or "ponderhit" has been read, or input ends.
void WaitForStopOrPonderhit();
