// Bit routines on 64-bit square sets and the board tables built once at start-up.
//
// Squares are 8 * rank + file (a1 = 0, h8 = 63), -1 = no square; colour 0 white, 1 black;
// piece codes are the type 1..6 (pawn..king) for white, its negative for black, 0 empty.
// Tables indexed by file or rank count them 1..8 (file a = 1, rank 1 = 1).
//
// The constant tables are constexpr here so that the hot paths fold them; the start-up
// tables (from PopCnt16 on) are filled by InitBitTables and read-only afterwards.
#pragma once
#include <array>
#include <cstdint>

using TBitboard = uint64_t;

// ---------------------------------------------------------------------------------------
// Constant tables

namespace bitboard_detail {

constexpr int FileIndex(int sq) { return sq & 7; }
constexpr int RankIndex(int sq) { return sq >> 3; }
constexpr int AbsDiff(int a, int b) { return a > b ? a - b : b - a; }

// Steps off the board are dropped: a step is kept when it lands on the board within
// `reach` files of the origin (which rules out wrapping around the a/h border).
constexpr TBitboard StepSet(int sq, const int (&steps)[8][2], int count) {
  TBitboard bb = 0;
  for (int i = 0; i < count; i++) {
    int f = FileIndex(sq) + steps[i][0], r = RankIndex(sq) + steps[i][1];
    if (f >= 0 && f < 8 && r >= 0 && r < 8) bb |= TBitboard(1) << (8 * r + f);
  }
  return bb;
}

constexpr int KnightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int WhitePawnSteps[8][2] = {{-1, 1}, {1, 1}};
constexpr int BlackPawnSteps[8][2] = {{-1, -1}, {1, -1}};

constexpr TBitboard RaySet(int sq, int df, int dr) {
  TBitboard bb = 0;
  int f = FileIndex(sq) + df, r = RankIndex(sq) + dr;
  while (f >= 0 && f < 8 && r >= 0 && r < 8) {
    bb |= TBitboard(1) << (8 * r + f);
    f += df;
    r += dr;
  }
  return bb;
}

}  // namespace bitboard_detail

inline constexpr std::array<int32_t, 256> PopCnt8 = [] {
  std::array<int32_t, 256> t{};
  for (int i = 0; i < 256; i++)
    for (int b = 0; b < 8; b++) t[i] += (i >> b) & 1;
  return t;
}();

inline constexpr const char* SquareName[64] = {
    "a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1", "a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2",
    "a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3", "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4",
    "a5", "b5", "c5", "d5", "e5", "f5", "g5", "h5", "a6", "b6", "c6", "d6", "e6", "f6", "g6", "h6",
    "a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7", "a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8"};

// Indexed 1..8; entries 0 and 9 are empty so that a neighbour of the a- or h-file (or of
// rank 1 or 8) selects nothing.
inline constexpr std::array<TBitboard, 10> RankBB = [] {
  std::array<TBitboard, 10> t{};
  for (int r = 1; r <= 8; r++) t[r] = TBitboard(0xFF) << (8 * (r - 1));
  return t;
}();

inline constexpr std::array<TBitboard, 10> FileBB = [] {
  std::array<TBitboard, 10> t{};
  for (int f = 1; f <= 8; f++) t[f] = TBitboard(0x0101010101010101ULL) << (f - 1);
  return t;
}();

// SquareBB[-1] and SquareBB[64] are empty: an absent square selects nothing.
inline constexpr std::array<TBitboard, 66> SquareBBStore = [] {
  std::array<TBitboard, 66> t{};
  for (int s = 0; s < 64; s++) t[s + 1] = TBitboard(1) << s;
  return t;
}();
inline constexpr const TBitboard* SquareBB = SquareBBStore.data() + 1;

inline constexpr std::array<TBitboard, 64> KnightAttacks = [] {
  std::array<TBitboard, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = bitboard_detail::StepSet(s, bitboard_detail::KnightSteps, 8);
  return t;
}();

inline constexpr std::array<TBitboard, 64> KingAttacks = [] {
  std::array<TBitboard, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = bitboard_detail::StepSet(s, bitboard_detail::KingSteps, 8);
  return t;
}();

inline constexpr std::array<std::array<TBitboard, 64>, 2> PawnAttacks = [] {
  std::array<std::array<TBitboard, 64>, 2> t{};
  for (int s = 0; s < 64; s++) {
    t[0][s] = bitboard_detail::StepSet(s, bitboard_detail::WhitePawnSteps, 2);
    t[1][s] = bitboard_detail::StepSet(s, bitboard_detail::BlackPawnSteps, 2);
  }
  return t;
}();

inline constexpr std::array<TBitboard, 64> BishopPseudoAttacks = [] {
  std::array<TBitboard, 64> t{};
  for (int s = 0; s < 64; s++)
    t[s] = bitboard_detail::RaySet(s, 1, 1) | bitboard_detail::RaySet(s, -1, 1) |
           bitboard_detail::RaySet(s, 1, -1) | bitboard_detail::RaySet(s, -1, -1);
  return t;
}();

