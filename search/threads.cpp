#include "search/threads.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "eval/material.h"
#include "eval/pawns.h"
#include "search/driver.h"
#include "search/records.h"
#include "uci/timecontrol.h"

TEvent WakeEvent;
std::atomic<bool> TerminateThreads{false};

namespace {

// Each helper keeps a pointer to its own entry, which never changes while it runs.
int32_t HelperNumbers[MaxThreads + 1];
pthread_t Handles[MaxThreads + 1];
bool Started[MaxThreads + 1];  // main thread only: a handle that still has to be joined

thread_local const int32_t* HelperNumber = nullptr;

}  // namespace

void CreateEvent(TEvent& event) {
  std::lock_guard<std::mutex> guard(event.Lock);
  event.Signalled = false;
}

void SetEvent(TEvent& event) {
  {
    std::lock_guard<std::mutex> guard(event.Lock);
    event.Signalled = true;
  }
  event.Changed.notify_all();
}

void ResetEvent(TEvent& event) {
  std::lock_guard<std::mutex> guard(event.Lock);
  event.Signalled = false;
}

void WaitEvent(TEvent& event) {
  std::unique_lock<std::mutex> guard(event.Lock);
  event.Changed.wait(guard, [&event] { return event.Signalled; });
}

void InitThreadUnit() {
  for (int32_t i = 0; i <= MaxThreads; i++) HelperNumbers[i] = i;
  CreateEvent(WakeEvent);
}

void FinalizeThreadUnit() {
  StopHelperThreads();
  FreeThreadHashes();
}

void FreeThreadHashes() {
  for (int32_t i = 1; i <= MaxThreads; i++) {
    FreeMaterialTable(SearchThreads[i]);
    FreePawnTable(SearchThreads[i]);
  }
}

void StartHelperThreads(int32_t count) {
  // A record must never be run by two threads.
  if (AnyHelperAlive()) StopHelperThreads();
  count = std::min(count, int32_t(MaxThreads));
  TerminateThreads.store(false, std::memory_order_release);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, HelperStackBytes);
  for (int32_t i = 2; i <= count; i++) {
    TThread& t = SearchThreads[i];
    t.Go.store(false, std::memory_order_relaxed);
    if (pthread_create(&Handles[i], &attr, HelperThreadEntry, &HelperNumbers[i]) != 0) {
      // The system gives no more threads: search with those that run.
      if (Game.ThreadCount > i - 1) Game.ThreadCount = i - 1;
      break;
    }
    Started[i] = true;
    t.Handle = uint32_t(Handles[i]);
    while (!t.Alive.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  pthread_attr_destroy(&attr);
}

void StopHelperThreads() {
  TerminateThreads.store(true, std::memory_order_release);
  // Only idle helpers are ever stopped; should one still search, it ends at its next node.
  for (int32_t i = 2; i <= MaxThreads; i++)
    if (SearchThreads[i].Alive.load(std::memory_order_acquire)) SearchThreads[i].Stop = true;
  SetWakeEvent();
  while (AnyHelperAlive()) std::this_thread::yield();
  // The threads are gone for good before their records or tables change hands.
  for (int32_t i = 2; i <= MaxThreads; i++)
    if (Started[i]) {
      pthread_join(Handles[i], nullptr);
      Started[i] = false;
    }
  ResetWakeEvent();
}

void* HelperThreadEntry(void* p) {
  HelperNumber = static_cast<const int32_t*>(p);
  HelperThreadLoop(*HelperNumber);
  return nullptr;
}

void HelperThreadLoop(int32_t i) {
  TThread& self = SearchThreads[i];
  self.Index = i;
  self.Go.store(false, std::memory_order_relaxed);
  self.Alive.store(true, std::memory_order_release);
  while (!TerminateThreads.load(std::memory_order_acquire)) {
    if (!self.Go.load(std::memory_order_acquire)) {
      self.Idle.store(true, std::memory_order_release);
      WaitEvent(WakeEvent);
    }
    if (self.Go.load(std::memory_order_acquire)) {
      self.Idle.store(false, std::memory_order_relaxed);
      IterativeDeepening(i);
      // Every result is written; only now may the main thread read them.
      self.Go.store(false, std::memory_order_release);
      self.Idle.store(true, std::memory_order_release);
    } else {
      // The event stays set until the last helper has ended: leave the processor to it.
      std::this_thread::yield();
    }
  }
  self.Alive.store(false, std::memory_order_release);
}

void PrepareHelperThread(int32_t i) {
  const TThread& lead = SearchThreads[1];
  TThread& t = SearchThreads[i];
  t.RootMoveCount = lead.RootMoveCount;
  t.Pv[0] = 0;
  // A helper stopped before its first result must not report the line of an older search.
  t.LastPv[0] = 0;
  std::copy(lead.RootMoves, lead.RootMoves + lead.RootMoveCount, t.RootMoves);
  CopyBoard(lead.Board, t.Board);
  StartSearchClock(i);
  t.CompletedDepth = 0;
  if (!t.Alive.load(std::memory_order_acquire)) {
    // No thread runs this record: it takes part with no result, so it is never chosen.
    t.BestMove = 0;
    t.BestScore = NoValue;
    return;
  }
  t.Go.store(true, std::memory_order_release);
}

void SetWakeEvent() { SetEvent(WakeEvent); }
void ResetWakeEvent() { ResetEvent(WakeEvent); }

bool AllHelpersIdle() {
  const int32_t count = std::min(Game.ThreadCount, int32_t(MaxThreads));
  for (int32_t i = 2; i <= count; i++) {
    const TThread& t = SearchThreads[i];
    // Go is only ever set for a running helper and cleared by it after its last result.
    if (t.Go.load(std::memory_order_acquire)) return false;
    if (t.Alive.load(std::memory_order_relaxed) && !t.Idle.load(std::memory_order_acquire)) return false;
  }
  return true;
}

bool AnyHelperAlive() {
  for (int32_t i = 2; i <= MaxThreads; i++)
    if (SearchThreads[i].Alive.load(std::memory_order_acquire)) return true;
  return false;
}
