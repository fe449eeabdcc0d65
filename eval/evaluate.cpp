#include "eval/evaluate.h"

#include "board/bitboard.h"
#include "board/magic.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval/passed.h"
#include "eval/pawns.h"
#include "eval/shelter.h"
#include "eval/tables.h"
#include "search/records.h"

namespace {

constexpr TBitboard NotFileA = ~FileBB[1];
constexpr TBitboard NotFileH = ~FileBB[8];

// Squares attacked by the given pawns of one colour.
template <int Us>
inline TBitboard PawnAttackSet(TBitboard pawns) {
  if constexpr (Us == 0)
    return ((pawns & NotFileA) << 7) | ((pawns & NotFileH) << 9);
  else
    return ((pawns & NotFileA) >> 9) | ((pawns & NotFileH) >> 7);
}

inline TBitboard PawnAttackSet(int32_t colour, TBitboard pawns) {
  return colour == 0 ? PawnAttackSet<0>(pawns) : PawnAttackSet<1>(pawns);
}

// Pawn and king attacks and pins of one colour. The mobility areas need the enemy pawn
// attacks, so both colours' sets come first.
template <int Us>
inline void SetUpAttacks(const TBoard& board, TEvalState& st) {
  const TBitboard pawns = board.PieceBB[1] & board.ColorBB[Us];
  st.Attacks[Us][6] = KingAttacks[board.KingSquare[Us]] | SquareBB[board.KingSquare[Us]];
  st.Attacks[Us][1] = PawnAttackSet<Us>(pawns);
  st.Attacks[Us][0] = st.Attacks[Us][6] | st.Attacks[Us][1];
  st.PinnedPieces[Us] = SliderBlockers(Us, Us, board);
}

template <int Us>
inline void SetUpMobilityArea(const TBoard& board, TEvalState& st) {
  constexpr int Them = 1 - Us;
  const TBitboard pawns = board.PieceBB[1] & board.ColorBB[Us];
  TBitboard low;
  if constexpr (Us == 0)
    low = pawns & (RankBB[2] | RankBB[3] | (board.AllPieces >> 8));
  else
    low = pawns & (RankBB[7] | RankBB[6] | (board.AllPieces << 8));
  st.MobilityArea[Us] = ~(low | st.Attacks[Them][1] | SquareBB[board.KingSquare[Us]]);
}

// The zone of the king of colour Us, and the enemy's pawn and king contacts with it.
template <int Us>
inline void SetUpKingZone(const TBoard& board, TEvalState& st) {
  constexpr int Them = 1 - Us;
  st.KingZone[Us] = 0;
  if (board.NonPawnMaterial[Them] < NonPawnValue[5]) return;
  const TBitboard kingSet = st.Attacks[Us][6];
  st.KingZone[Us] = kingSet | (Us == 0 ? kingSet << 8 : kingSet >> 8);
  if (st.Attacks[Them][1] & kingSet) st.AttackerCount[Them]++;
  if (st.Attacks[Them][6] & kingSet) st.AttackerCount[Them]++;
}

// Terms of the pieces of one kind and colour, lowest square first.
template <int Us, int Type>
inline void ScorePieces(const TBoard& board, const TPawnEntry& pawnEntry, TEvalState& st) {
  constexpr int Them = 1 - Us;
  const TBitboard own = board.ColorBB[Us];
  const TBitboard ownPawns = board.PieceBB[1] & own;
  const TBitboard theirPawns = board.PieceBB[1] & board.ColorBB[Them];
  const int32_t k = board.KingSquare[Us];
  // Squares below the fifth rank with a pawn of either colour in front.
  const TBitboard shielded =
      Us == 0 ? (board.PieceBB[1] >> 8) & 0xFFFFFFFFULL : (board.PieceBB[1] << 8) & ~0xFFFFFFFFULL;

  for (TBitboard pieces = board.PieceBB[Type] & own; pieces; pieces &= pieces - 1) {
    const int32_t s = BitScanForward(pieces);
    const TBitboard sBB = SquareBB[s];

    if (st.KingZone[Us] & sBB) st.ScoreMg[Us] += KingDefenderBonus[Type];

    TBitboard b;
    if constexpr (Type == 2) {
      b = KnightAttacks[s];
    } else if constexpr (Type == 3) {
      // Looks through its own bishops and queens.
      b = BishopAttacks(s, board.AllPieces & ~(own & (board.PieceBB[3] | board.PieceBB[5])));
      st.BishopCount[Us]++;
    } else if constexpr (Type == 4) {
      b = RookAttacks(s, board.AllPieces & ~(own & (board.PieceBB[4] | board.PieceBB[5])));
    } else {
      b = RookAttacks(s, board.AllPieces) | BishopAttacks(s, board.AllPieces);
    }

    if (st.PinnedPieces[Us] & sBB) b &= Line[s][k];

    st.Attacks[Us][Type] |= b;
    st.Attacks[Us][0] |= b;

    if (b & st.KingZone[Them]) {
      st.AttackerCount[Us]++;
      if (b & st.Attacks[Them][6]) st.AttackUnits[Us] += KingAttackWeight[Type];
    }

    TBitboard reach = b;
    // A queen does not count squares that a lesser enemy piece covers.
    if constexpr (Type == 5) reach &= ~(st.Attacks[Them][2] | st.Attacks[Them][3] | st.Attacks[Them][4]);
    const int32_t n = BitCount(reach & st.MobilityArea[Us]);

    if constexpr (Type == 2) {
      st.MobilityMg[Us] += KnightMobility[0][n];
      st.MobilityEg[Us] += KnightMobility[1][n];
    } else if constexpr (Type == 3) {
      st.MobilityMg[Us] += BishopMobility[0][n];
      st.MobilityEg[Us] += BishopMobility[1][n];
    } else if constexpr (Type == 4) {
      st.MobilityMg[Us] += RookMobility[0][n];
      st.MobilityEg[Us] += RookMobility[1][n];
    } else {
      st.MobilityMg[Us] += QueenMobility[0][n];
      st.MobilityEg[Us] += QueenMobility[1][n];
    }

    if constexpr (Type == 2 || Type == 3) {
      if ((OutpostZone[Us] & sBB) && !(theirPawns & ForwardRanks[Us][s] & AdjacentFiles[s])) {
        const bool supported = (PawnAttacks[Them][s] & ownPawns) != 0;
        if constexpr (Type == 2) {
          st.ScoreMg[Us] += supported ? 15 : 4;
          st.ScoreEg[Us] += supported ? 25 : 6;
        } else {
          st.ScoreMg[Us] += supported ? 6 : 2;
          st.ScoreEg[Us] += supported ? 8 : 3;
        }
      }
      if constexpr (Type == 3) {
        const int32_t shift = PawnColorShift[Us][(LightSquares & sBB) ? 0 : 1];
        const int32_t sameColour = (uint16_t(pawnEntry.ColorCounts) >> shift) & 15;
        st.ScoreMg[Us] -= 3 * sameColour;
        st.ScoreEg[Us] -= 5 * sameColour;
      }
      if (shielded & sBB) st.ScoreMg[Us] += 5;
    }

    if constexpr (Type == 4) {
      const int32_t f = FileOf[s], r = RankOf[s];
      if (!(ownPawns & FileBB[f])) {
        const bool open = !(theirPawns & FileBB[f]);
        st.ScoreMg[Us] += open ? 16 : 8;
        st.ScoreEg[Us] += open ? 8 : 4;
      } else if (n < 4 && !(board.CastleRights & (Us == 0 ? 3 : 12))) {
        // Shut in on the outer side of a king that can no longer castle.
        const int32_t kf = FileOf[k], kr = RankOf[k];
        if (((kf < 5 && kf > f) || (kf >= 5 && kf < f)) && (RelativeRank[Us][kr] == 1 || kr == r))
          st.ScoreMg[Us] -= 35;
      }
      if (RelativeRank[Us][r] > 4) st.ScoreEg[Us] += 10 * BitCount(theirPawns & RookLines[s]);
      const int32_t ek = board.KingSquare[Them];
      if (RelativeRank[Us][r] == 7 && RelativeRank[Us][RankOf[ek]] == 8 &&
          !(KingAttacks[ek] & RankBB[r] & ~b)) {
        st.ScoreMg[Us] += 25;
        st.ScoreEg[Us] += 45;
      }
    }
  }
}

}  // namespace

