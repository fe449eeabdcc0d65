// The per-thread material table: everything that depends on the piece counts alone,
// computed once per material configuration and found again by MaterialKey.
#pragma once
#include <cstdint>

#include "board/position.h"

struct TThread;

// One slot of a thread's material table; a cleared slot is all zero.
struct TMatEntry {
  uint64_t Key;        // MaterialKey of the configuration; 0 in a cleared slot
  int16_t ValueMg;     // white minus black
  int16_t ValueEg;
  uint8_t ScaleWhite;  // in 64ths, applied when white is ahead
  uint8_t ScaleBlack;
  uint8_t EvalId;      // specialised evaluation, 0 none
  uint8_t ScaleId;     // scaling routine, 0 none
  uint8_t Phase;       // 0 bare endgame .. 32 full midgame
};

// EvalId codes.
constexpr uint8_t EvalIdKXK = 1;
constexpr uint8_t EvalIdKNNK = 2;
constexpr uint8_t EvalIdKBNK = 3;
constexpr uint8_t EvalIdKQKR = 4;
constexpr uint8_t EvalIdKPK = 9;
constexpr uint8_t EvalIdKRKP = 10;
constexpr uint8_t EvalIdKQKP = 11;

// ScaleId codes.
constexpr uint8_t ScaleIdKPsK = 5;
constexpr uint8_t ScaleIdKBPsKWhite = 7;
constexpr uint8_t ScaleIdKBPsKBlack = 8;
constexpr uint8_t ScaleIdKQKRPs = 12;
constexpr uint8_t ScaleIdKRPKBWhite = 13;
constexpr uint8_t ScaleIdKRPKBBlack = 14;
constexpr uint8_t ScaleIdKRPPKRPWhite = 15;
constexpr uint8_t ScaleIdKRPPKRPBlack = 16;

// Releases the material tables of all 64 thread records and gives threads 1..ThreadCount
// an even share of mb megabytes (2,048 entries per megabyte), cleared. When memory is short
// a thread gets a smaller power-of-two share instead; it never goes without a table.
void AllocMaterialTables(int32_t mb);

// Releases one thread's table (length 0, mask 0).
void FreeMaterialTable(TThread& thread);

// Slot index into SearchThreads[thread].MaterialTable holding the board's material entry.
// A thread without a table is given a one-slot table so that a probe never fails.
int64_t ProbeMaterial(const TBoard& board, int32_t thread);

// Midgame and endgame material balance (white minus black) of the piece counts.
void MaterialBalance(int32_t& mg, int32_t& eg, int32_t wP, int32_t bP, int32_t wN, int32_t bN, int32_t wB,
                     int32_t bB, int32_t wR, int32_t bR, int32_t wQ, int32_t bQ);

// Score of the specialised evaluation evalId, from the side to move's view; 0 for an
// unknown code.
int32_t EvaluateEndgame(uint8_t evalId, int32_t valueEg, const TBoard& board);

// Runs the scaling routine(s) of scaleId, which may lower either working scale.
void ScaleEndgame(uint8_t scaleId, int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board);
