/*
 * Runs one iteration over the root moves as a principal variation search: the first move gets the
 * whole window, later ones a null window, reduced where allowed, and the whole window again only
 * when they beat alpha. Each move is made on the caller's board, searched by AlphaBeta from ply 2
 * and taken back. Better moves go straight into the thread's record, so a stopped search still
 * leaves a result there. A quiet best move finally feeds the killers and the history tables.
 */
#include "search/root.h"

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/see.h"
#include "eval/evaluate.h"
#include "search/report.h"
#include "search/search.h"
#include "uci/io.h"
#include "uci/timecontrol.h"

namespace {

constexpr bool IsQuiet(int32_t move) { return (move & 0xF000) == 0; }

// A move that overturns the best one needs the whole of the move's time.
inline void RaiseTimeLimit(int32_t thread) {
  if (thread == 1 && Game.TimeLimit != Game.MaxTime) Game.TimeLimit = Game.MaxTime;
}

// Must run with the move taken back, because the piece is read from the square the move starts on.
void UpdateRootStats(int32_t move, int32_t bonus, TBoard& board, Ttree& tree, TSortUnit& sort) {
  const int32_t piece = board.Squares[MoveFrom(move)];
  const int32_t to = MoveTo(move);
  UpdateHistory(sort, piece, to, bonus);
  // The root's continuation plies are 0, -1 and -3; nothing writes a move there today.
  for (int p : {0, -1, -3})
    if (tree[p].CurrentMove != 0) UpdateContinuationHistory(tree, p, piece, to, bonus);
}

}  // namespace

int32_t RootSearch(int32_t thread, int32_t alpha, int32_t beta, int32_t depth, TBoard& board, Ttree& tree,
                   TSortUnit& sort, TMoveList& rootMoves, int32_t rootCount, TPv& pv, int32_t& bestMove) {
  TThread& self = SearchThreads[thread];
  TPv childPv;
  int32_t quietsSearched[MoveListSize];
  int32_t quietCount = 0;

  pv[0] = 0;
  childPv[0] = 0;
  tree[1].CurrentMove = 0;
  tree[1].ContHistory = NullContinuationSlice(sort);
  tree[1].MoveCount = 0;
  tree[1].StatScore = 0;
  tree[2].StatScore = 0;
  tree[3].StatScore = 0;
  tree[1].Key = board.Key;

  // Ply 0 with colour -1 means that no null-move verification is under way, so AlphaBeta may try
  // null moves for both sides.
  self.NullMovePly = 0;
  self.NullMoveColor = -1;

  TCheckInfo checkInfo;
  TUndo undo;
  FillCheckInfo(checkInfo, board);
  SaveUndo(board, undo);

  // One clock reading serves the whole call; helpers never read the clock.
  uint32_t now = 0;
  if (thread == 1) {
    now = MonotonicClockMs();
    PrintSearchInfo(depth, 0, pv, now, ReportDepth);
  }
  const bool moveLines = thread == 1 && now >= Game.StartTime && now - Game.StartTime > CurrentMoveLineMs;

  int32_t bestValue = NoValue;
  bestMove = 0;
  tree[-1].StaticEval = NoValue;
  // At ply 2 AlphaBeta compares its evaluation with this entry; NoValue lies below even the mate
  // scores, so that node counts as improving.
  tree[0].StaticEval = NoValue;
  tree[1].StaticEval = board.Checkers ? NoValue : Evaluate(board, thread, NoValue, InfiniteValue);

  for (int32_t i = 0; i < rootCount; i++) {
    const int32_t move = rootMoves[i].Move;
    if (moveLines)
      SendLine("info currmovenumber " + std::to_string(i + 1) + " info currmove " + MoveToText(move));

    const bool givesCheck = GivesCheck(move, checkInfo, board);
    const int32_t extension = givesCheck && SeeSign(move, board) >= 0 ? 1 : 0;
    const int32_t newDepth = depth + extension - 1;

    MakeMove(move, board, undo, givesCheck);
    tree[1].CurrentMove = move;
    tree[1].MoveCount = i + 1;
    tree[1].ContHistory = ContinuationSlice(sort, board.Squares[MoveTo(move)], MoveTo(move));

    int32_t value;
    if (i == 0) {
      value = -AlphaBeta(thread, true, -beta, -alpha, newDepth, 2, board, tree, sort, childPv, false, 0, false);
    } else {
      bool doFull = true;
      value = NoValue;
      if (depth >= 3 && !givesCheck && IsQuiet(move)) {
        // The table stops at depth 127; its rows beyond 63 are all alike, so the last
        // iteration's depth 128 reads row 127.
        const int32_t r = Reduction(true, true, depth, i + 1);
        if (r > 0) {
          // At depth 10 the twentieth move has r = 3: ln 10 * ln 20 / 1.95 is 3.54, rounded to 4,
          // less 1 for a PV node. newDepth is 9, so the trial search runs at depth 6.
          int32_t d = newDepth - r;
          if (d < 1) d = 1;
          value = -AlphaBeta(thread, false, -alpha - 1, -alpha, d, 2, board, tree, sort, childPv, false, 0, true);
          doFull = value > alpha;
        }
      }
      if (doFull)
        value = -AlphaBeta(thread, false, -alpha - 1, -alpha, newDepth, 2, board, tree, sort, childPv, false, 0, true);
      if (value > alpha) {
        RaiseTimeLimit(thread);
        value = -AlphaBeta(thread, true, -beta, -alpha, newDepth, 2, board, tree, sort, childPv, false, 0, false);
      }
    }

    UnmakeMove(move, board, undo);
    // The score of an interrupted search means nothing, so it is dropped before any result field
    // takes it; the board is already restored.
    if (self.Stop) break;

    // The first move is recorded even when it fails low, so the record holds a move of this depth
    // from then on.
    if (i == 0 || value > alpha) {
      self.CompletedDepth = depth;
      self.BestScore = value;
      self.BestMove = move;
      self.LastPv[0] = 1;
      self.LastPv[1] = int16_t(move & 0xFFFF);
    }

    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        self.BestMoveChanges++;
        bestMove = move;
        UpdatePv(move, pv, childPv);
        if (value >= beta) break;
        if (thread == 1) PrintSearchInfo(depth, bestValue, pv, MonotonicClockMs(), ReportFull);
        alpha = value;
      }
    }

    // A move that raised alpha equals bestMove here and stays off the list, so it gets no penalty
    // if a later move replaces it.
    if (IsQuiet(move) && move != bestMove) quietsSearched[quietCount++] = move;
  }

  if (self.Stop) return 0;

  if (bestMove != 0 && IsQuiet(bestMove)) {
    int32_t (&killers)[2] = sort.Killers[1];
    if (killers[0] != bestMove) {
      killers[1] = killers[0];
      killers[0] = bestMove;
    }
    const int32_t bonus = bestValue - beta > 80 ? StatBonus(depth + 1) : StatBonus(depth);
    UpdateRootStats(bestMove, bonus, board, tree, sort);
    for (int32_t q = 0; q < quietCount; q++)
      if (quietsSearched[q] != bestMove) UpdateRootStats(quietsSearched[q], -bonus, board, tree, sort);
  }
  return bestValue;
}
