// The pool of helper search threads.
//
// Helpers 2..ThreadCount are long-lived threads that wait on one manual-reset event between
// searches. No lock guards the thread records: the main thread writes a helper's record only
// while the helper is not searching, and the flags order the hand-over.
//   - PrepareHelperThread writes the whole set-up, then stores Go (release); the helper loads
//     Go (acquire) before it reads the set-up. The wake event is set after every Go.
//   - A helper writes its results, then clears Go and sets Idle (release); the main thread
//     reads Idle and Go (acquire) before it reads the results.
//   - A helper sets Alive (release) only after it has taken its number.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// A manual-reset event: once set it releases every waiter, present and future, until reset.
struct TEvent {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Signalled = false;
};

void CreateEvent(TEvent& event);
void SetEvent(TEvent& event);
void ResetEvent(TEvent& event);
void WaitEvent(TEvent& event);

extern TEvent WakeEvent;
extern std::atomic<bool> TerminateThreads;

// Stack of every helper thread: 126 plies of the main search (up to three nested frames at a
// ply: internal deepening, null-move verification, singular search) and the quiescence search
// below come to about 1.5 MB; the sanitizers make frames larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t HelperStackBytes = size_t(8) << 20;
#else
constexpr size_t HelperStackBytes = size_t(4) << 20;
#endif

void InitThreadUnit();
// Stops the helpers and releases the per-thread tables of all 64 records.
void FinalizeThreadUnit();
// Starts helpers 2..count one after the other and returns when all of them run. A thread the
// system refuses lowers Game.ThreadCount to the helpers that did start.
void StartHelperThreads(int32_t count);
// Ends every helper and returns when none is left; at once when none runs.
void StopHelperThreads();
// Releases the material and pawn tables of all 64 thread records.
void FreeThreadHashes();

// The routine a helper thread starts with; p points at its thread number.
void* HelperThreadEntry(void* p);
void HelperThreadLoop(int32_t i);

// Hands thread 1's position and root list to helper i for the coming search; its Go flag is
// written last, after the whole set-up. A helper that does not run is set up with no result
// and never handed the search, so nothing waits for it.
void PrepareHelperThread(int32_t i);
// The wake event of the idle helpers.
void SetWakeEvent();
void ResetWakeEvent();
// True when every helper 2..ThreadCount has ended the search it was handed: Go clear and,
// for a running helper, Idle set (a helper that was prepared but has not yet woken reads
// Idle, but still has Go). A record that no thread runs never has Go.
bool AllHelpersIdle();
// True when any record 2..64 has Alive set.
bool AnyHelperAlive();