void KingAttackScore(int32_t t, const TBoard& board, TEvalState& st) {
  const int32_t a = t ^ 1;
  const int32_t tk = board.KingSquare[t];
  const TBitboard kingSet = st.Attacks[t][6];
  const bool queenSide = (board.PieceBB[5] & board.ColorBB[a]) != 0;
  int32_t danger = st.Shelter[t];

  if (queenSide && st.AttackerCount[a] >= 2) {
    int32_t units = st.Shelter[t] > 100 ? 25 : st.Shelter[t] / 4;

    // No flight square.
    if (!(kingSet & ~(board.ColorBB[t] | st.Attacks[a][0]))) units += 25;

    const TBitboard defenders = st.Attacks[t][1] | st.Attacks[t][2] | st.Attacks[t][3] | st.Attacks[t][4] |
                                st.Attacks[t][5];
    const TBitboard undefended = kingSet & st.Attacks[a][0] & ~defenders;
    units += 15 * BitCount(undefended);

    const TBitboard queenSupport =
        st.Attacks[a][1] | st.Attacks[a][2] | st.Attacks[a][3] | st.Attacks[a][4] | st.Attacks[a][6];
    if (undefended & st.Attacks[a][5] & ~board.ColorBB[a] & queenSupport) units += 25;

    const TBitboard safe = ~(board.ColorBB[a] | st.Attacks[t][0]);
    const TBitboard other = ~((board.PieceBB[1] & board.ColorBB[a]) | st.Attacks[t][1]);
    const TBitboard rookChecks = RookAttacks(tk, board.AllPieces);
    const TBitboard bishopChecks = BishopAttacks(tk, board.AllPieces);
    const TBitboard knightChecks = KnightAttacks[tk];

    if ((rookChecks | bishopChecks) & st.Attacks[a][5] & safe) units += 20;

    const TBitboard rookReach = rookChecks & st.Attacks[a][4];
    if (rookReach & safe) {
      units += 15;
    } else if (rookReach & other) {
      st.ScoreMg[a] += 5;
      st.ScoreEg[a] += 5;
    }
    const TBitboard bishopReach = bishopChecks & st.Attacks[a][3];
    if (bishopReach & safe) {
      units += 10;
    } else if (bishopReach & other) {
      st.ScoreMg[a] += 5;
      st.ScoreEg[a] += 5;
    }
    const TBitboard knightReach = knightChecks & st.Attacks[a][2];
    if (knightReach & safe) {
      units += 15;
    } else if (knightReach & other) {
      st.ScoreMg[a] += 5;
      st.ScoreEg[a] += 5;
    }
    st.AttackUnits[a] += units;
  }

  if (st.AttackerCount[a] > 0) {
    const int32_t count = st.AttackerCount[a] < KingDangerLast ? st.AttackerCount[a] : KingDangerLast;
    danger += KingDangerTable[count] * st.AttackUnits[a] / 8;
  }
  if (!queenSide) danger /= 2;
  st.ScoreMg[a] += danger;
}

