#include "search/threads.h"

#include "search/records.h"

void InitThreadUnit() {}
void FinalizeThreadUnit() { FreeThreadHashes(); }
void StartHelperThreads(int32_t count) { (void)count; }
void StopHelperThreads() {}
void FreeThreadHashes() {}

// With one search thread nothing is handed out; the helpers arrive with the pool.
void PrepareHelperThread(int32_t i) { (void)i; }
void SetWakeEvent() {}
void ResetWakeEvent() {}

bool AllHelpersIdle() {
  const int32_t count = Game.ThreadCount > MaxThreads ? MaxThreads : Game.ThreadCount;
  for (int32_t i = 2; i <= count; i++)
    if (!SearchThreads[i].Idle || SearchThreads[i].Go) return false;
  return true;
}
