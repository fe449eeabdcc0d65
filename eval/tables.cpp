/*
 * Builds the piece-square and mobility tables at start-up and sums the piece-square values of a
 * board. The half-width grids are mirrored to 64 squares, then InitEvalTables writes them as they
 * are for white and negated for black. The mobility rows come from one curve, evaluated separately
 * for midgame and endgame. InitEvalTables has to finish before ComputePsq is called or a search
 * thread reads the tables, because nothing here locks them.
 */
#include "eval/tables.h"

#include <cmath>

#include "board/bitboard.h"
#include "board/position.h"

int32_t PstMg[2][7][64];
int32_t PstEg[2][7][64];

int32_t KnightMobility[2][9];
int32_t BishopMobility[2][14];
int32_t RookMobility[2][15];
int32_t QueenMobility[2][28];

namespace {

// Every grid is symmetric between the wings, so only files a to d are written, rank 8 on top.
using THalfGrid = int32_t[8][4];

constexpr THalfGrid PawnMg = {
    {0, 0, 0, 0}, {-9, -2, 0, 3}, {-9, -2, 0, 3}, {-9, -2, 2, 10},
    {-9, -2, 4, 15}, {-9, -2, 2, 10}, {-9, -2, 0, 3}, {0, 0, 0, 0}};

constexpr THalfGrid KnightMg = {
    {-75, -25, -15, -10}, {-25, -5, 0, 5}, {-5, 15, 25, 30}, {-10, 5, 15, 25},
    {-10, 5, 15, 20}, {-30, -10, 0, 5}, {-35, -20, -10, -5}, {-55, -40, -30, -25}};
constexpr THalfGrid KnightEg = {
    {-45, -35, -15, 0}, {-25, -20, -10, 5}, {-20, -15, 0, 10}, {-15, -10, 5, 15},
    {-15, -10, 5, 15}, {-20, -15, 0, 10}, {-25, -20, -5, 5}, {-40, -35, -20, -5}};

constexpr THalfGrid BishopMg = {
    {-16, -8, -10, -12}, {-12, 4, -2, -4}, {-10, 4, 0, -2}, {-10, 6, 2, 0},
    {-10, 8, 4, 0}, {-8, 8, 4, 0}, {-12, 4, 0, -4}, {-20, -8, -12, -16}};
constexpr THalfGrid BishopEg = {
    {-25, -16, -16, -10}, {-16, -8, -8, 0}, {-14, -6, -5, 0}, {-14, -6, -7, 3},
    {-14, -6, -7, 4}, {-12, -4, -6, 4}, {-16, -8, -10, 0}, {-25, -16, -18, -10}};

constexpr THalfGrid RookMg = {
    {-8, -6, -4, -2}, {-4, 2, 3, 5}, {-8, -1, 0, 1}, {-8, -1, 0, 1},
    {-8, -1, 0, 1}, {-8, -3, -1, 1}, {-8, -3, -1, 1}, {-10, -6, -6, -3}};

constexpr THalfGrid QueenMg = {
    {-1, -1, 0, 0}, {-1, 2, 2, 2}, {-1, 2, 2, 3}, {-1, 2, 2, 3},
    {0, 2, 4, 4}, {-1, 2, 4, 4}, {-2, 2, 4, 4}, {0, 0, 0, 0}};
constexpr THalfGrid QueenEg = {
    {-30, -20, -15, -10}, {-20, -15, -10, -5}, {-15, -6, -4, 0}, {-10, -2, 4, 8},
    {-10, -2, 4, 6}, {-15, -5, -2, 2}, {-25, -15, -10, 0}, {-30, -25, -15, -10}};

// The two king grids pull in opposite directions: going from g1 to d4 changes the midgame value
// from 0 to -85 but the endgame value from 30 to 85.
constexpr THalfGrid KingMg = {
    {-95, -95, -95, -95}, {-95, -95, -95, -95}, {-80, -80, -95, -95}, {-65, -65, -80, -95},
    {-55, -55, -65, -85}, {-45, -30, -55, -80}, {-15, -5, -30, -60}, {-15, 0, -15, -50}};
constexpr THalfGrid KingEg = {
    {10, 30, 40, 45}, {25, 45, 60, 65}, {45, 70, 75, 80}, {50, 75, 85, 90},
    {50, 75, 80, 85}, {40, 65, 75, 80}, {25, 45, 60, 65}, {10, 30, 40, 45}};

// The full 64-square grids, a1 = 0.
struct TPstGrid {
  int32_t Value[64];
};

// Row 0 of a half grid is rank 8, hence 7 - rank, and files e to h read the columns of d to a. So
// g1 (s = 6) takes row 7, column 1, the same entry as b1.
constexpr TPstGrid Expand(const THalfGrid& half) {
  TPstGrid g{};
  for (int s = 0; s < 64; s++) {
    const int file = s & 7, rank = s >> 3;
    g.Value[s] = half[7 - rank][file < 4 ? file : 7 - file];
  }
  return g;
}

// In build order, with the table (0 midgame, 1 endgame) and piece type each grid fills.
struct TPstSourceEntry {
  int32_t Phase;
  int32_t Type;
  TPstGrid Grid;
};

constexpr TPstSourceEntry PstSource[10] = {
    {0, 1, Expand(PawnMg)},   {0, 2, Expand(KnightMg)}, {1, 2, Expand(KnightEg)},
    {0, 3, Expand(BishopMg)}, {1, 3, Expand(BishopEg)}, {0, 4, Expand(RookMg)},
    {0, 5, Expand(QueenMg)},  {1, 5, Expand(QueenEg)},  {0, 6, Expand(KingMg)},
    {1, 6, Expand(KingEg)}};

// N is deduced from the row array, so the loop bound and the curve's top end follow the declared
// table size.
template <int N>
void FillMobility(int32_t (&row)[2][N], double lowMg, double highMg, double lowEg, double highEg) {
  for (int n = 0; n < N; n++) {
    row[0][n] = MobilityCurve(n, N, lowMg, highMg);
    row[1][n] = MobilityCurve(n, N, lowEg, highEg);
  }
}

// Ties go to the even neighbour under the default rounding mode.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// h and k split the row into its upper and lower part. For size 9 they are 4 and 5: with low -30
// and high 15, counts 1, 2, 3 and 6 give -23, -19, -12 and 6. The end tests come before those for
// 1 and 2, so a very short row still finishes at high, and the divisors k - 2 and h - 1 are not
// zero where they are used.
int32_t MobilityCurve(int32_t n, int32_t size, double low, double high) {
  const double diff = high - low;
  const int32_t h = size / 2;
  const int32_t k = size - h;
  double v;
  if (n == 0)
    v = low;
  else if (n == size - 1)
    v = high;
  else if (n == 1)
    v = low + 0.15 * diff;
  else if (n == 2)
    v = low + 0.25 * diff;
  else if (n <= k)
    v = low + 0.25 * diff + (n - 2) * (0.45 * diff) / (k - 2);
  else
    v = low + 0.7 * diff + (n - k) * (0.3 * diff) / (h - 1);
  return RoundHalfEven(v);
}

// Both ends are stretched by 7.5 %, so -40 and 40 become -43 at n = 0 and 43 at n = max. max must
// be above 0, as log(1) would make the divisor zero.
int32_t LogInterpolate(int32_t n, int32_t max, double low, double high) {
  const double lo = 1.075 * low, hi = 1.075 * high;
  return RoundHalfEven(lo + (hi - lo) * std::log(n + 1.0) / std::log(max + 1.0));
}

void ComputePsq(int32_t& mg, int32_t& eg, const TBoard& board) {
  mg = 0;
  eg = 0;
  for (TBitboard bb = board.AllPieces; bb; bb &= bb - 1) {
    const int32_t s = BitScanForward(bb);
    const int32_t p = board.Squares[s];
    mg += PstMg[ColorOf[p]][TypeOf[p]][s];
    eg += PstEg[ColorOf[p]][TypeOf[p]][s];
  }
}

void InitEvalTables() {
  // PstSource has no endgame grid for pawns or rooks; this clearing is what sets their entries,
  // and those of type 0, to 0.
  for (int c = 0; c < 2; c++)
    for (int t = 0; t < 7; t++)
      for (int s = 0; s < 64; s++) {
        PstMg[c][t][s] = 0;
        PstEg[c][t][s] = 0;
      }

  for (const TPstSourceEntry& e : PstSource) {
    int32_t(&table)[2][7][64] = e.Phase == 0 ? PstMg : PstEg;
    for (int s = 0; s < 64; s++) {
      table[0][e.Type][s] = e.Grid.Value[s];
      // 63 - s turns the board by half a circle, which equals a plain rank flip only because
      // Expand makes each grid symmetric between the wings. A black knight on g8 (62) reads b1
      // (1), -40 in the midgame, and stores 40.
      table[1][e.Type][s] = -e.Grid.Value[63 - s];
    }
  }

  FillMobility(KnightMobility, -30, 15, -30, 12);
  FillMobility(BishopMobility, -20, 40, -20, 40);
  FillMobility(RookMobility, -25, 25, -30, 70);
  FillMobility(QueenMobility, -15, 45, -15, 80);
}

void EvalUnitInit() { InitEvalTables(); }
