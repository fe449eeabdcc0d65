// Search records shared by every search routine: the per-thread record, the game record,
// the search stack, principal variations and the score constants.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/movegen.h"
#include "board/position.h"
#include "search/history.h"

constexpr int MaxThreads = 64;

constexpr int32_t MateValue = 32700;
constexpr int32_t InfiniteValue = 32701;
constexpr int32_t NoValue = -32701;
constexpr int32_t MateBound = 32573;
constexpr int32_t DrawValue = 0;
constexpr int MaxPly = 126;

constexpr uint32_t InfiniteTime = 172800000;  // 48 hours
constexpr uint32_t PonderTime = 230400000;    // 64 hours

// Principal variation: [0] is the length, [1..] the moves as their low 16 bits.
using TPv = int16_t[131];


// PickedSee when the picker did not work out the exchange value of its move.
constexpr int32_t SeeUnknown = -2147483647 - 1;

struct TTreeEntry {
  int32_t Stage;
  int32_t StageCount;
  int32_t StageIndex;
  int32_t BadCaptureCount;
  int32_t QuietSelect;
  int32_t PickedSee;  // SeeSign of the move NextMove returned last, or SeeUnknown
  uint64_t Key;
  int32_t StaticEval;
  uint64_t EvalKey;
  int32_t CurrentMove;
  PHistory ContHistory;
  int32_t MoveCount;
  int32_t StatScore;
};

// Search stack, plies -4..129 with the root at ply 1.
struct Ttree {
  TTreeEntry Entries[134];
  TTreeEntry& operator[](int ply) { return Entries[ply + 4]; }
  const TTreeEntry& operator[](int ply) const { return Entries[ply + 4]; }
};

struct TMatEntry;
struct TPawnEntry;

// Cache-line alignment keeps the records of different threads, and within a record the flags
// that other threads write, apart from the fields its own search writes at every node: no
// thread's stores evict a line another thread is working on.
struct alignas(64) TThread {
  int32_t Index;
  uint32_t Handle;
  std::atomic<bool> Alive;
  std::atomic<bool> Idle;
  std::atomic<bool> Go;
  std::atomic<bool> Stop;
  alignas(64) int32_t CompletedDepth;
  int32_t RootMoveCount;
  int32_t NullMovePly;
  int32_t NullMoveColor;
  alignas(64) TBoard Board;
  alignas(64) Ttree Tree;
  alignas(64) TSortUnit Sort;
  TPv Pv;
  int32_t BestMoveChanges;
  int32_t PreviousBestMove;
  TPv LastPv;
  TMoveList RootMoves;
  int32_t BestMove;
  int32_t BestScore;
  TMatEntry* MaterialTable;
  int64_t MaterialMask;
  TPawnEntry* PawnTable;
  int64_t PawnMask;
};

struct Tgame {
  uint32_t StartTime;
  uint32_t TimeLimit;
  uint32_t MaxTime;
  uint32_t MidTime;
  uint32_t SavedTimeLimit;
  uint32_t SavedMaxTime;
  uint32_t SavedMidTime;
  uint32_t BaseTime;
  // Helpers read it through the transposition table while the main thread may advance it.
  std::atomic<int32_t> Generation;
  uint32_t Reserved1;
  int32_t PollInterval;
  bool PonderOption;
  int32_t HashSizeMb;
  int32_t ThreadCount;
  int32_t Reserved2;
};

// Thread records 1..64; entry 0 is unused so that thread numbers index directly.
extern TThread SearchThreads[MaxThreads + 1];
extern Tgame Game;

void UpdatePv(int32_t move, TPv& dst, TPv& src);

// The thread's stop request, as every search node tests it: the main thread's time check and
// the driver set it from another thread, so the load is relaxed.
inline bool ThreadStopped(int32_t thread) { return SearchThreads[thread].Stop.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------
// Pruning and reduction tables, built by InitSearchTables at start-up, read-only afterwards.

constexpr int MaxTableDepth = 16;   // margins and move counts cover depths 0..16
constexpr int MaxReductionDepth = 127;
constexpr int MaxReductionMove = 256;

extern int32_t RazorMargin[MaxTableDepth + 1];
extern int32_t LmrFutilityMargin[MaxTableDepth + 1];
extern int32_t FutilityMargin[2][MaxTableDepth + 1];     // [improving][depth]
extern int32_t FutilityMoveCount[2][MaxTableDepth + 1];  // [improving][depth]
// [pvNode][improving][depth 1..127][move number 1..256]; index 0 of the last two is unused.
extern int32_t Reductions[2][2][MaxReductionDepth + 1][MaxReductionMove + 1];

void InitSearchUnit();
void InitSearchTables();
// Reduction in plies of the moveNumber-th move searched at a node of the given depth.
int32_t ComputeReduction(bool pvNode, bool improving, int32_t depth, int32_t moveNumber);

// Reductions lookup for any depth and move number: the table stops at depth 127 and move 256,
// and every row beyond depth 63 or move 63 equals the last one, so clamping answers the final
// iteration's depth 128 (and anything out of range) without leaving the table.
inline int32_t Reduction(bool pvNode, bool improving, int32_t depth, int32_t moveNumber) {
  if (depth < 1) depth = 1;
  if (depth > MaxReductionDepth) depth = MaxReductionDepth;
  if (moveNumber < 1) moveNumber = 1;
  if (moveNumber > MaxReductionMove) moveNumber = MaxReductionMove;
  return Reductions[pvNode][improving][depth][moveNumber];
}
