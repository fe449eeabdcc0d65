// The transposition table shared by all search threads.
//
// Every thread probes and stores without locks. Each field is a relaxed atomic, so a reader
// may see the fields of two different stores but never a torn field; the whole-key compare
// is the guard, and every user of a stored move checks it before playing it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/position.h"

constexpr int32_t BoundLower = 1;  // the true value is at least Value
constexpr int32_t BoundUpper = 2;  // the true value is at most Value
constexpr int32_t BoundExact = 3;

struct TEntry {
  std::atomic<uint64_t> Key;      // whole key of the position; 0 = empty
  std::atomic<uint16_t> Move;     // move code; 0 = none
  std::atomic<int16_t> Value;     // mate scores counted from this node (ValueToHash)
  std::atomic<int8_t> Depth;      // remaining depth of the search that produced Value
  std::atomic<uint8_t> GenBound;  // bits 0-1 bound, bits 2-7 generation of the last store or hit
  std::atomic<int16_t> Eval;      // static evaluation; -32701 when in check
};
static_assert(sizeof(TEntry) == 16, "four entries must fill one 64-byte cluster");

constexpr int ClusterSize = 4;
constexpr int32_t MaxHashSizeMb = 1024;

// 4 * (HashMask + 1) entries, 64-byte aligned; cluster c is entries 4c..4c+3.
extern TEntry* HashTable;
// Number of clusters minus 1; always a power of two minus 1.
extern int64_t HashMask;

void HashUnitInit();
void HashUnitFinal();
// Releases the table, allocates mb megabytes (1 to 1024; values outside are clamped) and
// clears them. When the memory cannot be had the size is halved until it can, so a table
// always exists afterwards.
void SetHashSize(int32_t mb);
void ClearHash();
// Returns once the table made last has been faulted in: "readyok" waits for it, so that a
// search started after it runs on a resident table.
void AwaitHashPrefault();
// Faults in the whole pages within [memory, memory + bytes) now, writable and with their
// contents unchanged; a kernel without the advice leaves them to be faulted in when touched.
void MakeResident(void* memory, size_t bytes);

// Mate scores are stored as distances from the storing node.
inline int32_t ValueToHash(int32_t v, int32_t ply) {
  if (v >= 32573) return v + ply;
  if (v <= -32573) return v - ply;
  return v;
}
inline int32_t ValueFromHash(int32_t v, int32_t ply) {
  if (v >= 32573) return v - ply;
  if (v <= -32573) return v + ply;
  return v;
}

// Index of the entry holding key, or -1. A hit restamps the entry's generation.
int64_t ProbeHash(uint64_t key);
// Starts loading the cluster of key: issued right after a move is made, the child's probe a
// little later waits less for memory. Always inlined: as a call the compiler takes it for one
// without effects and drops it.
__attribute__((always_inline)) inline void PrefetchHash(uint64_t key) {
  __builtin_prefetch(HashTable + int64_t(key & uint64_t(HashMask)) * ClusterSize);
}
// value already passed through ValueToHash; bound 1..3; depth is clamped to -128..127.
void StoreHash(int32_t value, int32_t depth, uint64_t key, int32_t bound, int32_t move, int32_t eval);
// The stored reply to bestMove in board's position, when it is legal there; 0 otherwise.
// The board is left as it was.
int32_t GetPonderMove(int32_t bestMove, TBoard& board);

// Reads of one field of an entry found by ProbeHash.
inline int32_t EntryMove(const TEntry& e) { return e.Move.load(std::memory_order_relaxed); }
inline int32_t EntryValue(const TEntry& e) { return e.Value.load(std::memory_order_relaxed); }
inline int32_t EntryDepth(const TEntry& e) { return e.Depth.load(std::memory_order_relaxed); }
inline int32_t EntryBound(const TEntry& e) { return e.GenBound.load(std::memory_order_relaxed) & 3; }
inline int32_t EntryEval(const TEntry& e) { return e.Eval.load(std::memory_order_relaxed); }
inline uint64_t EntryKey(const TEntry& e) { return e.Key.load(std::memory_order_relaxed); }
inline int32_t EntryGenBound(const TEntry& e) { return e.GenBound.load(std::memory_order_relaxed); }
