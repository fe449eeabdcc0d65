/*
 * Principal-variation search of one node, recursive for the children and handed to QSearch when no
 * depth is left. A node first tries to finish without a move loop (draws, mate distance, hash
 * table, early pruning), then takes moves from the picker, prunes, extends or reduces them, and
 * finally updates histories and stores the result. Children read the tree entries of the plies
 * above, so CurrentMove, ContHistory and MoveCount must be set before each recursive call. Some
 * helper searches re-enter the same ply and overwrite its entry, which then has to be reset or
 * restored.
 */
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "eval/evaluate.h"
#include "search/picker.h"
#include "search/qsearch.h"
#include "search/tt.h"
#include "uci/timecontrol.h"

namespace {

// Bit 15 flags a capture and bits 12 to 14 hold the promotion, so a quiet move has all four clear;
// the squares fill the low twelve bits.
constexpr bool IsQuiet(int32_t move) { return (move & 0xF000) == 0; }

}  // namespace

// One copy only: a clone for constant arguments would call the move picker from a second
// site, and the picker would then no longer be inlined into either. The attribute is GCC's;
// clang, which builds only the fuzzer, does not know it.
#if defined(__clang__)
#define CORVANE_NOCLONE
#else
#define CORVANE_NOCLONE __attribute__((noclone))
#endif
// Returns a score from the side to move's view, possibly outside the window. Needs ply >= 0, as
// tree[ply - 4] is read. skipEarlyPruning turns off the whole block from razoring to internal
// deepening; the helper searches at the same ply pass true, which keeps them from starting one
// another again. A nonzero excludedMove is left out of the move loop. cutNode marks a node
// expected to fail high and only raises reductions.
CORVANE_NOCLONE int32_t AlphaBeta(int32_t thread, bool pvNode, int32_t alpha, int32_t beta, int32_t depth,
                                  int32_t ply, TBoard& board, Ttree& tree, TSortUnit& sort, TPv& pv,
                                  bool skipEarlyPruning, int32_t excludedMove, bool cutNode) {
  // Ahead of the node count, because QSearch counts the node itself.
  if (depth <= 0) return QSearch(thread, pvNode, alpha, beta, 0, ply, board, sort, tree, pv);

  TMoveList list;
  TUndo undo;
  TCheckInfo checkInfo;
  TThread& self = SearchThreads[thread];

  // Node entry.
  board.Nodes++;
  board.TimeCheckCountdown--;
  tree[ply].CurrentMove = 0;
  tree[ply].ContHistory = NullContinuationSlice(sort);
  tree[ply].MoveCount = 0;
  // The nodes two plies down are grandchildren of this one: clearing their StatScore and killers
  // here lets cousins share them, but nothing carries over from another part of the tree.
  tree[ply + 2].StatScore = 0;
  tree[ply].Key = board.Key;
  sort.Killers[ply + 2][0] = 0;
  sort.Killers[ply + 2][1] = 0;
  CheckTimeAndInputWhenDue(thread, board);

  const bool inCheck = board.Checkers != 0;
  if (ThreadStopped(thread) || ply >= MaxPly)
    return (ply >= MaxPly && !inCheck) ? Evaluate(board, thread, alpha, beta) : DrawValue;

  // Draws. A mated side is not saved by the fifty-move rule.
  if (board.Rule50 >= 100 && (!inCheck || GenerateLegalMoves(0, board, list) > 0)) return DrawValue;
  {
    // Only positions since the last null move and the last irreversible move can recur, and only
    // every second ply has the same side to move. With PliesFromNull 9, Rule50 6 and ply 10 the
    // limit is 4, so plies 8, 6 and 4 are compared. One earlier occurrence is enough for a draw.
    const int32_t limit = ply - std::min(board.PliesFromNull, board.Rule50);
    for (int32_t i = ply - 2; i >= limit && i >= -1; i -= 2)
      if (tree[i].Key == tree[ply].Key) return DrawValue;
  }

  // Mate-distance pruning.
  alpha = std::max(alpha, ply - MateValue);
  // No line from here can beat a mate already found nearer the root. With alpha 32697 at ply 5,
  // beta drops to 32695 and the node returns at once.
  beta = std::min(beta, MateValue - ply);
  if (alpha >= beta) return alpha;

  // The excluded-move search keeps its results apart from the node's own entry; the move's
  // capture flag lands in bit 31 and spreads over the upper half.
  const uint64_t searchKey =
      excludedMove == 0
          ? board.Key
          : board.Key ^ uint64_t(int64_t(int32_t(uint32_t(excludedMove) << 16)));
  // Without a hit, depth -127 and NoValue make the cut-off and singular tests below fail on their
  // own.
  int32_t ttMove = 0, ttValue = NoValue, ttBound = 0, ttDepth = -127, ttEval = NoValue;
  int64_t index = ProbeHash(searchKey);
  bool ttHit = index >= 0;
  if (ttHit) {
    const TEntry& e = HashTable[index];
    ttMove = EntryMove(e);
    ttValue = ValueFromHash(EntryValue(e), ply);
    ttBound = EntryBound(e);
    ttDepth = EntryDepth(e);
    ttEval = EntryEval(e);
  }

  // Transposition cut-off; an exact bound cuts only outside the window.
  if (!pvNode && ttDepth >= depth && ttValue != NoValue &&
      (((ttBound & BoundLower) && ttValue >= beta) || ((ttBound & BoundUpper) && ttValue <= alpha))) {
    if (ttMove != 0) {
      if (ttValue >= beta) {
        // The cut-off teaches the move ordering as a searched fail high would: killer, history and
        // counter move are updated although no move is made.
        if (IsQuiet(ttMove)) {
          const int32_t to = MoveTo(ttMove), piece = board.Squares[MoveFrom(ttMove)];
          const int32_t prevMove = tree[ply - 1].CurrentMove;
          if (ttMove != sort.Killers[ply][0]) {
            sort.Killers[ply][1] = sort.Killers[ply][0];
            sort.Killers[ply][0] = ttMove;
          }
          const int32_t bonus = StatBonus(depth);
          UpdateHistory(sort, piece, to, bonus);
          UpdateContinuationHistories(tree, ply, piece, to, bonus);
          if (prevMove != 0) {
            const int32_t prevTo = MoveTo(prevMove);
            // Piece codes run from -6 to 6, hence the + 6. The previous move has been made, so its
            // piece now stands on prevTo.
            sort.CounterMoves[board.Squares[prevTo] + 6][prevTo] = ttMove;
          }
        }
        // The parent's first move is refuted.
        const int32_t parentMove = tree[ply - 1].CurrentMove;
        if (tree[ply - 1].MoveCount == 1 && parentMove != 0 && IsQuiet(parentMove)) {
          const int32_t prevTo = MoveTo(parentMove);
          UpdateContinuationHistories(tree, ply - 1, board.Squares[prevTo], prevTo, -StatBonus(depth + 1));
        }
      } else if (IsQuiet(ttMove)) {
        const int32_t to = MoveTo(ttMove), piece = board.Squares[MoveFrom(ttMove)];
        const int32_t penalty = -StatBonus(depth);
        UpdateHistory(sort, piece, to, penalty);
        UpdateContinuationHistory(tree, ply, piece, to, penalty);
      }
    }
    return ttValue;
  }

  // Must precede the first move made: this one record serves the null move, ProbCut and every move
  // of the main loop.
  SaveUndo(board, undo);
  FillCheckInfo(checkInfo, board);
  const int32_t us = board.SideToMove;

  // Static evaluation, from the cheapest source that has it.
  int32_t staticEval = NoValue, correctedEval = NoValue;
  bool improving = false;
  if (inCheck) {
    tree[ply].StaticEval = NoValue;
    tree[ply].EvalKey = board.Key;
  } else {
    // A null move is only tried out of check, so the parent then has a real evaluation to turn: 40
    // there gives -24 here. EvalKey matches when a helper search re-enters this ply with the same
    // position.
    if (ttEval != NoValue)
      staticEval = ttEval;
    else if (tree[ply - 1].CurrentMove == 0)
      staticEval = 16 - tree[ply - 1].StaticEval;
    else if (tree[ply].EvalKey == board.Key)
      staticEval = tree[ply].StaticEval;
    else
      staticEval = Evaluate(board, thread, alpha, beta);
    tree[ply].StaticEval = staticEval;
    tree[ply].EvalKey = board.Key;

    // The hash value replaces the evaluation only where its bound proves it wrong: with staticEval
    // 30, a lower bound of 80 gives 80, an upper bound of 80 leaves 30. staticEval itself stays as
    // it was for the tree and the hash entry.
    correctedEval = staticEval;
    if (ttHit && ttValue != NoValue) {
      if ((ttBound & BoundUpper) && correctedEval > ttValue) correctedEval = ttValue;
      if ((ttBound & BoundLower) && correctedEval < ttValue) correctedEval = ttValue;
    }
    // If the side was in check two plies ago, NoValue stands there and the node counts as
    // improving.
    improving = tree[ply].StaticEval >= tree[ply - 2].StaticEval;
  }

  if (!inCheck && !skipEarlyPruning && board.NonPawnMaterial[us] > 0) {
    // Razoring.
    if (!pvNode && depth < 3 && correctedEval + RazorMargin[depth] <= alpha) {
      // At depth 1 the quiescence value is final. At depth 2 the margin is 240: with alpha 100 the
      // evaluation must be at most -140, and the node returns only if quiescence confirms a value
      // of -140 or less.
      const int32_t rAlpha = depth == 1 ? alpha : alpha - RazorMargin[depth];
      const int32_t v = QSearch(thread, false, rAlpha, rAlpha + 1, 0, ply, board, sort, tree, pv);
      if (depth == 1 || v <= rAlpha) return v;
    }

    // Static futility.
    if (depth < 5 && correctedEval - FutilityMargin[improving][depth] >= beta) return correctedEval;

    // Null move, verified at high depth.
    if (!pvNode && correctedEval >= beta && staticEval >= beta - 14 * depth + 90 &&
        !(ply < self.NullMovePly && us == self.NullMoveColor)) {
      // Depth 12 with correctedEval 200 above beta gives 3 + 3 + 2 = 8, leaving depth 4 for the
      // reply.
      const int32_t r = depth / 4 + 3 + std::min((correctedEval - beta) / 80, 2);
      MakeNullMove(board);
      PrefetchHash(board.Key);
      tree[ply].ContHistory = NullContinuationSlice(sort);
      // Razoring may have run QSearch at this ply and left a move here. The child recognises a
      // null move by the 0, both for its evaluation and to skip updates for a previous move.
      tree[ply].CurrentMove = 0;
      tree[ply].MoveCount = 0;
      const int32_t nullDepth = depth - r;
      int32_t nullValue =
          nullDepth > 0
              ? -AlphaBeta(thread, false, -beta, -alpha, nullDepth, ply + 1, board, tree, sort, pv, true, 0, !cutNode)
              : -QSearch(thread, false, -beta, -alpha, 0, ply + 1, board, sort, tree, pv);
      UnmakeNullMove(board, undo);

      if (nullValue >= beta) {
        // An unproven mate is not returned from a null move.
        if (nullValue > MateBound) nullValue = beta;
        if (depth < 12 || self.NullMovePly != 0) return nullValue;
        // While the null result is verified, this side may not try a null move above that ply:
        // from ply 5 with nullDepth 9 it is barred up to ply 10. A nonzero NullMovePly also stops
        // a nested verification, so both fields must be reset afterwards.
        self.NullMovePly = ply + (3 * nullDepth) / 4;
        self.NullMoveColor = us;
        const int32_t v =
            nullDepth > 0 ? AlphaBeta(thread, false, alpha, beta, nullDepth, ply, board, tree, sort, pv, true, 0, false)
                          : QSearch(thread, false, alpha, beta, 0, ply, board, sort, tree, pv);
        self.NullMovePly = 0;
        self.NullMoveColor = -1;
        if (v >= beta) return nullValue;
      }
    }

    // ProbCut: a good capture that beats beta by a margin at reduced depth.
    if (!pvNode && depth >= 5 && std::abs(beta) < MateBound) {
      const int32_t probCutBeta = std::min(beta + (improving ? 65 : 85), MateValue);
      tree[ply].Stage = 0;
      // The exchange has to bring what the evaluation lacks: beta 100 when not improving gives
      // probCutBeta 185, and with staticEval 50 the threshold is 135.
      const int32_t threshold = probCutBeta - staticEval;
      // A copy, since the picker zeroes a stored move it rejects and ttMove is still needed below.
      int32_t probCutTtMove = ttMove;
      int32_t searched = 0;
      while (searched < 3) {
        const int32_t move = NextProbCutMove(list, board, tree, probCutTtMove, ply, threshold);
        if (move == 0) break;
        if (!IsLegalMove(move, board, checkInfo.Pinned)) continue;
        searched++;
        const int32_t to = MoveTo(move);
        MakeMove(move, board, undo, GivesCheck(move, checkInfo, board));
        PrefetchHash(board.Key);
        tree[ply].CurrentMove = move;
        tree[ply].ContHistory = ContinuationSlice(sort, board.Squares[to], to);
        tree[ply].MoveCount = 0;
        const int32_t v = -AlphaBeta(thread, false, -probCutBeta, -probCutBeta + 1, depth - 4, ply + 1, board, tree,
                                     sort, pv, false, 0, !cutNode);
        UnmakeMove(move, board, undo);
        if (v >= probCutBeta) return v;
      }
    }

    // Internal iterative deepening, for a move to search first.
    if (depth >= 8 && ttMove == 0) {
      // Run for its hash entry, not its value: the best move is read back by a fresh probe. ttEval
      // is not reread because the static evaluation is already settled.
      const int32_t v =
          AlphaBeta(thread, pvNode, alpha, beta, depth - 7, ply, board, tree, sort, pv, true, excludedMove, cutNode);
      if (v != NoValue) {
        index = ProbeHash(searchKey);
        if (index >= 0) {
          const TEntry& e = HashTable[index];
          ttHit = true;
          ttMove = EntryMove(e);
          ttValue = ValueFromHash(EntryValue(e), ply);
          ttBound = EntryBound(e);
          ttDepth = EntryDepth(e);
        }
      }
    }
  }

  // The stored move is tested for being the only good one when its entry is a lower bound from
  // nearly this depth. The mate test also rules out NoValue, and the excludedMove test keeps the
  // singular search from nesting.
  const bool singularNode = depth >= 8 && ttMove != 0 && std::abs(ttValue) < MateBound && excludedMove == 0 &&
                            (ttBound & BoundLower) && ttDepth >= depth - 3;

  // ---- Move loop.
  TPv childPv;
  int32_t quietsSearched[MoveListSize];
  pv[0] = 0;
  childPv[0] = 0;
  // ProbCut, razoring or a helper search may have left this ply's picker in a later stage.
  tree[ply].Stage = 0;
  int32_t moveCount = 0, bestMove = 0, quietCount = 0;
  int32_t bestValue = NoValue;
  // Local copies, because the picker clears those it rejects and the tables must keep them.
  int32_t killer1 = sort.Killers[ply][0], killer2 = sort.Killers[ply][1];
  const int32_t prevMove = tree[ply - 1].CurrentMove;
  int32_t counterMove = 0;
  if (prevMove != 0) {
    const int32_t prevTo = MoveTo(prevMove);
    counterMove = sort.CounterMoves[board.Squares[prevTo] + 6][prevTo];
  }
  const bool prevMoveOk1 = tree[ply - 1].CurrentMove != 0;
  const bool prevMoveOk2 = tree[ply - 2].CurrentMove != 0;
  const bool prevMoveOk4 = tree[ply - 4].CurrentMove != 0;
  bool skipQuiets = false, ttCapture = false;
  const bool pvExact = pvNode && ttBound == BoundExact;

  while (const int32_t move =
             NextMove(list, board, sort, tree, ttMove, killer1, killer2, counterMove, ply, depth, skipQuiets)) {
    // Read before the singular search below reuses this ply's entry.
    int32_t seeValue = tree[ply].PickedSee;
    if (move == excludedMove) continue;
    if (!MoveIsLegal(move, board, checkInfo.Pinned)) continue;
    // Counts legal moves, including those pruned below, so 0 after the loop really means that
    // there was no move to play.
    moveCount++;
    // Up to three tests below ask for the same exchange value.
    const auto see = [&] {
      if (seeValue == SeeUnknown) seeValue = SeeSign(move, board);
      return seeValue;
    };

    const int32_t from = MoveFrom(move), to = MoveTo(move);
    const int32_t movedPiece = board.Squares[from];
    const bool quiet = IsQuiet(move);
    // At depth 4 this starts with move 11, or move 21 when improving. The depth test also keeps
    // the index inside the table.
    const bool moveCountPruning = depth < 16 && moveCount >= FutilityMoveCount[improving][depth];
    const bool givesCheck = MoveGivesCheck(move, checkInfo, board);

    int32_t extension = 0;
    if (singularNode && move == ttMove) {
      // With depth 10 and ttValue 40 the other moves are searched to depth 5 against 20. If all
      // stay below it, the stored move is extended by a ply.
      const int32_t singularBeta = ttValue - 2 * depth;
      const int32_t savedStage = tree[ply].Stage;
      const int32_t v = AlphaBeta(thread, false, singularBeta - 1, singularBeta, depth / 2, ply, board, tree, sort, pv,
                                  true, move, cutNode);
      // The nested search ran its own picker on this entry; without the restore the loop would go
      // on from where that one stopped.
      tree[ply].Stage = savedStage;
      if (v < singularBeta) extension = 1;
    } else if (!moveCountPruning && givesCheck && see() >= 0) {
      extension = 1;
    }
    const int32_t newDepth = depth - 1 + extension;

    // Pruning of single moves, once a move has a non-mated score.
    if (bestValue > -MateBound && board.NonPawnMaterial[us] > 0) {
      const bool advancedPawnPush = (movedPiece == 1 && us == 0 && RankOf[to] > 4) ||
                                    (movedPiece == -1 && us == 1 && RankOf[to] < 5);
      if (givesCheck || !quiet || advancedPawnPush) {
        if (depth < 5 && extension == 0 && see() < -100 * depth) continue;
      } else {
        if (moveCountPruning) {
          // The picker stops sorting but still hands out quiet moves, so checks and advanced pawn
          // pushes among them are searched.
          skipQuiets = true;
          continue;
        }
        // The depth this move would get after the table reduction. At depth 8, move 12, neither PV
        // nor improving, the reduction is 4 and 3 remains: the move is skipped if staticEval + 340
        // does not exceed alpha or if it loses material.
        const int32_t lmrDepth = std::max(newDepth - Reduction(pvNode, improving, depth, moveCount), 0);
        if (lmrDepth < 3) {
          const int32_t c1 = ContinuationEntry(tree[ply - 1].ContHistory, movedPiece, to);
          const int32_t c2 = ContinuationEntry(tree[ply - 2].ContHistory, movedPiece, to);
          const int32_t c4 = ContinuationEntry(tree[ply - 4].ContHistory, movedPiece, to);
          // A ply without a move counts as bad history. The entry four plies back matters only
          // when one of the two nearer plies has no move.
          if ((c1 < 0 || !prevMoveOk1) && (c2 < 0 || !prevMoveOk2) &&
              (c4 < 0 || !prevMoveOk4 || (prevMoveOk1 && prevMoveOk2)))
            continue;
        }
        // In check staticEval is NoValue and would prune everything.
        if (lmrDepth < 5 && !inCheck && LmrFutilityMargin[lmrDepth] + staticEval <= alpha) continue;
        if (lmrDepth < 4 && see() < 0) continue;
      }
    }

    if (move == ttMove && !quiet) ttCapture = true;

    MakeMove(move, board, undo, givesCheck);
    PrefetchHash(board.Key);
    tree[ply].CurrentMove = move;
    tree[ply].ContHistory = ContinuationSlice(sort, board.Squares[to], to);
    // The child reads this to see whether it answers a first move, to be penalised if refuted, or
    // a late one.
    tree[ply].MoveCount = moveCount;

    int32_t value = 0;
    if (pvNode && moveCount == 1) {
      value = -AlphaBeta(thread, true, -beta, -alpha, newDepth, ply + 1, board, tree, sort, childPv, false, 0, false);
    } else {
      bool doFullDepthSearch = true;
      if (depth >= 3 && moveCount > 1 && (quiet || moveCountPruning)) {
        int32_t reduction = Reduction(pvNode, improving, depth, moveCount);
        if (!quiet) {
          if (reduction > 0) reduction--;
        } else {
          if (tree[ply - 1].MoveCount > 15) reduction--;
          if (pvExact) reduction--;
          if (ttCapture) reduction++;
          if (cutNode) reduction += 2;
          // A piece that steps out of an attack: the reverse move, in the position after the
          // move, loses material.
          const int32_t type = TypeOf[movedPiece];
          if (type != 1 && type != 6 && StaticExchange(to | (from << 6), board) < 0) reduction -= 2;
          const int32_t statScore = ContinuationEntry(tree[ply - 1].ContHistory, movedPiece, to) +
                                    HistoryAt(sort, movedPiece, to) +
                                    ContinuationEntry(tree[ply - 2].ContHistory, movedPiece, to) +
                                    ContinuationEntry(tree[ply - 4].ContHistory, movedPiece, to) - 4000;
          tree[ply].StatScore = statScore;
          if (statScore > 0 && tree[ply - 1].StatScore < 0) reduction--;
          if (statScore < 0 && tree[ply - 1].StatScore > 0) reduction++;
          // Division truncates toward zero, so scores within 19999 of 0 change nothing; 46000
          // takes off two plies.
          reduction -= std::clamp(statScore / 20000, -2, 2);
        }
        if (reduction > 0) {
          // The reduced search keeps at least depth 1 and can only reject the move: a value above
          // alpha is checked again at full depth.
          value = -AlphaBeta(thread, false, -alpha - 1, -alpha, std::max(newDepth - reduction, 1), ply + 1, board, tree,
                             sort, childPv, false, 0, true);
          doFullDepthSearch = value > alpha;
        }
      }
      if (doFullDepthSearch)
        value = -AlphaBeta(thread, false, -alpha - 1, -alpha, newDepth, ply + 1, board, tree, sort, childPv, false, 0,
                           !cutNode);
      // A zero-window value inside the window is only a bound, so the exact score and the line
      // come from a full-window search.
      if (pvNode && value > alpha && value < beta)
        value = -AlphaBeta(thread, true, -beta, -alpha, newDepth, ply + 1, board, tree, sort, childPv, false, 0, false);
    }

    UnmakeMove(move, board, undo);

    // Tested after the move is taken back, so the board is restored, and before the meaningless
    // value is used.
    if (ThreadStopped(thread)) break;

    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        bestMove = move;
        if (pvNode) UpdatePv(move, pv, childPv);
        if (pvNode && value < beta) {
          alpha = value;
        } else {
          // StatScore is written only for reduced quiet moves, so a negative one left here could
          // still be read below the next node at this ply.
          if (tree[ply].StatScore < 0) tree[ply].StatScore = 0;
          break;
        }
      }
    }

    if (quiet && move != bestMove) quietsSearched[quietCount++] = move;
  }

  // ---- Result.
  if (ThreadStopped(thread)) return DrawValue;

  if (moveCount == 0) {
    // With a move excluded, alpha means that no alternative exists; it lies below singularBeta, so
    // an only move gets extended.
    bestValue = excludedMove != 0 ? alpha : inCheck ? ply - MateValue : DrawValue;
  } else if (bestMove != 0) {
    if (IsQuiet(bestMove))
      UpdateQuietStats(bestMove, prevMove, depth, bestValue - beta, tree, board, sort, quietsSearched, quietCount, ply);
    if (tree[ply - 1].MoveCount == 1 && prevMove != 0 && IsQuiet(prevMove)) {
      const int32_t prevTo = MoveTo(prevMove);
      UpdateContinuationHistories(tree, ply - 1, board.Squares[prevTo], prevTo, -StatBonus(depth + 1));
    }
  } else if ((depth >= 3 || pvNode) && prevMove != 0 && IsQuiet(prevMove)) {
    // Nothing here beat alpha: the move that led here was a good one.
    const int32_t prevTo = MoveTo(prevMove);
    UpdateContinuationHistories(tree, ply - 1, board.Squares[prevTo], prevTo, StatBonus(depth));
  }

  // A value found with a move left out is not the value of the position, so it is not stored.
  if (excludedMove == 0) {
    const int32_t bound = bestValue >= beta ? BoundLower : (pvNode && bestMove != 0) ? BoundExact : BoundUpper;
    StoreHash(ValueToHash(bestValue, ply), depth, searchKey, bound, bestMove, staticEval);
  }
  return bestValue;
}
