#include "search/picker.h"

#include <cassert>

#include "board/movevalid.h"
#include "board/see.h"
#include "search/records.h"

// Room in the move list. No generator checks the end of the list, so the bound is argued
// here and asserted in debug builds. Every stage writes its moves from entry 0; NextMove parks
// the k-th losing capture at entry ParkTop - k (255, 254, ... downward; entry 256 is never
// parked on). With C captures generated and B of them parked, the capture stage needs C + B
// <= 256 and the quiet stage, generating Q moves, needs Q + B <= 256.
//
// Captures. Per piece of the side to move at most: king, queen or knight 8 (one per
// direction or jump; in a legal position the enemy king is never attacked), rook or bishop 4,
// pawn 2, or 9 on the seventh rank (two capturing promotions of four codes and the queen push).
// A losing capture (SeeSign < 0) needs a mover worth more than its victim, so king captures and
// pawn captures of a piece never park; what parks is at most 8 per knight, bishop, rook or
// queen, one queen push per pawn on the seventh rank, and two en-passant captures. With m such
// pieces, p7 pawns on the seventh rank and p other pawns (m + p7 + p <= 15):
// C + B <= 8 + 16m + 10 p7 + 2p + 2 <= 250.
//
// Quiet moves. Quiet and capture codes never coincide, so Q + B is at most the number of
// pseudo-legal moves of the position. No position is known with more than 218 legal moves,
// and hill-climbing searches over the placements the position set-up accepts found none with
// more than 219 pseudo-legal ones: well below 256.
//
// Evasions and quiet checks park nothing. Evasions are at most 8 king moves plus, in single
// check, moves onto at most 7 squares: each reached by at most 8 sliders, 8 knights and 4 pawn
// codes, the checker's square by up to 8 capturing-promotion and 2 en-passant codes more; 158
// in all.

namespace {

constexpr int32_t ParkTop = 256;

// Swaps the best remaining entry (the first of equal scores) to i and returns its move.
inline int32_t PickBest(TMoveList& list, int32_t i, int32_t count) {
  int32_t best = i;
  for (int32_t j = i + 1; j < count; j++)
    if (list[j].Score > list[best].Score) best = j;
  if (best != i) {
    const Tmove t = list[i];
    list[i] = list[best];
    list[best] = t;
  }
  return list[i].Move;
}

inline void GenerateScoredCaptures(TTreeEntry& e, TMoveList& list, const TBoard& board) {
  e.StageCount = GenerateCaptures(0, board, list, board.ColorBB[board.SideToMove ^ 1]);
  assert(e.StageCount <= MoveListSize);
  ScoreCaptures(0, e.StageCount - 1, list, board);
  e.StageIndex = 0;
}

// Killers and counter moves are learned from quiet moves only. An en-passant or queen
// promotion code arriving here would also come out of the capture stage, so only quiet codes
// onto an empty square are taken.
inline bool QuietCandidate(int32_t move, int32_t ttMove, const TBoard& board) {
  return move != 0 && move != ttMove && (move & 0xF000) == 0 && board.Squares[MoveTo(move)] == 0 &&
         MoveIsValid(move, board);
}

int32_t NextEvasion(TTreeEntry& e, TMoveList& list, const TBoard& board, const TSortUnit& sort, int32_t ttMove) {
  if (e.Stage == StageGenerateEvasions) {
    e.Stage = StageEvasions;
    e.StageCount = GenerateEvasions(0, board, list);
    assert(e.StageCount <= MoveListSize);
    // A single evasion needs no order.
    if (e.StageCount > 1) ScoreEvasions(0, e.StageCount - 1, list, board, sort);
    e.StageIndex = 0;
  }
  while (e.StageIndex < e.StageCount) {
    const int32_t m = PickBest(list, e.StageIndex, e.StageCount);
    e.StageIndex++;
    if (m != ttMove) return m;
  }
  return 0;
}

}  // namespace

