#include "eval/kpk.h"

uint8_t KpkPawnSideToMove[KpkIndexCount];
uint8_t KpkLoneKingToMove[KpkIndexCount];

static_assert(KpkIndex(KpkPawnSquare[23], 63, 63) == KpkIndexCount - 1);

namespace {

constexpr uint8_t KpkCanTakePawn = 253;
constexpr uint8_t KpkNoMove = 254;
constexpr uint8_t KpkIllegal = 255;

// Every square next to a square of bb.
constexpr TBitboard KingSpread(TBitboard bb) {
  const TBitboard sideways = ((bb << 1) & ~FileBB[1]) | ((bb >> 1) & ~FileBB[8]);
  const TBitboard row = bb | sideways;
  return sideways | (row << 8) | (row >> 8);
}

// The pawn's own square stays a target unless the strong king guards it (taking the pawn).
constexpr TBitboard LoneKingTargets(int32_t pawn, int32_t strong, int32_t lone) {
  return KingAttacks[lone] & ~KingAttacks[strong] & ~PawnAttacks[0][pawn];
}

constexpr TBitboard StrongKingTargets(int32_t pawn, int32_t strong, int32_t lone) {
  return KingAttacks[strong] & ~KingAttacks[lone] & ~SquareBB[pawn];
}

constexpr bool PawnCanPush(int32_t pawn, int32_t strong, int32_t lone) {
  return pawn + 8 != strong && pawn + 8 != lone;
}

}  // namespace

void GenerateKpkMoves(int32_t mode, int32_t pawnSq, int32_t strongKingSq, int32_t loneKingSq, TMlKPK& list) {
  list[0] = 0;
  if (mode == 0) {
    AddMovesFromTargets(strongKingSq, list, StrongKingTargets(pawnSq, strongKingSq, loneKingSq));
    if (PawnCanPush(pawnSq, strongKingSq, loneKingSq)) {
      list[++list[0]] = pawnSq + 64 * (pawnSq + 8);
      if (pawnSq < 16 && pawnSq + 16 != strongKingSq && pawnSq + 16 != loneKingSq)
        list[++list[0]] = pawnSq + 64 * (pawnSq + 16);
    }
  } else {
    AddMovesFromTargets(loneKingSq, list, LoneKingTargets(pawnSq, strongKingSq, loneKingSq));
  }
}

// Only whether a side has a move matters here, so the target sets stand in for the lists.
void InitKpkPositions() {
  for (int32_t index = 0; index < KpkIndexCount; index++) {
    int32_t pawn, strong, lone;
    DecodeKpkIndex(index, pawn, strong, lone);
    KpkPawnSideToMove[index] = 0;
    KpkLoneKingToMove[index] = 0;
    if (lone == strong || pawn == strong || pawn == lone || (KingAttacks[strong] & SquareBB[lone])) {
      KpkPawnSideToMove[index] = KpkIllegal;
      KpkLoneKingToMove[index] = KpkIllegal;
      continue;
    }
    // With the pawn side to move the lone king cannot stand in check.
    if (PawnAttacks[0][pawn] & SquareBB[lone]) KpkPawnSideToMove[index] = KpkIllegal;

    if (!LoneKingTargets(pawn, strong, lone))
      KpkLoneKingToMove[index] = KpkNoMove;
    else if ((KingAttacks[lone] & SquareBB[pawn]) && !(KingAttacks[strong] & SquareBB[pawn]))
      KpkLoneKingToMove[index] = KpkCanTakePawn;

    if (KpkPawnSideToMove[index] == 0) {
      const int32_t promo = pawn + 8;
      if (!StrongKingTargets(pawn, strong, lone) && !PawnCanPush(pawn, strong, lone))
        KpkPawnSideToMove[index] = KpkNoMove;
      else if (pawn >= 48 && promo != strong && promo != lone &&
               (!(KingAttacks[lone] & SquareBB[promo]) || (KingAttacks[strong] & SquareBB[promo])))
        KpkPawnSideToMove[index] = 1;
    }
  }
}

