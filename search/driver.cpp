#include "search/driver.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "board/fen.h"
#include "board/movegen.h"
#include "search/history.h"
#include "search/records.h"
#include "search/report.h"
#include "search/root.h"
#include "search/threads.h"
#include "search/tt.h"
#include "uci/io.h"
#include "uci/timecontrol.h"

namespace {

constexpr int32_t AspirationWindow = 10;
// A helper's result is only announced when the GUI has had reports before it.
constexpr uint32_t HelperReportMs = 200;

inline void CopyPv(TPv& dst, const TPv& src) { std::memcpy(dst, src, sizeof(TPv)); }

}  // namespace

void IterativeDeepening(int32_t thread) { IterativeDeepeningTo(thread, MaxSearchDepth); }

void IterativeDeepeningTo(int32_t thread, int32_t lastDepth) {
  TThread& self = SearchThreads[thread];
  const bool mainThread = thread == 1;
  int32_t score = NoValue, alpha = NoValue, beta = InfiniteValue, delta = AspirationWindow;
  self.BestMove = 0;
  self.BestScore = NoValue;
  self.PreviousBestMove = 0;
  int32_t previous = 0;

  for (int32_t depth = 1; depth <= lastDepth; depth++) {
    if (!mainThread && HelperSkipsDepth(thread, depth)) continue;
    if (depth >= 6) {
      delta = AspirationWindow;
      alpha = std::max(score - AspirationWindow, NoValue);
      beta = std::min(score + AspirationWindow, InfiniteValue);
    }

    int32_t bm = 0;
    for (;;) {
      self.BestMoveChanges = 0;
      score = RootSearch(thread, alpha, beta, depth, self.Board, self.Tree, self.Sort, self.RootMoves,
                         self.RootMoveCount, self.Pv, bm);
      // What the root search recorded before the stop is the result.
      if (self.Stop) return;
      if (bm != 0) {
        self.BestMove = bm;
        OrderRootMoves(bm, 0, self.RootMoveCount - 1, self.RootMoves);
        self.BestScore = score;
        CopyPv(self.LastPv, self.Pv);
      }
      if (score <= alpha) {
        beta = (alpha + beta) / 2;
        alpha = std::max(score - delta, NoValue);
        // A falling score gets all the time there is.
        if (mainThread && Game.TimeLimit != Game.MaxTime) Game.TimeLimit = Game.MaxTime;
      } else if (score >= beta) {
        if (mainThread) PrintSearchInfo(depth, score, self.Pv, MonotonicClockMs(), ReportLowerBound);
        beta = std::min(score + delta, InfiniteValue);
      } else {
        break;
      }
      delta += delta / 4 + 5;
    }

    self.CompletedDepth = depth;
    self.BestScore = score;
    self.PreviousBestMove = previous;
    previous = bm;
    CopyPv(self.LastPv, self.Pv);

    if (mainThread) {
      const uint32_t now = MonotonicClockMs();
      PrintSearchInfo(depth, 0, self.LastPv, now, ReportIteration);
      // A stable best move may stop at the base time, a changing one has until the middle.
      Game.TimeLimit = self.BestMoveChanges < 2 && bm == self.PreviousBestMove ? Game.BaseTime : Game.MidTime;
      // Another iteration would take longer than what is left of the limit.
      const uint32_t elapsed = now - Game.StartTime;
      if (Game.TimeLimit != Game.MaxTime && uint64_t(elapsed) * 5 > uint64_t(Game.TimeLimit) * 4) return;
    }
  }
}

void PrepareSearchToDepth() {
  TThread& mainThread = SearchThreads[1];
  Game.TimeLimit = Game.MaxTime = Game.MidTime = Game.BaseTime = InfiniteTime;
  StartSearchClock(1);
  mainThread.Board.TimeCheckCountdown = INT32_MAX;
  mainThread.Pv[0] = 0;
  mainThread.CompletedDepth = 0;
  mainThread.RootMoveCount = GenerateLegalMoves(0, mainThread.Board, mainThread.RootMoves);
}

