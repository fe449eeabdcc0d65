// The position record, the undo record, the move code and the zobrist key tables.
#pragma once
#include <array>
#include <cstdint>

#include "board/bitboard.h"

// Move code: bits 0-5 from, 6-11 to, 12-14 promotion type, 15 capture flag; 0 = no move.
constexpr int MoveFrom(int move) { return move & 63; }
constexpr int MoveTo(int move) { return (move >> 6) & 63; }
constexpr int MovePromotion(int move) { return (move >> 12) & 7; }
constexpr bool MoveIsCapture(int move) { return (move & 32768) != 0; }
constexpr int CaptureFlag = 32768;

// A thread's node counter, read by the main thread for its reports while the owner counts:
// relaxed atomic loads and stores (the owner is the only writer, so an increment needs no
// locked instruction). Plain data, so a TBoard stays copyable with memcpy.
struct TNodeCounter {
  int64_t Value;
  operator int64_t() const { return __atomic_load_n(&Value, __ATOMIC_RELAXED); }
  TNodeCounter& operator=(int64_t v) {
    __atomic_store_n(&Value, v, __ATOMIC_RELAXED);
    return *this;
  }
  void operator++(int) { __atomic_store_n(&Value, __atomic_load_n(&Value, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED); }
};

struct TBoard {
  int32_t SideToMove;
  TBitboard PieceBB[6];   // by piece type 1..5 (pawn..queen), both colours; [0] unused
  TBitboard ColorBB[2];
  int32_t Squares[64];
  int32_t KingSquare[2];
  TBitboard AllPieces;
  int32_t EpSquare;
  int32_t CastleRights;   // 1 white short, 2 white long, 4 black short, 8 black long
  int32_t Rule50;
  int32_t MoveNumber;
  TBitboard Checkers;
  int32_t CapturedPiece;
  uint64_t Key;
  uint64_t PawnKey;
  uint64_t MaterialKey;
  int32_t NonPawnMaterial[2];
  int32_t PsqMg;
  int32_t PsqEg;
  TNodeCounter Nodes;
  int32_t TimeCheckCountdown;
  int32_t PliesFromNull;
};

struct TUndo {
  bool IsCapture;
  bool IsCastle;
  bool IsEnPassant;
  int32_t EpSquare;
  int32_t CastleRights;
  int32_t Rule50;
  TBitboard Checkers;
  int32_t CapturedPiece;
  uint64_t Key;
  uint64_t PawnKey;
  uint64_t MaterialKey;
  int32_t NonPawnMaterial[2];
  int32_t PsqMg;
  int32_t PsqEg;
  int32_t PliesFromNull;
};

// ---------------------------------------------------------------------------------------
// Zobrist keys: fixed pseudo-random constants (the same in every run), pairwise distinct and
// non-zero. Entries for type 0 are 0 and unused.

using TPieseZobr = std::array<std::array<std::array<uint64_t, 64>, 7>, 2>;  // colour, type 1..6, square
using TEnnPassZobr = std::array<uint64_t, 64>;                              // en-passant square
using TCastleZobr = std::array<uint64_t, 16>;                               // castling rights 0..15
using TMatZobr = std::array<std::array<std::array<uint64_t, 11>, 6>, 2>;    // colour, type 1..5, count 0..10

namespace position_detail {

// splitmix64: a bijective mix of a Weyl sequence, so distinct indexes give distinct keys.
constexpr uint64_t KeySeed = 0x436F7276616E6521ULL;
constexpr uint64_t KeyAt(uint64_t index) {
  uint64_t z = KeySeed + (index + 1) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
constexpr uint64_t EnPassantBase = 2 * 7 * 64;
constexpr uint64_t CastleBase = EnPassantBase + 64;
constexpr uint64_t MaterialBase = CastleBase + 16;
constexpr uint64_t SideBase = MaterialBase + 2 * 6 * 11;

}  // namespace position_detail

inline constexpr TPieseZobr PieceKeys = [] {
  TPieseZobr t{};
  for (int c = 0; c < 2; c++)
    for (int p = 1; p <= 6; p++)
      for (int s = 0; s < 64; s++) t[c][p][s] = position_detail::KeyAt((c * 7 + p) * 64 + s);
  return t;
}();

inline constexpr TEnnPassZobr EnPassantKeys = [] {
  TEnnPassZobr t{};
  for (int s = 0; s < 64; s++) t[s] = position_detail::KeyAt(position_detail::EnPassantBase + s);
  return t;
}();

inline constexpr TCastleZobr CastleKeys = [] {
  TCastleZobr t{};
  for (int r = 0; r < 16; r++) t[r] = position_detail::KeyAt(position_detail::CastleBase + r);
  return t;
}();

inline constexpr TMatZobr MaterialKeys = [] {
  TMatZobr t{};
  for (int c = 0; c < 2; c++)
    for (int p = 1; p <= 5; p++)
      for (int n = 0; n <= 10; n++) t[c][p][n] = position_detail::KeyAt(position_detail::MaterialBase + (c * 6 + p) * 11 + n);
  return t;
}();

inline constexpr uint64_t SideKey = position_detail::KeyAt(position_detail::SideBase);

// ---------------------------------------------------------------------------------------
// Set-up routines: run when a position is set up, never on the hot paths.

// Empties the position; Nodes and TimeCheckCountdown keep their values.
void ClearBoard(TBoard& board);
// Copies every field, Nodes and TimeCheckCountdown included.
void CopyBoard(const TBoard& src, TBoard& dst);
uint64_t ComputeKey(const TBoard& board);
uint64_t ComputePawnKey(const TBoard& board);
uint64_t ComputeMaterialKey(const TBoard& board);
int32_t ComputeNonPawnMaterial(int32_t colour, const TBoard& board);

// Test aid: true when every invariant of a settled position holds: the bitboards, Squares,
// KingSquare and AllPieces agree and each side has one king; Key, PawnKey, MaterialKey,
// NonPawnMaterial, PsqMg and PsqEg equal their from-scratch values; Checkers equals the
// enemy attackers of the king to move; CastleRights (0..15) only holds rights whose king and
// rook stand on their home squares; EpSquare is -1 or lies on the third rank of the side
// that just moved, empty, with that side's pawn in front of it and its start square empty.
// Make and unmake must keep all of these (both rely on the last two).
bool BoardIsConsistent(const TBoard& board);
