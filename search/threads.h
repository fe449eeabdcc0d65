// The pool of helper search threads.
#pragma once
#include <cstdint>

void InitThreadUnit();
void FinalizeThreadUnit();
void StartHelperThreads(int32_t count);
void StopHelperThreads();
// Releases the material and pawn tables of all 64 thread records.
void FreeThreadHashes();
