#include "search/records.h"

#include <cmath>

TThread SearchThreads[MaxThreads + 1];
Tgame Game;

int32_t RazorMargin[MaxTableDepth + 1];
int32_t LmrFutilityMargin[MaxTableDepth + 1];
int32_t FutilityMargin[2][MaxTableDepth + 1];
int32_t FutilityMoveCount[2][MaxTableDepth + 1];
int32_t Reductions[2][2][MaxReductionDepth + 1][MaxReductionMove + 1];

namespace {

// Nearest integer with an exact half going to the even neighbour (the default rounding mode).
int32_t RoundHalfEven(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

}  // namespace

void UpdatePv(int32_t move, TPv& dst, TPv& src) {
  if (src[0] > 127 || src[0] < 0) src[0] = 0;
  dst[1] = static_cast<int16_t>(move & 0xFFFF);
  for (int i = 1; i <= src[0]; i++) dst[i + 1] = src[i];
  dst[0] = static_cast<int16_t>(src[0] + 1);
}

namespace {

// ComputeReduction from the logarithms of its clamped depth and move number.
int32_t ReductionFromLogs(bool pvNode, bool improving, double logDepth, double logMove) {
  int32_t r = RoundHalfEven(logDepth * logMove / 1.95);
  if (pvNode) {
    r -= 1;
    if (r < 0) r = 0;
  }
  if (!pvNode && !improving && r >= 2) r += 1;
  return r;
}

}  // namespace

int32_t ComputeReduction(bool pvNode, bool improving, int32_t depth, int32_t moveNumber) {
  // Below 1 the logarithm is undefined; such nodes are not reduced.
  int32_t d = depth < 1 ? 1 : depth > 63 ? 63 : depth;
  int32_t m = moveNumber < 1 ? 1 : moveNumber > 63 ? 63 : moveNumber;
  return ReductionFromLogs(pvNode, improving, std::log(double(d)), std::log(double(m)));
}

void InitSearchTables() {
  for (int d = 0; d <= MaxTableDepth; d++) {
    RazorMargin[d] = 200 + 20 * d;
    LmrFutilityMargin[d] = 100 + 80 * d;
    FutilityMargin[0][d] = 70 * d;
    FutilityMargin[1][d] = 50 * d;
    FutilityMoveCount[0][d] = RoundHalfEven(2.4 + 0.74 * std::pow(double(d), 1.78));
    FutilityMoveCount[1][d] = RoundHalfEven(5.0 + std::pow(double(d), 2.0));
  }
  // The entries are ComputeReduction's, with each logarithm taken once instead of twice per
  // entry (the depth and the move number are clamped to 63 there as here).
  double logs[64];
  for (int n = 1; n <= 63; n++) logs[n] = std::log(double(n));
  for (int d = 1; d <= MaxReductionDepth; d++)
    for (int m = 1; m <= MaxReductionMove; m++) {
      const double ld = logs[d > 63 ? 63 : d], lm = logs[m > 63 ? 63 : m];
      for (int i = 0; i < 2; i++) {
        Reductions[1][i][d][m] = ReductionFromLogs(true, i != 0, ld, lm);
        Reductions[0][i][d][m] = ReductionFromLogs(false, i != 0, ld, lm);
      }
    }
}

void InitSearchUnit() { InitSearchTables(); }
