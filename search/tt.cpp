#include "search/tt.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movevalid.h"
#include "search/records.h"

TEntry* HashTable = nullptr;
int64_t HashMask = -1;

namespace {

constexpr size_t ClusterBytes = ClusterSize * sizeof(TEntry);

// Used only when not even one cluster can be allocated, so that probes always find a table.
alignas(64) TEntry FallbackCluster[ClusterSize];

// The mapping behind HashTable; none for the fallback cluster.
void* HashMapping = nullptr;
size_t HashMappingBytes = 0;

// A fresh table is faulted in by a thread of its own while the engine waits for its next
// command, so that the first searches of a game do not each pay for the thousands of pages
// they touch first (tens of milliseconds at 128 MB, a fast clock's whole move). The kernel
// maps the pages writable without changing what they hold, so searches may run meanwhile;
// "isready" waits for the thread. It is detached and clears PrefaultRunning as its last act.
std::atomic<bool> PrefaultRunning{false};
std::atomic<bool> PrefaultStop{false};
void* PrefaultStart = nullptr;
size_t PrefaultBytes = 0;

// Huge pages save the search most of its address-translation misses on the table (a fifth more
// nodes a second at 64 MB), but a huge page touched first by the search costs it the clearing
// of 2 MB: the first move on a fresh 1 GB table took a second. So each step is advised huge
// only here, just before it is faulted in, and a search that reaches a step first gets small
// pages there.
void* PrefaultTable(void*) {
  constexpr size_t Chunk = size_t(4) << 20;
  char* const start = static_cast<char*>(PrefaultStart);
  for (size_t done = 0; done < PrefaultBytes && !PrefaultStop.load(std::memory_order_relaxed); done += Chunk) {
    const size_t n = std::min(Chunk, PrefaultBytes - done);
    // Refused where the system has no huge pages: the table then stays on small ones.
    madvise(start + done, n, MADV_HUGEPAGE);
    // A kernel without the advice answers EINVAL: the search then faults the pages in itself.
    if (madvise(start + done, n, MADV_POPULATE_WRITE) != 0) break;
  }
  PrefaultRunning.store(false, std::memory_order_release);
  PrefaultRunning.notify_all();
  return nullptr;
}

void StopPrefault() {
  PrefaultStop.store(true, std::memory_order_relaxed);
  AwaitHashPrefault();
  PrefaultStop.store(false, std::memory_order_relaxed);
}

void StartPrefault(void* memory, size_t bytes) {
  PrefaultStart = memory;
  PrefaultBytes = bytes;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(64) << 10);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  PrefaultRunning.store(true, std::memory_order_relaxed);
  pthread_t thread;
  // Without a thread the table still works; its pages come as they are touched.
  if (pthread_create(&thread, &attr, PrefaultTable, nullptr) != 0)
    PrefaultRunning.store(false, std::memory_order_relaxed);
  pthread_attr_destroy(&attr);
}

void ReleaseTable() {
  // The pages must not go while the prefaulting thread works on them.
  StopPrefault();
  if (HashMapping != nullptr) munmap(HashMapping, HashMappingBytes);
  HashMapping = nullptr;
  HashMappingBytes = 0;
  HashTable = nullptr;
  HashMask = -1;
}

// Fresh anonymous pages of bytes, or nullptr when the memory cannot be had; faulted in behind
// the engine's back, on huge pages where the system has them (above).
TEntry* MapTable(size_t bytes) {
  // Huge pages need 2 MB alignment: map a little more and give back the ends.
  constexpr size_t Huge = size_t(2) << 20;
  const size_t mapped = bytes >= Huge ? bytes + Huge : bytes;
  void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (mapped != bytes) {
    char* const base = static_cast<char*>(memory);
    char* const aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + Huge - 1) & ~(Huge - 1));
    if (aligned > base) munmap(base, size_t(aligned - base));
    if (base + mapped > aligned + bytes) munmap(aligned + bytes, size_t(base + mapped - (aligned + bytes)));
    memory = aligned;
  }
  HashMapping = memory;
  HashMappingBytes = bytes;
  StartPrefault(memory, bytes);
  return static_cast<TEntry*>(memory);
}

inline uint8_t CurrentGeneration() {
  return static_cast<uint8_t>(Game.Generation.load(std::memory_order_relaxed));
}

// Each search of age costs 8 plies; the age is a plain difference, not taken modulo 256.
inline int32_t Worth(const TEntry& e, uint8_t generation) {
  int32_t age = (generation & 252) - (e.GenBound.load(std::memory_order_relaxed) & 252);
  if (age < 0) age = -age;
  return e.Depth.load(std::memory_order_relaxed) - 2 * age;
}

