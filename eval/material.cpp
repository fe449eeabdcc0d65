/*
 * Turns the piece counts of a position into a cached entry of balance, two scales, phase and the
 * codes of any special endgame routine. A probe masks the material key into the thread's table,
 * returns at once on a matching key, and otherwise recounts the pieces and overwrites the slot.
 * The codes stored there are later handed to the two dispatchers at the end, which call the
 * endgame routines on the actual board, since those depend on where the pieces stand. Allocation
 * and release share one rule: a table is either heap memory or a static spare slot, and only heap
 * memory may be freed.
 */
#include "eval/material.h"

#include <cstdlib>

#include "board/bitboard.h"
#include "eval/endgame.h"
#include "search/records.h"

namespace {

// The one-slot table of a thread that has none (never allocated, or memory exhausted).
TMatEntry SpareEntries[MaxThreads + 1];

// Spare slots are static storage, so this test must come before any std::free of a table pointer.
bool IsSpare(const TMatEntry* table) {
  return table >= SpareEntries && table < SpareEntries + MaxThreads + 1;
}

// With mask 0 every key maps to index 0, so the single slot is enough for any position. It is
// cleared so that no entry from earlier use is found.
void UseSpare(TThread& t, int32_t thread) {
  SpareEntries[thread] = TMatEntry{};
  t.MaterialTable = &SpareEntries[thread];
  t.MaterialMask = 0;
}

}  // namespace

// Leaves a null pointer, so a second call does nothing and the next ProbeMaterial installs the
// spare slot.
void FreeMaterialTable(TThread& thread) {
  if (thread.MaterialTable != nullptr && !IsSpare(thread.MaterialTable)) std::free(thread.MaterialTable);
  thread.MaterialTable = nullptr;
  thread.MaterialMask = 0;
}

// With no threads configured this returns before releasing anything, so existing tables stay in
// use.
void AllocMaterialTables(int32_t mb) {
  if (Game.ThreadCount < 1) return;
  // All records are released first, including those above the new thread count, so the old memory
  // is available to the allocations below.
  for (int i = 1; i <= MaxThreads; i++) FreeMaterialTable(SearchThreads[i]);

  const int32_t threads = Game.ThreadCount > MaxThreads ? MaxThreads : Game.ThreadCount;
  // 8 MB gives 16,384 entries, so two threads get 8,192 each with mask 8,191.
  const int64_t total = int64_t(mb) * (int64_t(1) << 20) / 512;
  int64_t count = total / Game.ThreadCount;
  if (count < 1) count = 1;
  // Keeps count * entry size within the address space of a 32-bit build.
  const int64_t maxCount = int64_t(PTRDIFF_MAX / sizeof(TMatEntry));
  if (count > maxCount) count = maxCount;

  for (int i = 1; i <= threads; i++) {
    TThread& t = SearchThreads[i];
    int64_t n = count;
    TMatEntry* table = nullptr;
    // Short of memory: halve until it fits; the mask stays n - 1, so no index leaves the table.
    while (n >= 1) {
      // calloc supplies the all-zero slots that a fresh table needs, since ProbeMaterial compares
      // Key without any separate "used" flag.
      table = static_cast<TMatEntry*>(std::calloc(size_t(n), sizeof(TMatEntry)));
      if (table != nullptr) break;
      n /= 2;
    }
    if (table == nullptr) {
      UseSpare(t, i);
      continue;
    }
    t.MaterialTable = table;
    t.MaterialMask = n - 1;
  }
}