int32_t NextMove(TMoveList& list, const TBoard& board, const TSortUnit& sort, Ttree& tree, int32_t& ttMove,
                 int32_t& killer1, int32_t& killer2, int32_t& counterMove, int32_t ply, int32_t depth,
                 bool skipQuiets) {
  TTreeEntry& e = tree[ply];
  e.PickedSee = SeeUnknown;
  for (;;) {
    switch (e.Stage) {
      case StageTtMove:
        e.Stage = board.Checkers ? StageGenerateEvasions : StageGenerateCaptures;
        if (ttMove != 0 && MoveIsValid(ttMove, board)) return ttMove;
        ttMove = 0;
        break;

      case StageGenerateCaptures:
        e.Stage = StageGoodCaptures;
        GenerateScoredCaptures(e, list, board);
        e.BadCaptureCount = 0;
        break;

      case StageGoodCaptures:
        while (e.StageIndex < e.StageCount) {
          const int32_t m = PickBest(list, e.StageIndex, e.StageCount);
          e.StageIndex++;
          if (m == ttMove) continue;
          // The search prunes by the same value: it is kept for it.
          const int32_t see = SeeSign(m, board);
          if (see >= 0) {
            e.PickedSee = see;
            return m;
          }
          // The entry taken lies below StageIndex, so the captures still to come stay intact.
          e.BadCaptureCount++;
          assert(ParkTop - e.BadCaptureCount >= e.StageCount);
          list[ParkTop - e.BadCaptureCount].Move = m;
          list[ParkTop - e.BadCaptureCount].Score = see;
        }
        e.Stage = StageKiller1;
        break;

      case StageKiller1:
        e.Stage = StageKiller2;
        if (QuietCandidate(killer1, ttMove, board)) return killer1;
        killer1 = 0;
        break;

      case StageKiller2:
        e.Stage = StageCounterMove;
        if (killer2 != killer1 && QuietCandidate(killer2, ttMove, board)) return killer2;
        killer2 = 0;
        break;

      case StageCounterMove:
        e.Stage = StageGenerateQuiets;
        if (counterMove != killer1 && counterMove != killer2 && QuietCandidate(counterMove, ttMove, board))
          return counterMove;
        counterMove = 0;
        break;

      case StageGenerateQuiets:
        e.Stage = StageBestQuiets;
        e.StageCount = GenerateQuiets(0, board, list, ~board.AllPieces);
        assert(e.StageCount + e.BadCaptureCount <= ParkTop);
        ScoreQuiets(0, e.StageCount - 1, ply, tree, board, sort, list);
        e.StageIndex = 0;
        e.QuietSelect = 1;
        break;

      case StageBestQuiets:
        while (e.QuietSelect > 0 && e.StageIndex < e.StageCount) {
          const int32_t m = PickBest(list, e.StageIndex, e.StageCount);
          e.QuietSelect = list[e.StageIndex].Score;
          e.StageIndex++;
          if (m != ttMove && m != killer1 && m != killer2 && m != counterMove) return m;
        }
        e.Stage = StageRemainingQuiets;
        break;

      case StageRemainingQuiets:
        while (e.StageIndex < e.StageCount) {
          // Moves the search will prune anyway, or that lie too near the horizon to matter,
          // are not worth the selection.
          const int32_t m = depth > 2 && !skipQuiets ? PickBest(list, e.StageIndex, e.StageCount)
                                                      : list[e.StageIndex].Move;
          e.StageIndex++;
          if (m != ttMove && m != killer1 && m != killer2 && m != counterMove) return m;
        }
        e.Stage = StageBadCaptures;
        break;

      case StageBadCaptures:
        if (e.BadCaptureCount > 0) {
          const int32_t m = list[ParkTop - e.BadCaptureCount].Move;
          e.PickedSee = list[ParkTop - e.BadCaptureCount].Score;
          e.BadCaptureCount--;
          return m;
        }
        return 0;

      case StageGenerateEvasions:
      case StageEvasions:
        return NextEvasion(e, list, board, sort, ttMove);

      default:
        return 0;
    }
  }
}

int32_t NextQuiescenceMove(TMoveList& list, const TBoard& board, const TSortUnit& sort, Ttree& tree,
                           const TCheckInfo& checkInfo, int32_t& ttMove, int32_t ply, int32_t depth,
                           int32_t prevMove) {
  TTreeEntry& e = tree[ply];
  for (;;) {
    switch (e.Stage) {
      case StageTtMove:
        e.Stage = board.Checkers ? StageGenerateEvasions : StageGenerateCaptures;
        if (ttMove != 0 && MoveIsValid(ttMove, board)) return ttMove;
        ttMove = 0;
        break;

      case StageGenerateCaptures:
        e.Stage = StageGoodCaptures;
        GenerateScoredCaptures(e, list, board);
        break;

      case StageGoodCaptures:
        while (e.StageIndex < e.StageCount) {
          const int32_t m = PickBest(list, e.StageIndex, e.StageCount);
          e.StageIndex++;
          if (m == ttMove) continue;
          // Deep in the quiescence search only recaptures are worth their cost.
          if (depth < -4 && MoveTo(m) != MoveTo(prevMove)) continue;
          return m;
        }
        e.Stage = StageGenerateQuietChecks;
        break;

      case StageGenerateQuietChecks:
        if (depth < 0 || board.Checkers) return 0;
        e.Stage = StageQuietChecks;
        e.StageCount = GenerateQuietChecks(0, board, checkInfo, list, ~board.AllPieces);
        assert(e.StageCount <= MoveListSize);
        e.StageIndex = 0;
        break;

      case StageQuietChecks:
        while (e.StageIndex < e.StageCount) {
          const int32_t m = list[e.StageIndex].Move;
          e.StageIndex++;
          if (m != ttMove) return m;
        }
        e.Stage = StageQuiescenceDone;
        return 0;

      case StageGenerateEvasions:
      case StageEvasions:
        return NextEvasion(e, list, board, sort, ttMove);

      default:
        return 0;
    }
  }
}

int32_t NextProbCutMove(TMoveList& list, const TBoard& board, Ttree& tree, int32_t& ttMove, int32_t ply,
                        int32_t threshold) {
  TTreeEntry& e = tree[ply];
  for (;;) {
    switch (e.Stage) {
      case StageTtMove:
        e.Stage = StageGenerateCaptures;
        if (ttMove != 0 && MoveIsCapture(ttMove) && MoveIsValid(ttMove, board) &&
            StaticExchange(ttMove, board) >= threshold)
          return ttMove;
        ttMove = 0;
        break;

      case StageGenerateCaptures:
        e.Stage = StageGoodCaptures;
        GenerateScoredCaptures(e, list, board);
        break;

      case StageGoodCaptures:
        while (e.StageIndex < e.StageCount) {
          const int32_t m = PickBest(list, e.StageIndex, e.StageCount);
          e.StageIndex++;
          if (m != ttMove && StaticExchange(m, board) >= threshold) return m;
        }
        return 0;

      default:
        return 0;
    }
  }
}
