// The pool of helper search threads.
#pragma once
#include <cstdint>

void InitThreadUnit();
void FinalizeThreadUnit();
void StartHelperThreads(int32_t count);
void StopHelperThreads();
// Releases the material and pawn tables of all 64 thread records.
void FreeThreadHashes();

// Hands thread 1's position and root list to helper i for the coming search; its Go flag is
// written last, after the whole set-up.
void PrepareHelperThread(int32_t i);
// The manual-reset event on which idle helpers wait.
void SetWakeEvent();
void ResetWakeEvent();
// True when every helper 2..ThreadCount has ended the search it was handed: Idle set and Go
// clear (a helper that was prepared but has not yet woken reads Idle, but still has Go).
bool AllHelpersIdle();
