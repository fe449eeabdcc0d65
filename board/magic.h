// Slider attacks by fancy magic bitboards: one masked multiply, one shift, one table read.
#pragma once
#include <cstdint>

#include "board/bitboard.h"

// Multipliers and shifts are fixed constants; InitMagics checks every multiplier and fills
// the tables at start-up (it stops the program if one ever failed).
extern const uint64_t BishopMagic[64];
extern const uint64_t RookMagic[64];
extern const uint8_t BishopShift[64];
extern const uint8_t RookShift[64];

// Mailbox index steps, 1..4 the diagonals, 5..8 files and ranks; [0] is unused.
inline constexpr int32_t MailboxSteps[9] = {0, 11, -11, 9, -9, 1, -1, 10, -10};

// The slices of all squares packed one after the other, a1 first.
constexpr int32_t BishopTableSize = 4800;
constexpr int32_t RookTableSize = 88576;

extern TBitboard BishopMask[64];
extern TBitboard RookMask[64];
extern int32_t BishopOffset[64];
extern int32_t RookOffset[64];
extern TBitboard BishopTable[BishopTableSize];
extern TBitboard RookTable[RookTableSize];

// Start-up working types: the squares of a mask in ascending order, and one check slot.
using T16 = int32_t[16];
struct TTempMagic {
  TBitboard Attack;
  uint32_t Epoch;  // all bits set while no pass has written the slot
};

// The lookup data of one square packed in one record: its mask, multiplier and shift and the
// start of its slice (BishopTable + BishopOffset[sq]). InitMagics copies them from the tables
// above; the lookups read only these, so one lookup touches one cache line of them instead of
// five.
struct TMagicLookup {
  TBitboard Mask;
  uint64_t Magic;
  const TBitboard* Slice;
  uint64_t Shift;
};
static_assert(sizeof(TMagicLookup) == 32, "two records to a cache line");
extern TMagicLookup BishopLookup[64];
extern TMagicLookup RookLookup[64];

inline TBitboard BishopAttacks(int32_t sq, TBitboard occ) {
  const TMagicLookup& m = BishopLookup[sq];
  return m.Slice[((occ & m.Mask) * m.Magic) >> m.Shift];
}

inline TBitboard RookAttacks(int32_t sq, TBitboard occ) {
  const TMagicLookup& m = RookLookup[sq];
  return m.Slice[((occ & m.Mask) * m.Magic) >> m.Shift];
}

inline TBitboard QueenAttacks(int32_t sq, TBitboard occ) { return RookAttacks(sq, occ) | BishopAttacks(sq, occ); }

// By piece type 1..6; the colour matters for pawns only, the occupancy for sliders only.
inline TBitboard AttacksFrom(int32_t colour, int32_t pieceType, int32_t sq, TBitboard occ) {
  switch (pieceType) {
    case 1: return PawnAttacks[colour][sq];
    case 2: return KnightAttacks[sq];
    case 3: return BishopAttacks(sq, occ);
    case 4: return RookAttacks(sq, occ);
    case 5: return QueenAttacks(sq, occ);
    case 6: return KingAttacks[sq];
    default: return 0;
  }
}

void InitMagics();

// Start-up routines; squares are given as mailbox indexes (10 * file + rank).
TBitboard SlowBishopAttacks(int32_t mailboxIndex, TBitboard occ);
TBitboard SlowRookAttacks(int32_t mailboxIndex, TBitboard occ);
void TrimMaskEdges(int32_t mailboxIndex, TBitboard& mask);
void MaskToSquareList(T16& list, TBitboard mask);
TBitboard IndexToOccupancy(int32_t bitCount, int32_t subsetNumber, const T16& list);
void SearchMagicForSquare(int32_t mailboxIndex, bool rook);
uint64_t FindMagic(int32_t mailboxIndex, int32_t subsetCount, int32_t bitCount, const T16& list, bool oneBitFewer,
                   bool rook);
