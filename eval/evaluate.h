// Static evaluation, in centipawns from the side to move's view.
//
// A tapered evaluation: midgame and endgame terms, white minus black, blended by the game
// phase of the material entry and scaled by the factor of the side that is ahead. The only
// memory between calls is the thread's material and pawn tables and, for Evaluate, its cache
// of earlier results by whole position key (which only saves work).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "board/position.h"
#include "eval/evalstate.h"

// Units a piece attacking the enemy king set adds, and the midgame bonus of a piece standing
// in its own king's zone; by piece type.
inline constexpr T6 KingAttackWeight = {0, 0, 15, 15, 25, 45, 0};
inline constexpr T6 KingDefenderBonus = {0, 0, 2, 4, 4, 1, 0};

// [colour][rank 1..8]: the rank as the colour sees it; [c][0] unused.
inline constexpr int32_t RelativeRank[2][9] = {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 8, 7, 6, 5, 4, 3, 2, 1}};

// [colour][0 light, 1 dark]: bit position of the colour's pawn count in ColorCounts.
inline constexpr int32_t PawnColorShift[2][2] = {{0, 4}, {8, 12}};

// [0] midgame, [1] endgame, by the type of the attacked piece.
inline constexpr T6 ThreatByMinor[2] = {{0, 0, 15, 15, 25, 20, 0}, {0, 10, 15, 15, 40, 45, 0}};
inline constexpr T6 ThreatByRook[2] = {{0, 0, 10, 10, 0, 15, 0}, {0, 5, 15, 15, 10, 20, 0}};

// By the number of pieces attacking the king zone: the square of the count, at most 100.
// Larger counts (only reachable after many promotions) read the last entry.
inline constexpr int32_t KingDangerTable[16] = {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 100, 100, 100, 100, 100};
constexpr int32_t KingDangerLast = 15;

// Tempo for the side to move.
constexpr int32_t TempoBonus = 8;
// Null-window nodes whose base score is this far from equality skip the piece terms.
constexpr int32_t LazyMargin = 600;

int32_t Evaluate(TBoard& board, int32_t thread, int32_t alpha, int32_t beta);
// The memory of thread's cache of recent evaluations, to be made resident before a search.
std::span<std::byte> EvalCacheMemory(int32_t thread);
// The same evaluation, leaving its working set in st (cleared first) for inspection; after
// an early return only the fields filled up to that point are meaningful.
int32_t EvaluateInto(const TBoard& board, int32_t thread, int32_t alpha, int32_t beta, TEvalState& st);

// The second-half blocks over one colour and the working set of a full evaluation.
// King danger of the king of colour t, credited to the other colour.
void KingAttackScore(int32_t t, const TBoard& board, TEvalState& st);
// Threats of colour a against the pieces of the other colour.
void ThreatScore(int32_t a, const TBoard& board, TEvalState& st);
// Space of colour c (callers apply it only while the phase is above 26).
void SpaceScore(int32_t c, const TBoard& board, TEvalState& st);
