// Pawn structure and the per-thread pawn table.
//
// Everything that depends on the pawns alone is scored once per pawn structure and kept in
// a table per search thread, indexed by PawnKey AND PawnMask; a miss overwrites its slot.
#pragma once
#include <cstdint>
#include "board/position.h"

struct TThread;

struct TPawnEntry {
  uint64_t Key;        // PawnKey of the structure; 0 in a cleared slot
  int16_t ValueMg;     // white minus black
  int16_t ValueEg;
  TBitboard Passed;    // passed pawns of both colours
  // King-shelter cache, valid while Key, the king square and the castling bits all match.
  uint8_t ShelterWhite;
  uint8_t ShelterBlack;
  int8_t ShelterKingWhite;     // -1: nothing cached
  int8_t ShelterKingBlack;
  uint8_t ShelterCastleWhite;  // CastleRights and 3; 255: nothing cached
  uint8_t ShelterCastleBlack;  // CastleRights and 12; 255: nothing cached
  // Four 4-bit pawn counts: white light, white dark, black light, black dark (bits 0, 4,
  // 8, 12). Read a field as (ColorCounts >> shift) & 15: the top field may make it negative.
  int16_t ColorCounts;
};

// By relative rank 1..8 (the rank for white, 9 - rank for black); [0] unused.
inline constexpr int32_t PassedBonus[2][9] = {{0, 0, 2, 2, 12, 30, 65, 100, 0},
                                              {0, 0, 3, 6, 15, 30, 65, 100, 0}};
inline constexpr int32_t LeverBonus[2][9] = {{0, 0, 0, 0, 0, 6, 13, 0, 0},
                                             {0, 0, 0, 0, 0, 6, 13, 0, 0}};
inline constexpr int32_t ConnectedSeed[9] = {0, 0, 2, 6, 6, 20, 32, 64, 128};

// [relative rank][unopposed][phalanx][supported twice]; filled for ranks 2..7, ranks 0, 1
// and 8 stay 0 so that a pawn on a back rank (never in a real game) reads nothing odd.
extern int32_t ConnectedMg[9][2][2][2];
extern int32_t ConnectedEg[9][2][2][2];

void InitConnectedPawns();
// The unit's start-up: the connected-pawn tables. Needs no board table.
void PawnUnitInit();

// Releases the pawn tables and gives threads 1..ThreadCount an even share of mb megabytes
// (1,024 entries per megabyte), cleared. Never fails: a refused allocation is retried smaller.
void AllocPawnTables(int32_t mb);
// Releases one thread's pawn table (length 0).
void FreePawnTable(TThread& thread);

// Slot index into SearchThreads[thread].PawnTable holding the entry of board.PawnKey.
int64_t ProbePawns(const TBoard& board, int32_t thread);
