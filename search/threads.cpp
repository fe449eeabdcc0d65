#include "search/threads.h"

void InitThreadUnit() {}
void FinalizeThreadUnit() { FreeThreadHashes(); }
void StartHelperThreads(int32_t count) { (void)count; }
void StopHelperThreads() {}
void FreeThreadHashes() {}
