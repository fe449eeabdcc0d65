// Search records shared by every search routine: the per-thread record, the game record,
// the search stack, principal variations and the score constants.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/movegen.h"
#include "board/position.h"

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

using Thistory = int32_t[13][64];  // by piece code -6..6 (stored at +6) and square
using PHistory = Thistory*;

struct TTreeEntry {
  int32_t Stage;
  int32_t StageCount;
  int32_t StageIndex;
  int32_t BadCaptureCount;
  int32_t QuietSelect;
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

// Killers, counter moves and histories of one thread; grows with the move-ordering unit.
struct TSortUnit {
  int32_t Reserved;
};

struct TMatEntry;
struct TPawnEntry;

struct TThread {
  int32_t Index;
  uint32_t Handle;
  std::atomic<bool> Alive;
  std::atomic<bool> Idle;
  std::atomic<bool> Go;
  std::atomic<bool> Stop;
  int32_t CompletedDepth;
  int32_t RootMoveCount;
  int32_t NullMovePly;
  int32_t NullMoveColor;
  TBoard Board;
  Ttree Tree;
  TSortUnit Sort;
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
  int32_t Generation;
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
void InitSearchUnit();