void ThreatScore(int32_t a, const TBoard& board, TEvalState& st) {
  const int32_t t = a ^ 1;
  const TBitboard theirs = board.ColorBB[t];
  const TBitboard theirPieces = theirs & ~board.PieceBB[1];
  const TBitboard ourPawns = board.PieceBB[1] & board.ColorBB[a];

  const TBitboard weak = theirPieces & st.Attacks[a][1];
  if (weak) {
    const TBitboard safePawns = ourPawns & (~st.Attacks[t][0] | st.Attacks[a][0]);
    const TBitboard hit = PawnAttackSet(a, safePawns) & weak;
    if (weak & ~hit) {
      st.ScoreMg[a] += 25;
      st.ScoreEg[a] += 25;
    }
    if (hit) {
      const int32_t n = BitCount(hit);
      st.ScoreMg[a] += 65 * n;
      st.ScoreEg[a] += 65 * n;
    }
  }

  const TBitboard strong = st.Attacks[t][1] | (st.Attacks[t][0] & ~st.Attacks[a][0]);
  const TBitboard defended = theirPieces & strong;
  const TBitboard weak2 = theirs & st.Attacks[a][0] & ~strong;
  if (!(defended | weak2)) return;

  for (TBitboard bb = (defended | weak2) & (st.Attacks[a][2] | st.Attacks[a][3]); bb; bb &= bb - 1) {
    const int32_t type = TypeOf[board.Squares[BitScanForward(bb)]];
    st.ScoreMg[a] += ThreatByMinor[0][type];
    st.ScoreEg[a] += ThreatByMinor[1][type];
  }
  for (TBitboard bb = ((board.PieceBB[5] & theirs) | weak2) & st.Attacks[a][4]; bb; bb &= bb - 1) {
    const int32_t type = TypeOf[board.Squares[BitScanForward(bb)]];
    st.ScoreMg[a] += ThreatByRook[0][type];
    st.ScoreEg[a] += ThreatByRook[1][type];
  }
  const TBitboard hanging = weak2 & ~st.Attacks[t][0];
  if (hanging) {
    const int32_t n = BitCount(hanging);
    st.ScoreMg[a] += 15 * n;
    st.ScoreEg[a] += 10 * n;
  }
  const TBitboard kingHits = weak2 & st.Attacks[a][6];
  if (kingHits) st.ScoreEg[a] += (kingHits & (kingHits - 1)) ? 40 : 25;
}

