// Move-ordering statistics of one search thread: history, counter moves, killers and
// continuation histories, how they learn, and the score formulas the move pickers apply.
//
// Only quiet moves (none of bits 12-15 set) are learned. Every table is indexed by the signed
// piece code -6..6, stored at +6, and a square.
#pragma once
#include <cstdint>

#include "board/movegen.h"
#include "board/position.h"

using Thistory = int32_t[13][64];  // by piece code -6..6 (stored at +6) and square
using PHistory = Thistory*;

constexpr int32_t KillerPlies = 129;  // killers are kept for plies 1..129

// Gravity divisors: they cap |History| at 32 * 324 and a continuation entry at 32 * 936.
constexpr int32_t HistoryDivisor = 324;
constexpr int32_t ContinuationDivisor = 936;

// Lifts evasions that capture without loss above every history score and sinks losing ones
// below them.
constexpr int32_t EvasionCaptureBonus = 1048576;

struct TSortUnit {
  Thistory History;
  Thistory CounterMoves;                // move codes: the quiet reply to a piece arriving on a square
  int32_t Killers[KillerPlies + 1][2];  // by ply, used from 1; slot 0 the newer
  Thistory ContinuationHistory[13][64];
};

struct Ttree;

// Built by InitSortTables, read-only afterwards. MvvLva is [victim + 6][mover + 6].
extern int32_t MvvLva[13][13];
extern int32_t DepthSquares[129];

inline int32_t HistoryAt(const TSortUnit& sort, int32_t piece, int32_t sq) { return sort.History[piece + 6][sq]; }
inline int32_t& ContinuationEntry(PHistory slice, int32_t piece, int32_t sq) { return (*slice)[piece + 6][sq]; }
inline int32_t& CounterMoveAt(TSortUnit& sort, int32_t piece, int32_t sq) { return sort.CounterMoves[piece + 6][sq]; }
inline int32_t& KillerAt(TSortUnit& sort, int32_t ply, int32_t slot) { return sort.Killers[ply][slot]; }

// The slice of piece code 0 on square 0 stands for "no move" (null move, root).
inline PHistory NullContinuationSlice(TSortUnit& sort) { return &sort.ContinuationHistory[6][0]; }
inline PHistory ContinuationSlice(TSortUnit& sort, int32_t piece, int32_t sq) {
  return &sort.ContinuationHistory[piece + 6][sq];
}

// The board is the one before the move.
inline int32_t CaptureScore(int32_t move, const TBoard& board) {
  return MvvLva[board.Squares[MoveTo(move)] + 6][board.Squares[MoveFrom(move)] + 6];
}

// Depths above 17 teach nothing; callers pass depth 1 or more (below 1 gives 0 as well).
inline int32_t StatBonus(int32_t depth) {
  if (depth > 17 || depth < 1) return 0;
  return DepthSquares[depth] + 2 * depth - 2;
}

// The decay holds an entry within 32 * divisor as long as no bonus exceeds 321 in size, so the
// product stays far inside 32 bits.
inline void GravityUpdate(int32_t& entry, int32_t bonus, int32_t divisor) {
  const int32_t size = bonus < 0 ? -bonus : bonus;
  entry -= (size * entry) / divisor;
  entry += 32 * bonus;
}

inline void UpdateHistory(TSortUnit& sort, int32_t piece, int32_t to, int32_t bonus) {
  GravityUpdate(sort.History[piece + 6][to], bonus, HistoryDivisor);
}

// Entry [piece][to] of the slice of ply.
void UpdateContinuationHistory(Ttree& tree, int32_t ply, int32_t piece, int32_t to, int32_t bonus);
// The same for plies ply-1, ply-2 and ply-4, each only when a move was made there.
void UpdateContinuationHistories(Ttree& tree, int32_t ply, int32_t piece, int32_t to, int32_t bonus);
// History plus the three continuation entries; a ply without a move adds its null-slice entry.
int32_t QuietScore(const TSortUnit& sort, const Ttree& tree, int32_t ply, int32_t piece, int32_t to);
// Killers, history, continuation histories and the counter move after a quiet best move.
// excess is best value minus beta; quiets are the quiet moves searched at the node; prevMove
// is the move made at ply-1 (0 for none or a null move). board is the node's position.
void UpdateQuietStats(int32_t move, int32_t prevMove, int32_t depth, int32_t excess, Ttree& tree,
                      const TBoard& board, TSortUnit& sort, const int32_t* quiets, int32_t quietCount,
                      int32_t ply);

// Score entries lo..hi (inclusive) of the list.
void ScoreCaptures(int32_t lo, int32_t hi, TMoveList& list, const TBoard& board);
void ScoreQuiets(int32_t lo, int32_t hi, int32_t ply, const Ttree& tree, const TBoard& board,
                 const TSortUnit& sort, TMoveList& list);
// Winning or equal captures first, then the rest by history, then every losing move.
void ScoreEvasions(int32_t lo, int32_t hi, TMoveList& list, const TBoard& board, const TSortUnit& sort);

// best to the front of entries lo..hi, the others in their order.
void OrderRootMoves(int32_t best, int32_t lo, int32_t hi, TMoveList& list);
// Stable sort of entries lo..hi by descending score.
void SortMoves(TMoveList& list, int32_t lo, int32_t hi);

void InitSortTables();
void InitSortUnit();
// Clears one thread's statistics and search stack at a new game.
void ClearHistory(TSortUnit& sort, Ttree& tree);