// The repetitions work on all 64 lone-king squares of one pawn and strong-king placement at
// once: index >> 6 selects the placement, the lone king's square is the bit. The tables come
// out byte for byte as from stepping through the indexes one by one, at a small fraction of
// the start-up time.
void BuildKpkTables() {
  InitKpkPositions();

  constexpr int32_t Placements = KpkIndexCount / 64;
  static TBitboard pawnSideDone[Placements];   // won or illegal: no escape for a lone king
  static TBitboard pawnSideOpen[Placements];   // entry 0
  static TBitboard loneKingOpen[Placements];   // entry 0
  static TBitboard loneKingLast[Placements];   // lost in the latest lone king pass
  for (int32_t pl = 0; pl < Placements; pl++) {
    TBitboard done = 0, pawnOpen = 0, loneOpen = 0;
    for (int32_t lone = 0; lone < 64; lone++) {
      const uint8_t p = KpkPawnSideToMove[64 * pl + lone];
      if (p == 1 || p == KpkIllegal) done |= SquareBB[lone];
      if (p == 0) pawnOpen |= SquareBB[lone];
      if (KpkLoneKingToMove[64 * pl + lone] == 0) loneOpen |= SquareBB[lone];
    }
    pawnSideDone[pl] = done;
    pawnSideOpen[pl] = pawnOpen;
    loneKingOpen[pl] = loneOpen;
  }

  int32_t pass = 1;
  int32_t changed;
  do {
    // Lone king pass: lost when every move reaches a position won for the pawn side.
    for (int32_t pl = 0; pl < Placements; pl++) {
      loneKingLast[pl] = 0;
      if (!loneKingOpen[pl]) continue;
      const int32_t pawn = KpkPawnSquare[pl >> 6], strong = pl & 63;
      const TBitboard escapes = ~pawnSideDone[pl] & ~KingAttacks[strong] & ~PawnAttacks[0][pawn];
      const TBitboard lost = loneKingOpen[pl] & ~KingSpread(escapes);
      loneKingOpen[pl] &= ~lost;
      loneKingLast[pl] = lost;
      for (TBitboard bb = lost; bb; bb &= bb - 1) KpkLoneKingToMove[64 * pl + BitScanForward(bb)] = uint8_t(pass);
    }

    changed = 0;
    pass++;

    // Pawn side pass: won when some move reaches a position lost in the latest lone king pass.
    for (int32_t pl = 0; pl < Placements; pl++) {
      if (!pawnSideOpen[pl]) continue;
      const int32_t pawn = KpkPawnSquare[pl >> 6], strong = pl & 63;
      const int32_t pawnBase = 64 * KpkPawnIndex[pawn];
      TBitboard won = 0;
      for (TBitboard bb = KingAttacks[strong] & ~SquareBB[pawn]; bb; bb &= bb - 1) {
        const int32_t to = BitScanForward(bb);
        won |= loneKingLast[pawnBase + to] & ~KingAttacks[to];
      }
      const int32_t push = pawn + 8;
      // Pushes to rank 8 have no pawn index and so fall outside the tables.
      if (strong != push && push < 56) {
        won |= loneKingLast[64 * KpkPawnIndex[push] + strong] & ~SquareBB[push];
        if (pawn < 16 && strong != pawn + 16)
          won |= loneKingLast[64 * KpkPawnIndex[pawn + 16] + strong] & ~SquareBB[push] & ~SquareBB[pawn + 16];
      }
      won &= pawnSideOpen[pl];
      if (!won) continue;
      pawnSideOpen[pl] &= ~won;
      pawnSideDone[pl] |= won;
      changed += BitCount(won);
      for (TBitboard bb = won; bb; bb &= bb - 1) KpkPawnSideToMove[64 * pl + BitScanForward(bb)] = uint8_t(pass);
    }
  } while (changed != 0);
}

int32_t ProbeKpk(int32_t side, int32_t pawnSq, int32_t strongKingSq, int32_t loneKingSq) {
  const int32_t index = KpkIndex(pawnSq, strongKingSq, loneKingSq);
  int32_t v = KpkIllegal;
  if (index < KpkIndexCount) v = side == 0 ? KpkPawnSideToMove[index] : KpkLoneKingToMove[index];
  if (v >= KpkCanTakePawn) return 0;
  return side == 0 ? v : -v;
}