void SpaceScore(int32_t c, const TBoard& board, TEvalState& st) {
  const int32_t e = c ^ 1;
  const TBitboard pawns = board.PieceBB[1] & board.ColorBB[c];
  const TBitboard safe = SpaceZone[c] & ~pawns & ~st.Attacks[e][1];
  // The pawns and up to three squares behind each, toward the own side.
  TBitboard behind = pawns;
  if (c == 0) {
    behind |= behind >> 8;
    behind |= behind >> 16;
  } else {
    behind |= behind << 8;
    behind |= behind << 16;
  }
  // Each zone lies in one half of the board: the squares behind the pawns, moved to the other
  // half, are counted by the same bit count as the safe ones.
  const TBitboard behindSafe = safe & behind;
  int32_t bonus = BitCount(safe | (c == 0 ? behindSafe << 32 : behindSafe >> 32));
  if (bonus > 16) bonus = 16;
  const int32_t weight = BitCount(board.ColorBB[c]);
  st.ScoreMg[c] += bonus * weight * weight / 50;
}

namespace {

inline int32_t EvaluateCore(const TBoard& board, int32_t thread, int32_t alpha, int32_t beta, TEvalState& st) {
  TThread& owner = SearchThreads[thread];

  // A specialised endgame answers alone, already from the side to move's view.
  const int64_t slot = ProbeMaterial(board, thread);
  const TMatEntry& material = owner.MaterialTable[slot];
  if (material.EvalId != 0) return EvaluateEndgame(material.EvalId, material.ValueEg, board);

  // The scaling routine works on copies: the stored entry stays as it is.
  st.ScaleWhite = material.ScaleWhite;
  st.ScaleBlack = material.ScaleBlack;
  st.Phase = material.Phase;
  int32_t mg = material.ValueMg, eg = material.ValueEg;
  if (material.ScaleId != 0) ScaleEndgame(material.ScaleId, st.ScaleWhite, st.ScaleBlack, board);

  // Material, piece-square sums and pawn structure.
  mg += board.PsqMg;
  eg += board.PsqEg;
  const int64_t pawnSlot = ProbePawns(board, thread);
  const TPawnEntry& pawnEntry = owner.PawnTable[pawnSlot];
  st.MgBase = mg + pawnEntry.ValueMg;
  st.EgBase = eg + pawnEntry.ValueEg;

  // Lazy exit, in null windows only and only while no scale applies.
  if (int64_t(beta) - alpha == 1 && st.ScaleWhite == 64 && st.ScaleBlack == 64) {
    int32_t v = (st.MgBase + st.EgBase) / 2;
    if (board.SideToMove == 1) v = -v;
    if (v >= LazyMargin || v <= -LazyMargin) return v;
  }

  // Attack sets of pawns and kings, pins, mobility areas.
  for (int c = 0; c < 2; c++) {
    st.ScoreMg[c] = st.ScoreEg[c] = 0;
    st.MobilityMg[c] = st.MobilityEg[c] = 0;
    st.AttackerCount[c] = st.AttackUnits[c] = st.BishopCount[c] = 0;
    for (int kind = 2; kind <= 5; kind++) st.Attacks[c][kind] = 0;
  }
  SetUpAttacks<0>(board, st);
  SetUpAttacks<1>(board, st);
  SetUpMobilityArea<0>(board, st);
  SetUpMobilityArea<1>(board, st);

  // Shelter of each king; it counts for the other colour with the king danger.
  st.Shelter[0] = KingShelterWhite(board, thread, pawnSlot);
  st.Shelter[1] = KingShelterBlack(board, thread, pawnSlot);

  // King zones and the first attacker counts.
  SetUpKingZone<1>(board, st);
  SetUpKingZone<0>(board, st);

  // Piece terms, kind by kind: a queen's mobility needs every enemy minor and rook
  // attack. Within a kind each piece touches only its own colour's sums, so the colours
  // may go one after the other.
  ScorePieces<0, 2>(board, pawnEntry, st);
  ScorePieces<1, 2>(board, pawnEntry, st);
  ScorePieces<0, 3>(board, pawnEntry, st);
  ScorePieces<1, 3>(board, pawnEntry, st);
  ScorePieces<0, 4>(board, pawnEntry, st);
  ScorePieces<1, 4>(board, pawnEntry, st);
  ScorePieces<0, 5>(board, pawnEntry, st);
  ScorePieces<1, 5>(board, pawnEntry, st);

  // King danger, black king first.
  KingAttackScore(1, board, st);
  KingAttackScore(0, board, st);

  // Passed pawns, now that every attack set is complete.
  if (pawnEntry.Passed) {
    int32_t passedMg = 0, passedEg = 0;
    EvaluatePassedPawns(passedMg, passedEg, board, pawnEntry.Passed, st.Attacks[0][0], st.Attacks[1][0]);
    st.MgBase += passedMg;
    st.EgBase += passedEg;
  }

  // Threats, white's first.
  ThreatScore(0, board, st);
  ThreatScore(1, board, st);

  // Space while the phase is high, then the totals.
  if (st.Phase > 26) {
    SpaceScore(0, board, st);
    SpaceScore(1, board, st);
  }
  const int32_t mgTotal = st.MgTotal =
      st.MgBase + st.MobilityMg[0] - st.MobilityMg[1] + st.ScoreMg[0] - st.ScoreMg[1];
  const int32_t egTotal = st.EgTotal =
      st.EgBase + st.MobilityEg[0] - st.MobilityEg[1] + st.ScoreEg[0] - st.ScoreEg[1];

  // Late endgames: refine the scales.
  if (st.Phase <= 20) {
    if (st.BishopCount[0] == 1 && st.BishopCount[1] == 1) ScaleBishops(st.ScaleWhite, st.ScaleBlack, board);
    if (egTotal < 300 && egTotal > -300) {
      // A side whose pawns all stand in front of the enemy king makes less of its lead.
      if ((st.ScaleBlack == 64 || st.ScaleBlack == 48) &&
          !(board.PieceBB[1] & board.ColorBB[1] & ~PassedPawnMask[0][board.KingSquare[0]]))
        st.ScaleBlack -= 12;
      if ((st.ScaleWhite == 64 || st.ScaleWhite == 48) &&
          !(board.PieceBB[1] & board.ColorBB[0] & ~PassedPawnMask[1][board.KingSquare[1]]))
        st.ScaleWhite -= 12;
    }
  }

  // Blend by phase, scale the side ahead, turn to the side to move, add the tempo.
  int32_t v = ((32 - st.Phase) * egTotal + st.Phase * mgTotal) / 32;
  if (v > 0 && st.ScaleWhite != 64)
    v = st.ScaleWhite * v / 64;
  else if (v < 0 && st.ScaleBlack != 64)
    v = st.ScaleBlack * v / 64;
  if (board.SideToMove == 1) v = -v;
  return v + TempoBonus;
}

// Evaluations a thread has made, by position key: a position met again once its
// transposition-table entry is gone costs a lookup instead of an evaluation. The window
// matters only through the lazy exit, so an entry answers only calls of its own kind.
struct TEvalCacheEntry {
  uint64_t Key;
  int32_t Value;
  int32_t Kind;  // 0 empty, 1 full window, 2 null window
};
constexpr uint64_t EvalCacheSize = uint64_t(1) << 16;
TEvalCacheEntry EvalCache[MaxThreads + 1][EvalCacheSize];

}  // namespace

int32_t Evaluate(TBoard& board, int32_t thread, int32_t alpha, int32_t beta) {
  TEvalState st;
  // Without pawns the shelter read depends on what the pawn table holds (the cleared slot of
  // pawn key 0 caches a shelter of 0 for a king on a1), so such a value may not be reused.
  if (board.PawnKey == 0) return EvaluateCore(board, thread, alpha, beta, st);
  const int32_t kind = int64_t(beta) - alpha == 1 ? 2 : 1;
  TEvalCacheEntry& slot = EvalCache[thread][board.Key & (EvalCacheSize - 1)];
  if (slot.Key == board.Key && slot.Kind == kind) return slot.Value;
  const int32_t v = EvaluateCore(board, thread, alpha, beta, st);
  slot.Key = board.Key;
  slot.Value = v;
  slot.Kind = kind;
  return v;
}

std::span<std::byte> EvalCacheMemory(int32_t thread) {
  return std::as_writable_bytes(std::span<TEvalCacheEntry>(EvalCache[thread]));
}

int32_t EvaluateInto(const TBoard& board, int32_t thread, int32_t alpha, int32_t beta, TEvalState& st) {
  st = TEvalState{};
  return EvaluateCore(board, thread, alpha, beta, st);
}
