#include "board/magic.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// a1, e4 and h8 are the engine's own; the others are published magics that pass the same
// check at these shifts.
constexpr uint64_t RookMagic[64] = {
    0x0080001020400080ULL, 0x0040100040022000ULL, 0x0080088020001002ULL, 0x0080080280841000ULL,  // a1 b1 c1 d1
    0x4200042010460008ULL, 0x04800A0003040080ULL, 0x0400110082041008ULL, 0x008000A041000880ULL,  // e1 f1 g1 h1
    0x10138001A080C010ULL, 0x0000804008200480ULL, 0x00010011012000C0ULL, 0x0022004128102200ULL,  // a2 b2 c2 d2
    0x000200081201200CULL, 0x202A001048460004ULL, 0x0081000100420004ULL, 0x4000800380004500ULL,  // e2 f2 g2 h2
    0x0000208002904001ULL, 0x0090004040026008ULL, 0x0208808010002001ULL, 0x2002020020704940ULL,  // a3 b3 c3 d3
    0x8048010008110005ULL, 0x6820808004002200ULL, 0x0A80040008023011ULL, 0x00B1460000811044ULL,  // e3 f3 g3 h3
    0x4204400080008EA0ULL, 0xB002400180200184ULL, 0x2020200080100380ULL, 0x0010080080100080ULL,  // a4 b4 c4 d4
    0x0000040080080080ULL, 0x0000A40080360080ULL, 0x02040604002810B1ULL, 0x008C218600004104ULL,  // e4 f4 g4 h4
    0x8180004000402000ULL, 0x488C402000401001ULL, 0x4018A00080801004ULL, 0x1230002105001008ULL,  // a5 b5 c5 d5
    0x8904800800800400ULL, 0x0042000C42003810ULL, 0x008408110400B012ULL, 0x0018086182000401ULL,  // e5 f5 g5 h5
    0x2240088020C28000ULL, 0x001001201040C004ULL, 0x0A02008010420020ULL, 0x0010003009010060ULL,  // a6 b6 c6 d6
    0x0004008008008014ULL, 0x0080020004008080ULL, 0x0282020001008080ULL, 0x50000181204A0004ULL,  // e6 f6 g6 h6
    0x48FFFE99FECFAA00ULL, 0x48FFFE99FECFAA00ULL, 0x497FFFADFF9C2E00ULL, 0x613FFFDDFFCE9200ULL,  // a7 b7 c7 d7
    0xFFFFFFE9FFE7CE00ULL, 0xFFFFFFF5FFF3E600ULL, 0x0010301802830400ULL, 0x510FFFF5F63C96A0ULL,  // e7 f7 g7 h7
    0xEBFFFFB9FF9FC526ULL, 0x61FFFEDDFEEDAEAEULL, 0x53BFFFEDFFDEB1A2ULL, 0x127FFFB9FFDFB5F6ULL,  // a8 b8 c8 d8
    0x411FFFDDFFDBF4D6ULL, 0x0801000804000603ULL, 0x0003FFEF27EEBE74ULL, 0xFFFFFFFF3BFF5E5EULL,  // e8 f8 g8 h8
};

constexpr uint64_t BishopMagic[64] = {
    0xF1F57D5AFD9BBFFFULL, 0xFC0962854A77F576ULL, 0x5822022042000000ULL, 0x2CA804A100200020ULL,  // a1 b1 c1 d1
    0x0204042200000900ULL, 0x2002121024000002ULL, 0xFC0A66C64A7EF576ULL, 0x7FFDFDFCBD79FFFFULL,  // e1 f1 g1 h1
    0xFC0846A64A34FFF6ULL, 0xFC087A874A3CF7F6ULL, 0x1001080204002100ULL, 0x1810080489021800ULL,  // a2 b2 c2 d2
    0x0062040420010A00ULL, 0x5028043004300020ULL, 0xFC0864AE59B4FF76ULL, 0x3C0860AF4B35FF76ULL,  // e2 f2 g2 h2
    0x73C01AF56CF4CFFBULL, 0x41A01CFAD64AAFFCULL, 0x040C0422080A0598ULL, 0x4228020082004050ULL,  // a3 b3 c3 d3
    0x0200800400E00100ULL, 0x020B001230021040ULL, 0x7C0C028F5B34FF76ULL, 0xFC0A028E5AB4DF76ULL,  // e3 f3 g3 h3
    0x0020208050A42180ULL, 0x001004804B280200ULL, 0x2048020024040010ULL, 0x0102C04004010200ULL,  // a4 b4 c4 d4
    0x0000840000802000ULL, 0x02411100020080C1ULL, 0x102A008084042100ULL, 0x0941030000A09846ULL,  // e4 f4 g4 h4
    0x0244100800400200ULL, 0x4000901010080696ULL, 0x0000280404180020ULL, 0x0800042008240100ULL,  // a5 b5 c5 d5
    0x0220008400088020ULL, 0x04020182000904C9ULL, 0x0023010400020600ULL, 0x0041040020110302ULL,  // e5 f5 g5 h5
    0xDCEFD9B54BFCC09FULL, 0xF95FFA765AFD602BULL, 0x1401210240484800ULL, 0x0022244208010080ULL,  // a6 b6 c6 d6
    0x1105040104000210ULL, 0x2040088800C40081ULL, 0x43FF9A5CF4CA0C01ULL, 0x4BFFCD8E7C587601ULL,  // e6 f6 g6 h6
    0xFC0FF2865334F576ULL, 0xFC0BF6CE5924F576ULL, 0x80000B0401040402ULL, 0x0020004821880A00ULL,  // a7 b7 c7 d7
    0x8200002022440100ULL, 0x0009431801010068ULL, 0xC3FFB7DC36CA8C89ULL, 0xC3FF8A54F4CA2C89ULL,  // e7 f7 g7 h7
    0xFFFFFCFCFD79EDFFULL, 0xFC0863FCCB147576ULL, 0x040C000022013020ULL, 0x2000104000420600ULL,  // a8 b8 c8 d8
    0x0400000260142410ULL, 0x0800633408100500ULL, 0xFC087E8E4BB2F736ULL, 0x1F7FF5B5EDAB556EULL,  // e8 f8 g8 h8
};

