// Specialised endgames: evaluation routines whose score replaces the whole evaluation, and
// scaling routines that lower the factor (in 64ths) applied to the score of the side ahead.
// Each routine relies on the material its code in the material table guarantees.
#pragma once
#include <array>
#include <cstdint>

#include "board/position.h"

// Bonus for the weak king's square: the nearer the edge, the more.
inline constexpr std::array<int32_t, 64> PushToEdges = {
    100, 90, 80, 70, 70, 80, 90, 100,  // rank 1
    90,  70, 60, 50, 50, 60, 70, 90,   //
    80,  60, 40, 30, 30, 40, 60, 80,   //
    70,  50, 30, 20, 20, 30, 50, 70,   //
    70,  50, 30, 20, 20, 30, 50, 70,   //
    80,  60, 40, 30, 30, 40, 60, 80,   //
    90,  70, 60, 50, 50, 60, 70, 90,   //
    100, 90, 80, 70, 70, 80, 90, 100,  // rank 8
};

// By the distance of the two kings; entry 0 only guards kings on one square.
inline constexpr std::array<int32_t, 9> PushClose = {0, 0, 50, 40, 30, 20, 10, 5, 0};

// Weak king's bonus in the knight-and-bishop mate, toward a corner of the bishop's colour:
// [0] light-squared bishop (a8, h1), [1] dark-squared bishop (a1, h8).
inline constexpr std::array<std::array<int32_t, 64>, 2> PushToCorners = [] {
  std::array<std::array<int32_t, 64>, 2> t{};
  for (int s = 0; s < 64; s++) {
    const int f = s & 7, r = s >> 3;
    const int light = f > r ? f - r : r - f;
    const int dark = f + r > 7 ? f + r - 7 : 7 - f - r;
    t[0][s] = light == 7 ? 100 : 20 + 10 * light;
    t[1][s] = dark == 7 ? 100 : 20 + 10 * dark;
  }
  return t;
}();

// By the rank 1..8 of the most advanced pawn as its owner sees it.
inline constexpr std::array<int32_t, 9> KrppkrpScale = {0, 0, 12, 12, 24, 32, 48, 64, 0};

int32_t EvalKPK(const TBoard& board);
int32_t EvalKXK(int32_t valueEg, const TBoard& board);
int32_t EvalKNNK();
int32_t EvalKBNK(int32_t valueEg, const TBoard& board);
int32_t EvalKQKR(int32_t valueEg, const TBoard& board);
int32_t EvalKRKP(const TBoard& board);
int32_t EvalKQKP(const TBoard& board);

void ScaleKPsKWhite(int32_t& scaleWhite, const TBoard& board);
void ScaleKPsKBlack(int32_t& scaleBlack, const TBoard& board);
void ScaleKBPsKWhite(int32_t& scaleWhite, const TBoard& board);
void ScaleKBPsKBlack(int32_t& scaleBlack, const TBoard& board);
void ScaleKBPKNWhite(int32_t& scaleWhite, const TBoard& board);
void ScaleKBPKNBlack(int32_t& scaleBlack, const TBoard& board);
void ScaleKQKRPs(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board);
void ScaleKRPKBWhite(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board);
void ScaleKRPKBBlack(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board);
void ScaleKRPPKRPWhite(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board);
void ScaleKRPPKRPBlack(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board);

// One bishop each; called by Evaluate in late endgames.
void ScaleBishops(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board);