void MaterialBalance(int32_t& mg, int32_t& eg, int32_t wP, int32_t bP, int32_t wN, int32_t bN, int32_t wB,
                     int32_t bB, int32_t wR, int32_t bR, int32_t wQ, int32_t bQ) {
  // The pawn adjustment changes sign below five pawns. Two knights with eight pawns earn 5 * 2 * 3
  // = 30 and two rooks lose 10 * 2 * 3 = 60; with three pawns the same pieces give -20 and +40.
  const int32_t dP = wP - bP, dN = wN - bN, dB = wB - bB, dR = wR - bR, dQ = wQ - bQ;
  // Knights gain and rooks lose with every own pawn above five.
  const int32_t pawnAdjust = 5 * (wN * (wP - 5) - bN * (bP - 5)) - 10 * (wR * (wP - 5) - bR * (bP - 5));
  mg = 80 * dP + 320 * dN + 325 * dB + 500 * dR + 960 * dQ + pawnAdjust;
  eg = 100 * dP + 310 * dN + 320 * dB + 510 * dR + 970 * dQ + pawnAdjust;

  if (wB > 1) {
    mg += 40;
    eg += 50;
    if (bN == 0 && bB == 0) {
      mg += 10;
      eg += 15;
    }
  }
  if (bB > 1) {
    mg -= 40;
    eg -= 50;
    if (wN == 0 && wB == 0) {
      mg -= 10;
      eg -= 15;
    }
  }

  // Needs a lead of at least two minor pieces: 4 against 2 passes (3 < 4), 4 against 3 does not.
  if (bN + bB + 1 < wN + wB) {
    mg += 15;
    eg += 30;
  } else if (wN + wB + 1 < bN + bB) {
    mg -= 15;
    eg -= 30;
  }

  if (wR > 1) {
    mg -= 16;
    eg -= 32;
  }
  if (bR > 1) {
    mg += 16;
    eg += 32;
  }

  // Overlaps the rook pair above: two rooks cost 16 + 8 in the midgame and 32 + 16 in the endgame.
  // The charge is made once, however many major pieces there are.
  if (wR + wQ > 1) {
    mg -= 8;
    eg -= 16;
  }
  if (bR + bQ > 1) {
    mg += 8;
    eg += 16;
  }
}

namespace {

// Scale of one side from its pawns and the non-pawn material of both sides.
int32_t MaterialScale(int32_t pawns, int32_t npmOwn, int32_t npmOther) {
  // Without pawns, a lead of at most 325 rarely wins. A lone bishop scales to 0, rook against
  // bishop to 4 and rook against rook to 12. Two knights against a bare king lead by 640 and keep
  // 64 here; their evaluation code deals with them.
  if (pawns == 0 && npmOwn - npmOther <= 325) {
    if (npmOwn < 500) return 0;
    return npmOther <= 325 ? 4 : 12;
  }
  if (pawns == 1 && npmOwn - npmOther <= 325) return 48;
  return 64;
}

}  // namespace

// The index stays good only until another probe of the same thread replaces the slot, as a new key
// overwrites the old entry unconditionally.
int64_t ProbeMaterial(const TBoard& board, int32_t thread) {
  TThread& t = SearchThreads[thread];
  if (t.MaterialTable == nullptr) UseSpare(t, thread);

  const int64_t index = int64_t(board.MaterialKey & uint64_t(t.MaterialMask));
  TMatEntry& e = t.MaterialTable[index];
  if (e.Key == board.MaterialKey) return index;

  const TBitboard white = board.ColorBB[0], black = board.ColorBB[1];
  const int32_t wP = BitCount(board.PieceBB[1] & white), bP = BitCount(board.PieceBB[1] & black);
  const int32_t wN = BitCount(board.PieceBB[2] & white), bN = BitCount(board.PieceBB[2] & black);
  const int32_t wB = BitCount(board.PieceBB[3] & white), bB = BitCount(board.PieceBB[3] & black);
  const int32_t wR = BitCount(board.PieceBB[4] & white), bR = BitCount(board.PieceBB[4] & black);
  const int32_t wQ = BitCount(board.PieceBB[5] & white), bQ = BitCount(board.PieceBB[5] & black);
  const int32_t npmW = board.NonPawnMaterial[0], npmB = board.NonPawnMaterial[1];

  int32_t scaleWhite = MaterialScale(wP, npmW, npmB);
  int32_t scaleBlack = MaterialScale(bP, npmB, npmW);

  int32_t mg, eg;
  MaterialBalance(mg, eg, wP, bP, wN, bN, wB, bB, wR, bR, wQ, bQ);

  // The full starting set gives 12 + 12 + 8 = 32; the cap matters only after promotions.
  int32_t phase = 6 * (wQ + bQ) + 3 * (wR + bR) + wN + bN + wB + bB;
  if (phase > 32) phase = 32;

  uint8_t evalId = 0, scaleId = 0;
  if (wP + bP == 0) {
    // -1 means both sides have pieces. The exact sums 640 and 645 must be tested before the >= 500
    // case, which would otherwise take them.
    const int32_t lone = npmW == 0 ? npmB : npmB == 0 ? npmW : -1;  // the other side's material
    if (lone == 640)
      evalId = EvalIdKNNK;
    else if (lone == 645)
      evalId = EvalIdKBNK;
    else if (lone >= 500)
      evalId = EvalIdKXK;
    else if ((npmW == 500 && npmB == 960) || (npmW == 960 && npmB == 500))
      evalId = EvalIdKQKR;
  }

  if (npmW == 0 && npmB == 0) {
    if (wP + bP == 1) {
      evalId = EvalIdKPK;
    } else {
      // Only a full 64 is raised, so a side with one pawn keeps its 48 and a side with none keeps
      // 0.
      if (scaleWhite == 64) scaleWhite = 80;
      if (scaleBlack == 64) scaleBlack = 80;
      scaleId = ScaleIdKPsK;
    }
  }

  if (npmW == 325 && wB == 1 && wP > 0) scaleId = ScaleIdKBPsKWhite;
  if (npmB == 325 && bB == 1 && bP > 0) scaleId = ScaleIdKBPsKBlack;

  // One code serves both colours here, whereas several scaling codes below come in a white and a
  // black form.
  if (npmW == 500 && npmB == 0 && wP == 0 && bP == 1) evalId = EvalIdKRKP;
  if (npmB == 500 && npmW == 0 && bP == 0 && wP == 1) evalId = EvalIdKRKP;

  if (npmW == 960 && npmB == 0 && wP == 0 && bP == 1) evalId = EvalIdKQKP;
  if (npmB == 960 && npmW == 0 && bP == 0 && wP == 1) evalId = EvalIdKQKP;

  if (npmW == 960 && npmB == 500 && wP == 0 && bP >= 1) scaleId = ScaleIdKQKRPs;
  if (npmB == 960 && npmW == 500 && bP == 0 && wP >= 1) scaleId = ScaleIdKQKRPs;

  if (npmW == 500 && npmB == 325 && wP == 1 && bP == 0) scaleId = ScaleIdKRPKBWhite;
  if (npmB == 500 && npmW == 325 && bP == 1 && wP == 0) scaleId = ScaleIdKRPKBBlack;

  if (npmW == 500 && npmB == 500 && wP == 2 && bP == 1) scaleId = ScaleIdKRPPKRPWhite;
  if (npmW == 500 && npmB == 500 && wP == 1 && bP == 2) scaleId = ScaleIdKRPPKRPBlack;

  // The narrow fields hold every value from legal piece counts: scales reach 80, the phase 32, and
  // the balance stays far inside int16_t.
  e.Key = board.MaterialKey;
  e.ValueMg = int16_t(mg);
  e.ValueEg = int16_t(eg);
  e.ScaleWhite = uint8_t(scaleWhite);
  e.ScaleBlack = uint8_t(scaleBlack);
  e.EvalId = evalId;
  e.ScaleId = scaleId;
  e.Phase = uint8_t(phase);
  return index;
}