// One index bit fewer than the mask on the bishop's outer squares and on the rook's 7th
// and 8th ranks, which keeps the tables at 4,800 and 88,576 entries.
constexpr uint8_t BishopShift[64] = {
    59, 60, 59, 59, 59, 59, 60, 59,  // rank 1
    60, 60, 59, 59, 59, 59, 60, 60,  // rank 2
    60, 60, 57, 57, 57, 57, 60, 60,  // rank 3
    59, 59, 57, 55, 55, 57, 59, 59,  // rank 4
    59, 59, 57, 55, 55, 57, 59, 59,  // rank 5
    60, 60, 57, 57, 57, 57, 60, 60,  // rank 6
    60, 60, 59, 59, 59, 59, 60, 60,  // rank 7
    59, 60, 59, 59, 59, 59, 60, 59,  // rank 8
};

constexpr uint8_t RookShift[64] = {
    52, 53, 53, 53, 53, 53, 53, 52,  // rank 1
    53, 54, 54, 54, 54, 54, 54, 53,  // rank 2
    53, 54, 54, 54, 54, 54, 54, 53,  // rank 3
    53, 54, 54, 54, 54, 54, 54, 53,  // rank 4
    53, 54, 54, 54, 54, 54, 54, 53,  // rank 5
    53, 54, 54, 54, 54, 54, 54, 53,  // rank 6
    54, 55, 55, 55, 55, 55, 54, 54,  // rank 7
    53, 54, 54, 54, 54, 53, 54, 53,  // rank 8
};

namespace {

constexpr int32_t SliceTotal(const uint8_t (&shift)[64]) {
  int32_t total = 0;
  for (int s = 0; s < 64; s++) total += int32_t(1) << (64 - shift[s]);
  return total;
}
static_assert(SliceTotal(BishopShift) == BishopTableSize);
static_assert(SliceTotal(RookShift) == RookTableSize);

[[noreturn]] void MagicFailure(const char* what, int32_t sq, bool rook) {
  std::fprintf(stderr, "%s: %s magic of square %s\n", what, rook ? "rook" : "bishop", SquareName[sq]);
  std::exit(1);
}

TBitboard SlowAttacks(int32_t m, TBitboard occ, int first, int last) {
  TBitboard bb = 0;
  for (int d = first; d <= last; d++)
    for (int i = m + MailboxSteps[d]; Mailbox[i] != -1; i += MailboxSteps[d]) {
      bb |= SquareBB[Mailbox[i]];
      if (occ & SquareBB[Mailbox[i]]) break;
    }
  return bb;
}

}  // namespace

TBitboard BishopMask[64];
TBitboard RookMask[64];
int32_t BishopOffset[64];
int32_t RookOffset[64];
alignas(64) TBitboard BishopTable[BishopTableSize];
alignas(64) TBitboard RookTable[RookTableSize];
alignas(64) TMagicLookup BishopLookup[64];
alignas(64) TMagicLookup RookLookup[64];

// The mailbox border holds -1 on every side, so a ray walk stops before leaving the board.
TBitboard SlowBishopAttacks(int32_t mailboxIndex, TBitboard occ) { return SlowAttacks(mailboxIndex, occ, 1, 4); }