inline void StoreHashSlot(TEntry& e, int32_t value, int32_t depth, uint64_t key, int32_t bound, int32_t move,
                          int32_t eval, uint8_t generation) {
  const uint64_t stored = e.Key.load(std::memory_order_relaxed);
  // A store without a move keeps the move known for the same position.
  if (move != 0 || stored != key) e.Move.store(static_cast<uint16_t>(move), std::memory_order_relaxed);
  // A result four or more plies shallower does not replace the one of the same position.
  if (stored == key && e.Depth.load(std::memory_order_relaxed) - 4 >= depth) return;
  e.Value.store(static_cast<int16_t>(value), std::memory_order_relaxed);
  e.Depth.store(static_cast<int8_t>(depth), std::memory_order_relaxed);
  e.GenBound.store(static_cast<uint8_t>((bound & 3) | generation), std::memory_order_relaxed);
  e.Key.store(key, std::memory_order_relaxed);
  e.Eval.store(static_cast<int16_t>(eval), std::memory_order_relaxed);
}

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void AwaitHashPrefault() {
  // Asleep, not spinning: on memory the host has to hand back, a gigabyte takes seconds.
  while (PrefaultRunning.load(std::memory_order_acquire)) PrefaultRunning.wait(true, std::memory_order_acquire);
}

void MakeResident(void* memory, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

void HashUnitInit() {}

void HashUnitFinal() { ReleaseTable(); }

void SetHashSize(int32_t mb) {
  mb = Clamp(mb, 1, MaxHashSizeMb);
  ReleaseTable();
  // Halve until the memory can be had: a smaller table only costs strength. Fresh anonymous
  // pages are page-aligned and already zero, so a new table costs no clearing pass: the
  // kernel hands out cleared pages as the search first touches them.
  int64_t clusters = int64_t(mb) * 65536 / ClusterSize;
  TEntry* table = nullptr;
  for (; clusters >= 1; clusters /= 2)
    if ((table = MapTable(size_t(clusters) * ClusterBytes)) != nullptr) break;
  if (table != nullptr) {
    HashTable = table;
  } else {
    HashTable = FallbackCluster;
    clusters = 1;
    ClearHash();
  }
  HashMask = clusters - 1;
}

void ClearHash() {
  if (HashTable == nullptr) return;
  // Runs between searches only, when no thread touches the table.
  std::memset(static_cast<void*>(HashTable), 0, size_t(HashMask + 1) * ClusterBytes);
}

int64_t ProbeHash(uint64_t key) {
  const int64_t base = int64_t(key & uint64_t(HashMask)) * ClusterSize;
  TEntry* cluster = HashTable + base;
  for (int i = 0; i < ClusterSize; i++) {
    TEntry& e = cluster[i];
    if (e.Key.load(std::memory_order_relaxed) == key) {
      const uint8_t bound = e.GenBound.load(std::memory_order_relaxed) & 3;
      e.GenBound.store(static_cast<uint8_t>(bound | CurrentGeneration()), std::memory_order_relaxed);
      return base + i;
    }
  }
  return -1;
}

void StoreHash(int32_t value, int32_t depth, uint64_t key, int32_t bound, int32_t move, int32_t eval) {
  // The fields are 8 and 16 bits wide: an out-of-range depth (the last iteration can hand
  // the root's children depth 128) or value saturates rather than wrapping.
  depth = Clamp(depth, -128, 127);
  value = Clamp(value, -32768, 32767);
  eval = Clamp(eval, -32768, 32767);
  const uint8_t generation = CurrentGeneration();
  TEntry* cluster = HashTable + int64_t(key & uint64_t(HashMask)) * ClusterSize;
  TEntry* candidate = cluster;
  int32_t candidateWorth = Worth(cluster[0], generation);
  for (int i = 0; i < ClusterSize; i++) {
    TEntry& e = cluster[i];
    const uint64_t stored = e.Key.load(std::memory_order_relaxed);
    if (stored == key || stored == 0) {
      StoreHashSlot(e, value, depth, key, bound, move, eval, generation);
      return;
    }
    if (i > 0) {
      const int32_t worth = Worth(e, generation);
      if (worth < candidateWorth) {
        candidate = &e;
        candidateWorth = worth;
      }
    }
  }
  StoreHashSlot(*candidate, value, depth, key, bound, move, eval, generation);
}

int32_t GetPonderMove(int32_t bestMove, TBoard& board) {
  if (bestMove == 0) return 0;
  TCheckInfo info;
  FillCheckInfo(info, board);
  TUndo undo;
  SaveUndo(board, undo);
  MakeMove(bestMove, board, undo, GivesCheck(bestMove, info, board));
  int32_t reply = 0;
  const int64_t index = ProbeHash(board.Key);
  if (index >= 0) {
    reply = EntryMove(HashTable[index]);
    if (reply != 0) {
      // The entry may hold another position's move (a key collision, or two threads storing
      // into one slot at once); the legality test alone trusts the move to fit the position.
      TCheckInfo replyInfo;
      FillCheckInfo(replyInfo, board);
      if (!MoveIsValid(reply, board) || !IsLegalMove(reply, board, replyInfo.Pinned)) reply = 0;
    }
  }
  UnmakeMove(bestMove, board, undo);
  return reply;
}