// The result alone does not reveal an unknown code, because 0 is also an ordinary drawn score;
// test evalId before calling.
int32_t EvaluateEndgame(uint8_t evalId, int32_t valueEg, const TBoard& board) {
  switch (evalId) {
    case EvalIdKXK: return EvalKXK(valueEg, board);
    case EvalIdKNNK: return EvalKNNK();
    case EvalIdKBNK: return EvalKBNK(valueEg, board);
    case EvalIdKQKR: return EvalKQKR(valueEg, board);
    case EvalIdKPK: return EvalKPK(board);
    case EvalIdKRKP: return EvalKRKP(board);
    case EvalIdKQKP: return EvalKQKP(board);
    default: return 0;
  }
}

// The scales must be the caller's int32_t copies, because the stored entry serves every position
// with the same counts. An unknown code leaves both untouched.
void ScaleEndgame(uint8_t scaleId, int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board) {
  switch (scaleId) {
    case ScaleIdKPsK:
      ScaleKPsKWhite(scaleWhite, board);
      ScaleKPsKBlack(scaleBlack, board);
      break;
    case ScaleIdKBPsKWhite: ScaleKBPsKWhite(scaleWhite, board); break;
    case ScaleIdKBPsKBlack: ScaleKBPsKBlack(scaleBlack, board); break;
    case ScaleIdKQKRPs: ScaleKQKRPs(scaleWhite, scaleBlack, board); break;
    case ScaleIdKRPKBWhite: ScaleKRPKBWhite(scaleWhite, scaleBlack, board); break;
    case ScaleIdKRPKBBlack: ScaleKRPKBBlack(scaleWhite, scaleBlack, board); break;
    case ScaleIdKRPPKRPWhite: ScaleKRPPKRPWhite(scaleWhite, scaleBlack, board); break;
    case ScaleIdKRPPKRPBlack: ScaleKRPPKRPBlack(scaleWhite, scaleBlack, board); break;
    default: break;
  }
}
