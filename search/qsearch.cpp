#include "search/qsearch.h"

#include <algorithm>

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "eval/evaluate.h"
#include "search/picker.h"
#include "search/tt.h"
#include "uci/timecontrol.h"

int32_t QSearch(int32_t thread, bool pvNode, int32_t alpha, int32_t beta, int32_t depth, int32_t ply,
                TBoard& board, TSortUnit& sort, Ttree& tree, TPv& pv) {
  TMoveList list;
  TPv childPv;
  TCheckInfo checkInfo;
  TUndo undo;

  board.Nodes++;
  board.TimeCheckCountdown--;
  tree[ply].Key = board.Key;
  tree[ply].CurrentMove = 0;
  if (pvNode) {
    pv[0] = 0;
    childPv[0] = 0;
  }
  // The clock and the stop request are seen here as in the main search: a quiescence tree of
  // checks and evasions in a queen ending can run to hundreds of millions of nodes.
  CheckTimeAndInputWhenDue(thread, board);
  if (ThreadStopped(thread)) return DrawValue;

  const int32_t oldAlpha = alpha;
  const bool inCheck = board.Checkers != 0;

  if (ply >= MaxPly) return inCheck ? DrawValue : Evaluate(board, thread, alpha, beta);

  // A mated side is not saved by the fifty-move rule.
  if (board.Rule50 >= 100 && (!inCheck || GenerateLegalMoves(0, board, list) > 0)) return DrawValue;
  {
    const int32_t limit = ply - std::min(board.PliesFromNull, board.Rule50);
    for (int32_t i = ply - 2; i >= limit && i >= -1; i -= 2)
      if (tree[i].Key == board.Key) return DrawValue;
  }

  // Below the first ply only entries of at least depth -1 count, and such nodes store -1.
  const int32_t ttDepthNode = (inCheck || depth >= 0) ? 0 : -1;

  int32_t ttMove = 0, ttValue = NoValue, ttBound = 0, ttDepth = -127, ttEval = NoValue;
  const int64_t index = ProbeHash(board.Key);
  const bool ttHit = index >= 0;
  if (ttHit) {
    const TEntry& e = HashTable[index];
    ttMove = EntryMove(e);
    ttValue = ValueFromHash(EntryValue(e), ply);
    ttBound = EntryBound(e);
    ttDepth = EntryDepth(e);
    ttEval = EntryEval(e);
    if (!pvNode && ttDepth >= ttDepthNode && ttValue != NoValue &&
        (((ttBound & BoundLower) && ttValue >= beta) || ((ttBound & BoundUpper) && ttValue <= alpha)))
      return ttValue;
  }

  int32_t staticEval, bestValue, futilityBase;
  if (!inCheck) {
    staticEval = ttEval;
    if (staticEval == NoValue) {
      if (tree[ply - 1].CurrentMove == 0)
        staticEval = 16 - tree[ply - 1].StaticEval;  // after a null move: the parent's, turned
      else if (tree[ply].EvalKey == board.Key)
        staticEval = tree[ply].StaticEval;
      else
        staticEval = Evaluate(board, thread, alpha, beta);
    }
    tree[ply].StaticEval = staticEval;
    tree[ply].EvalKey = board.Key;

    bestValue = staticEval;
    if (ttHit && ttValue != NoValue) {
      if ((ttBound & BoundUpper) && bestValue > ttValue) bestValue = ttValue;
      if ((ttBound & BoundLower) && bestValue < ttValue) bestValue = ttValue;
    }
    if (bestValue > alpha) {
      if (bestValue >= beta) return bestValue;
      alpha = bestValue;
    }
    futilityBase = bestValue + 50;
  } else {
    staticEval = bestValue = futilityBase = NoValue;
    tree[ply].StaticEval = NoValue;
    tree[ply].EvalKey = board.Key;
  }

  int32_t bestMove = 0;
  FillCheckInfo(checkInfo, board);
  SaveUndo(board, undo);
  tree[ply].Stage = 0;
  int32_t movesTried = 0;
  const int32_t us = board.SideToMove;
  const int32_t prevMove = tree[ply - 1].CurrentMove;

  while (const int32_t move = NextQuiescenceMove(list, board, sort, tree, checkInfo, ttMove, ply, depth, prevMove)) {
    const int32_t from = MoveFrom(move), to = MoveTo(move);
    const bool givesCheck = MoveGivesCheck(move, checkInfo, board);
    movesTried++;
    bool exchangeWins = false;

    if (!inCheck && !givesCheck && futilityBase > -MateBound && board.NonPawnMaterial[us] > 0) {
      const int32_t mover = board.Squares[from];
      // Pawns entering the opponent's half (every promotion among them) are never futile.
      const bool advancedPawn = (mover == 1 && RankOf[to] >= 5) || (mover == -1 && RankOf[to] <= 4);
      if (!advancedPawn) {
        int32_t futilityValue = futilityBase + FutilityPieceValue[board.Squares[to]];
        if (board.Squares[to] == 0 && MoveIsCapture(move)) futilityValue += FutilityPieceValue[1];
        if (futilityValue <= alpha) {
          bestValue = std::max(bestValue, futilityValue);
          continue;
        }
        if (futilityBase <= alpha) {
          if (StaticExchange(move, board) <= 0) {
            bestValue = std::max(bestValue, futilityBase);
            continue;
          }
          // A winning exchange passes the losing-capture test below as well.
          exchangeWins = true;
        }
      }
    }

    const bool evasionPrunable = inCheck && (depth != 0 || movesTried > 2) && !MoveIsCapture(move) &&
                                 bestValue > -MateBound;
    if ((!inCheck || evasionPrunable) && !exchangeWins && MovePromotion(move) == 0 && SeeSign(move, board) < 0)
      continue;

    if (!MoveIsLegal(move, board, checkInfo.Pinned)) continue;

    MakeMove(move, board, undo, givesCheck);
    PrefetchHash(board.Key);
    tree[ply].CurrentMove = move;
    const int32_t value = -QSearch(thread, pvNode, -beta, -alpha, depth - 1, ply + 1, board, sort, tree, childPv);
    UnmakeMove(move, board, undo);
    // A stopped child's value means nothing: it is neither stored nor handed up.
    if (ThreadStopped(thread)) return DrawValue;

    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        if (pvNode) UpdatePv(move, pv, childPv);
        if (pvNode && value < beta) {
          bestMove = move;
          alpha = value;
        } else {
          StoreHash(ValueToHash(value, ply), ttDepthNode, board.Key, BoundLower, move, staticEval);
          return value;
        }
      }
    }
  }

  // Nothing is stored once the search has been stopped, whoever stopped it.
  if (ThreadStopped(thread)) return DrawValue;
  if (inCheck && bestValue == NoValue) return ply - MateValue;

  const int32_t bound = (pvNode && bestValue > oldAlpha) ? BoundExact : BoundUpper;
  StoreHash(ValueToHash(bestValue, ply), ttDepthNode, board.Key, bound, bestMove, staticEval);
  return bestValue;
}
