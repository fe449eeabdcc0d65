// Non-pawn piece values, piece-square tables and mobility tables.
//
// PstMg/PstEg and the mobility rows are filled once by InitEvalTables at start-up and are
// read-only afterwards, shared by every search thread.
#pragma once
#include <cstdint>

struct TBoard;

// By piece type 0..6 (none, pawn, knight, bishop, rook, queen, king). The sums identify small
// material sets exactly: 320 N, 325 B, 500 R, 640 NN, 645 NB, 960 Q.
constexpr int32_t NonPawnValue[7] = {0, 0, 320, 325, 500, 960, 0};

// [colour][piece type 1..6][square]; type 0 is unused. The black half holds the negated
// value of the reflected square, so the plain sum over all pieces is white minus black.
// Pawn and rook endgame entries are 0, and so are pawns on ranks 1 and 8: a promotion may
// leave the pawn's value in the running sums.
extern int32_t PstMg[2][7][64];
extern int32_t PstEg[2][7][64];

// [0] midgame row, [1] endgame row, indexed by the number of reachable squares.
extern int32_t KnightMobility[2][9];
extern int32_t BishopMobility[2][14];
extern int32_t RookMobility[2][15];
extern int32_t QueenMobility[2][28];

// Entry n of a row of size entries running from low at 0 to high at size - 1: steep over the
// first two counts, linear to 70 % of the range at the middle, gentler to the top.
int32_t MobilityCurve(int32_t n, int32_t size, double low, double high);
// A logarithmic alternative to MobilityCurve; no table uses it.
int32_t LogInterpolate(int32_t n, int32_t max, double low, double high);

// The piece-square sums of a position from scratch, over its pieces in ascending square order.
void ComputePsq(int32_t& mg, int32_t& eg, const TBoard& board);

void InitEvalTables();
// The unit's start-up entry.
void EvalUnitInit();