int32_t ChooseResultThread(int32_t count) {
  int32_t chosen = 1;
  for (int32_t i = 2; i <= count; i++) {
    const TThread& t = SearchThreads[i];
    const TThread& c = SearchThreads[chosen];
    if (t.CompletedDepth > c.CompletedDepth || (t.CompletedDepth == c.CompletedDepth && t.BestScore > c.BestScore))
      chosen = i;
  }
  return chosen;
}

int32_t SharedPollInterval(int32_t interval, int32_t threads, int32_t processors) {
  if (processors < 1 || threads <= processors) return interval;
  return std::max(int32_t(int64_t(interval) * processors / threads), std::min(interval, MinSharedPollInterval));
}

void ScalePollIntervalToThreads() {
  const int32_t threads = std::clamp(Game.ThreadCount, 1, MaxThreads);
  if (threads > 1) Game.PollInterval = SharedPollInterval(Game.PollInterval, threads, ProcessorCount());
}

int32_t ProcessorCount() {
  static const int32_t count = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return int32_t(CPU_COUNT(&set));
    return int32_t(std::thread::hardware_concurrency());
  }();
  return count;
}

void ReportChosenHelper(int32_t chosen, uint32_t now) {
  if (chosen == 1 || now - Game.StartTime < HelperReportMs) return;
  const TThread& winner = SearchThreads[chosen];
  PrintSearchInfo(winner.CompletedDepth, winner.BestScore, winner.LastPv, now, ReportFull);
}

void Think() {
  TThread& mainThread = SearchThreads[1];
  StartSearchClock(1);
  mainThread.Pv[0] = 0;
  // A stop before the first result must not leave the previous search's depth behind: it
  // would decide the choice among threads and the wait for "stop" below.
  mainThread.CompletedDepth = 0;
  mainThread.RootMoveCount = GenerateLegalMoves(0, mainThread.Board, mainThread.RootMoves);
  Game.Reserved2 = 0;
  const int32_t threadCount = std::clamp(Game.ThreadCount, 1, MaxThreads);
  if (threadCount > 1) {
    ScalePollIntervalToThreads();
    mainThread.Board.TimeCheckCountdown = Game.PollInterval;
  }

  int32_t chosen = 1;
  if (mainThread.RootMoveCount == 0) {
    // Mate or stalemate: there is nothing to play, so no "bestmove" follows.
    SendLine(std::string("info depth 127 score ") + (mainThread.Board.Checkers ? "-32700" : "0"));
    mainThread.CompletedDepth = 127;
    mainThread.RootMoves[0].Move = 0;
    mainThread.BestMove = 0;
  } else {
    if (threadCount > 1) {
      for (int32_t i = 2; i <= threadCount; i++) PrepareHelperThread(i);
      SetWakeEvent();
    }
    IterativeDeepening(1);
    if (threadCount > 1) {
      for (int32_t i = 2; i <= threadCount; i++) SearchThreads[i].Stop = true;
      // The event stays set until every helper is done: a helper that was handed the search
      // but has not woken yet must not be left waiting with Go set.
      while (!AllHelpersIdle()) std::this_thread::yield();
      ResetWakeEvent();
      chosen = ChooseResultThread(threadCount);
    }
    ReportChosenHelper(chosen, MonotonicClockMs());
  }

  TThread& result = SearchThreads[chosen];
  // An analysis that ran out of depths must not answer before the GUI asks for it.
  if (result.CompletedDepth >= 126 && Game.TimeLimit >= InfiniteTime && Game.MaxTime >= InfiniteTime &&
      Game.PonderOption)
    WaitForStopOrPonderhit();

  if (result.BestMove == 0) result.BestMove = result.RootMoves[0].Move;
  int32_t ponder = 0;
  if (Game.PonderOption && result.BestMove != 0) ponder = GetPonderMove(result.BestMove, mainThread.Board);
  if (result.BestMove != 0) {
    std::string line = "bestmove " + MoveToText(result.BestMove);
    if (ponder != 0 && Game.PonderOption) line += " ponder " + MoveToText(ponder);
    SendLine(line);
  }
}