inline constexpr std::array<TBitboard, 64> RookLines = [] {
  std::array<TBitboard, 64> t{};
  for (int s = 0; s < 64; s++)
    t[s] = RankBB[bitboard_detail::RankIndex(s) + 1] | FileBB[bitboard_detail::FileIndex(s) + 1];
  return t;
}();

inline constexpr std::array<TBitboard, 64> QueenLines = [] {
  std::array<TBitboard, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = RookLines[s] | BishopPseudoAttacks[s];
  return t;
}();

inline constexpr std::array<int32_t, 64> FileOf = [] {
  std::array<int32_t, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = bitboard_detail::FileIndex(s) + 1;
  return t;
}();

inline constexpr std::array<int32_t, 64> RankOf = [] {
  std::array<int32_t, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = bitboard_detail::RankIndex(s) + 1;
  return t;
}();

// Indexed by piece code -6..6.
inline constexpr std::array<int32_t, 13> TypeOfStore = {6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
inline constexpr const int32_t* TypeOf = TypeOfStore.data() + 6;
inline constexpr std::array<int32_t, 13> ColorOfStore = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
inline constexpr const int32_t* ColorOf = ColorOfStore.data() + 6;

inline constexpr int32_t PawnPush[2] = {8, -8};

// Rights that survive a move leaving or reaching the square (rights bits: 1 white short,
// 2 white long, 4 black short, 8 black long).
inline constexpr std::array<int32_t, 64> CastleRightsMask = [] {
  std::array<int32_t, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = 0xFF;
  t[0] = 0xFD;
  t[4] = 0xFC;
  t[7] = 0xFE;
  t[56] = 0xF7;
  t[60] = 0xF3;
  t[63] = 0xFB;
  return t;
}();

inline constexpr std::array<int32_t, 64> FlipRank = [] {
  std::array<int32_t, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = s ^ 56;
  return t;
}();

inline constexpr std::array<int32_t, 64> FlipFile = [] {
  std::array<int32_t, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = s ^ 7;
  return t;
}();

// Squares that must be empty to castle, indexed 0 white short (f1 g1), 1 white long
// (b1 c1 d1), 2 black short (f8 g8), 3 black long (b8 c8 d8).
inline constexpr TBitboard CastlePathMask[4] = {
    (TBitboard(1) << 5) | (TBitboard(1) << 6),
    (TBitboard(1) << 1) | (TBitboard(1) << 2) | (TBitboard(1) << 3),
    (TBitboard(1) << 61) | (TBitboard(1) << 62),
    (TBitboard(1) << 57) | (TBitboard(1) << 58) | (TBitboard(1) << 59)};

// Light squares have an odd 0-based file + rank (b1, d1, ..., a2, ...).
inline constexpr TBitboard LightSquares = 0x55AA55AA55AA55AAULL;
inline constexpr TBitboard DarkSquares = ~LightSquares;

// White: ranks 4-6, black: ranks 3-5, both without the a- and h-files.
inline constexpr TBitboard OutpostZone[2] = {
    (RankBB[4] | RankBB[5] | RankBB[6]) & ~FileBB[1] & ~FileBB[8],
    (RankBB[3] | RankBB[4] | RankBB[5]) & ~FileBB[1] & ~FileBB[8]};

// Files c-f of ranks 2-4 (white) or 5-7 (black).
inline constexpr TBitboard SpaceZone[2] = {
    (RankBB[2] | RankBB[3] | RankBB[4]) & (FileBB[3] | FileBB[4] | FileBB[5] | FileBB[6]),
    (RankBB[5] | RankBB[6] | RankBB[7]) & (FileBB[3] | FileBB[4] | FileBB[5] | FileBB[6])};

// ---------------------------------------------------------------------------------------
// Start-up tables (InitBitTables)

extern int32_t PopCnt16[65536];
extern uint8_t Distance[64][64];
extern uint8_t FileDistance[64][64];
// 10 x 10 board with a border: entry 10 * file + rank (both 1..8) holds the square, the
// border entries -1.
extern int32_t Mailbox[100];
extern TBitboard Between[64][64];
extern TBitboard Line[64][64];
extern TBitboard ForwardRanks[2][64];
extern TBitboard AdjacentFiles[64];
extern TBitboard PassedPawnMask[2][64];

// ---------------------------------------------------------------------------------------
// Bit routines. Neither scan is ever called with an empty set.

inline int32_t BitScanForward(TBitboard bb) { return __builtin_ctzll(bb); }

inline int32_t BitScanReverse(TBitboard bb) { return 63 - __builtin_clzll(bb); }

inline int32_t BitCount(TBitboard bb) {
#ifdef CORVANE_POPCNT
  return __builtin_popcountll(bb);
#else
  return PopCnt16[bb & 0xFFFF] + PopCnt16[(bb >> 16) & 0xFFFF] + PopCnt16[(bb >> 32) & 0xFFFF] +
         PopCnt16[bb >> 48];
#endif
}

const char* GetVersionText();

// Builds every start-up table, the magic attack tables and last the KPK table.
void InitBitTables();
// The unit's initialisation: the last of the program's units to start.
void BitTablesUnitInit();

// Debugging aid: eight ranks of "X" and "." with rank 8 on top.
void PrintBitboard(TBitboard bb);