TBitboard SlowRookAttacks(int32_t mailboxIndex, TBitboard occ) { return SlowAttacks(mailboxIndex, occ, 5, 8); }

void TrimMaskEdges(int32_t mailboxIndex, TBitboard& mask) {
  int32_t s = Mailbox[mailboxIndex];
  if (FileOf[s] != 8) mask &= ~FileBB[8];
  if (FileOf[s] != 1) mask &= ~FileBB[1];
  if (RankOf[s] != 8) mask &= ~RankBB[8];
  if (RankOf[s] != 1) mask &= ~RankBB[1];
}

void MaskToSquareList(T16& list, TBitboard mask) {
  int n = 0;
  while (mask && n < 16) {
    list[n++] = BitScanForward(mask);
    mask &= mask - 1;
  }
}

TBitboard IndexToOccupancy(int32_t bitCount, int32_t subsetNumber, const T16& list) {
  TBitboard occ = 0;
  for (int i = 0; i < bitCount; i++)
    if (subsetNumber & (1 << i)) occ |= SquareBB[list[i]];
  return occ;
}

uint64_t FindMagic(int32_t mailboxIndex, int32_t subsetCount, int32_t bitCount, const T16& list, bool oneBitFewer,
                   bool rook) {
  int32_t s = Mailbox[mailboxIndex];
  int shift = 64 - bitCount + (oneBitFewer ? 1 : 0);
  int32_t size = int32_t(1) << (64 - shift);

  std::vector<TBitboard> occupancy(subsetCount), attack(subsetCount);
  for (int32_t j = 0; j < subsetCount; j++) {
    occupancy[j] = IndexToOccupancy(bitCount, j, list);
    attack[j] = rook ? SlowRookAttacks(mailboxIndex, occupancy[j]) : SlowBishopAttacks(mailboxIndex, occupancy[j]);
  }

  std::vector<TTempMagic> scratch(size, TTempMagic{0, ~uint32_t(0)});
  const uint32_t pass = 0;
  const uint64_t multiplier = rook ? RookMagic[s] : BishopMagic[s];
  int32_t collisions = 0;
  for (int32_t j = 0; j < subsetCount; j++) {
    TTempMagic& slot = scratch[(occupancy[j] * multiplier) >> shift];
    if (slot.Epoch == pass && slot.Attack != attack[j]) {
      collisions++;
    } else if (slot.Epoch != pass) {
      slot.Attack = attack[j];
      slot.Epoch = pass;
    }
  }
  // The stored multipliers never fail; a failing one must not leave an unfilled slice.
  if (collisions) MagicFailure("destructive collision", s, rook);

  int32_t* offset = rook ? RookOffset : BishopOffset;
  TBitboard* table = rook ? RookTable : BishopTable;
  int32_t tableSize = rook ? RookTableSize : BishopTableSize;
  if (offset[s] + size > tableSize) MagicFailure("table overflow", s, rook);
  for (int32_t i = 0; i < size; i++) table[offset[s] + i] = scratch[i].Attack;
  if (s != 63) offset[s + 1] = offset[s] + size;
  return multiplier;
}

void SearchMagicForSquare(int32_t mailboxIndex, bool rook) {
  int32_t s = Mailbox[mailboxIndex];
  TBitboard mask = rook ? SlowRookAttacks(mailboxIndex, 0) : SlowBishopAttacks(mailboxIndex, 0);
  TrimMaskEdges(mailboxIndex, mask);
  (rook ? RookMask : BishopMask)[s] = mask;
  int32_t bits = BitCount(mask);
  int32_t storedBits = 64 - (rook ? RookShift[s] : BishopShift[s]);
  // A shift is either the mask size or one index bit fewer.
  if (storedBits != bits && storedBits != bits - 1) MagicFailure("shift does not fit the mask", s, rook);
  bool oneBitFewer = storedBits != bits;
  T16 list = {};
  MaskToSquareList(list, mask);
  FindMagic(mailboxIndex, int32_t(1) << bits, bits, list, oneBitFewer, rook);
}

void InitMagics() {
  BishopOffset[0] = 0;
  RookOffset[0] = 0;
  for (int r = 1; r <= 8; r++)
    for (int f = 1; f <= 8; f++) {
      SearchMagicForSquare(10 * f + r, true);
      SearchMagicForSquare(10 * f + r, false);
    }
  for (int s = 0; s < 64; s++) {
    BishopLookup[s] = TMagicLookup{BishopMask[s], BishopMagic[s], BishopTable + BishopOffset[s], BishopShift[s]};
    RookLookup[s] = TMagicLookup{RookMask[s], RookMagic[s], RookTable + RookOffset[s], RookShift[s]};
  }
}
