/*
 * Rewards the quiet move that proved best, penalises the other quiet moves tried, and turns these
 * statistics, capture values and exchange results into move-ordering scores. Learning writes to
 * the thread's TSortUnit, partly through the slice pointers in the search stack, and the scoring
 * functions read the same entries back. InitSortTables must run before bonuses or capture scores
 * are computed; ClearHistory gives the stack entries valid slice pointers.
 */
#include "search/history.h"

#include "board/see.h"
#include "search/records.h"

int32_t MvvLva[13][13];
int32_t DepthSquares[129];

void UpdateContinuationHistory(Ttree& tree, int32_t ply, int32_t piece, int32_t to, int32_t bonus) {
  GravityUpdate(ContinuationEntry(tree[ply].ContHistory, piece, to), bonus, ContinuationDivisor);
}

void UpdateContinuationHistories(Ttree& tree, int32_t ply, int32_t piece, int32_t to, int32_t bonus) {
  // Plies without a move are skipped, so nothing is learned into the shared null slice. At ply 1
  // the farthest step reads tree[-3].
  for (int32_t back : {1, 2, 4})
    if (tree[ply - back].CurrentMove != 0) UpdateContinuationHistory(tree, ply - back, piece, to, bonus);
}

// With History capped at 10368 and a continuation entry at 29952, the sum stays within 100224 in
// size.
int32_t QuietScore(const TSortUnit& sort, const Ttree& tree, int32_t ply, int32_t piece, int32_t to) {
  return HistoryAt(sort, piece, to) + ContinuationEntry(tree[ply - 1].ContHistory, piece, to) +
         ContinuationEntry(tree[ply - 2].ContHistory, piece, to) +
         ContinuationEntry(tree[ply - 4].ContHistory, piece, to);
}

// Kept out of line: inlined, it would take the search's growth allowance that the move
// picker needs far more.
__attribute__((noinline)) void UpdateQuietStats(int32_t move, int32_t prevMove, int32_t depth, int32_t excess,
                                                Ttree& tree, const TBoard& board, TSortUnit& sort,
                                                const int32_t* quiets, int32_t quietCount, int32_t ply) {
  // Shifting a repeated killer would put the same move in both slots. With A and B stored, a new C
  // leaves C and A.
  if (move != KillerAt(sort, ply, 0)) {
    KillerAt(sort, ply, 1) = KillerAt(sort, ply, 0);
    KillerAt(sort, ply, 0) = move;
  }

  // A clear margin over beta counts as one more ply: depth 5 gives 25 + 10 - 2 = 33, but 46 when
  // excess is above 80.
  const int32_t bonus = excess > 80 ? StatBonus(depth + 1) : StatBonus(depth);
  const int32_t piece = board.Squares[MoveFrom(move)], to = MoveTo(move);
  UpdateHistory(sort, piece, to, bonus);
  UpdateContinuationHistories(tree, ply, piece, to, bonus);

  for (int32_t i = 0; i < quietCount; i++) {
    const int32_t q = quiets[i];
    // The best move may itself be in the list and must not lose the bonus it just got.
    if (q == move) continue;
    const int32_t qPiece = board.Squares[MoveFrom(q)], qTo = MoveTo(q);
    UpdateHistory(sort, qPiece, qTo, -bonus);
    UpdateContinuationHistories(tree, ply, qPiece, qTo, -bonus);
  }

  if (prevMove != 0) {
    // The previous move is already on the board, so its piece is read from the destination, not
    // the origin.
    const int32_t prevTo = MoveTo(prevMove);
    CounterMoveAt(sort, board.Squares[prevTo], prevTo) = move;
  }
}

void ScoreCaptures(int32_t lo, int32_t hi, TMoveList& list, const TBoard& board) {
  for (int32_t i = lo; i <= hi; i++) list[i].Score = CaptureScore(list[i].Move, board);
}

void ScoreQuiets(int32_t lo, int32_t hi, int32_t ply, const Ttree& tree, const TBoard& board,
                 const TSortUnit& sort, TMoveList& list) {
  // The three slices are the same for every move of the node.
  const Thistory& h = sort.History;
  const Thistory& c1 = *tree[ply - 1].ContHistory;
  const Thistory& c2 = *tree[ply - 2].ContHistory;
  const Thistory& c4 = *tree[ply - 4].ContHistory;
  for (int32_t i = lo; i <= hi; i++) {
    const int32_t m = list[i].Move;
    const int32_t p = board.Squares[MoveFrom(m)] + 6, to = MoveTo(m);
    list[i].Score = h[p][to] + c1[p][to] + c2[p][to] + c4[p][to];
  }
}

void ScoreEvasions(int32_t lo, int32_t hi, TMoveList& list, const TBoard& board, const TSortUnit& sort) {
  for (int32_t i = lo; i <= hi; i++) {
    const int32_t m = list[i].Move;
    const int32_t see = SeeSign(m, board);
    // Testing the exchange first keeps losing captures from getting the bonus. Quiet history stays
    // within 10368 in size, so a bonus of 1048576 keeps the three groups apart.
    if (see < 0)
      list[i].Score = see - EvasionCaptureBonus;
    else if (MoveIsCapture(m))
      list[i].Score = CaptureScore(m, board) + EvasionCaptureBonus;
    else
      list[i].Score = sort.History[board.Squares[MoveFrom(m)] + 6][MoveTo(m)];
  }
}

void OrderRootMoves(int32_t best, int32_t lo, int32_t hi, TMoveList& list) {
  // Scores falling with the index keep the old order: entry 3 gets 253, entry 4 gets 252. If best
  // is not in the range, nothing moves.
  for (int32_t i = lo; i <= hi; i++) list[i].Score = list[i].Move == best ? 1048576 : 256 - i;
  SortMoves(list, lo, hi);
}

void SortMoves(TMoveList& list, int32_t lo, int32_t hi) {
  for (int32_t i = lo + 1; i <= hi; i++) {
    const Tmove x = list[i];
    int32_t j = i - 1;
    // The strict comparison leaves equal scores in their order.
    while (j >= lo && list[j].Score < x.Score) {
      list[j + 1] = list[j];
      j--;
    }
    list[j + 1] = x;
  }
}

void InitSortTables() {
  for (int32_t v = -6; v <= 6; v++)
    for (int32_t a = -6; a <= 6; a++) MvvLva[v + 6][a + 6] = 16 * SeeValue[TypeOf[v]] - SeeValue[TypeOf[a]];
  for (int32_t j = 0; j <= 128; j++) DepthSquares[j] = j * j;
}

void InitSortUnit() { InitSortTables(); }

void ClearHistory(TSortUnit& sort, Ttree& tree) {
  for (int32_t p = 0; p < 13; p++)
    for (int32_t s = 0; s < 64; s++) {
      sort.History[p][s] = 0;
      sort.CounterMoves[p][s] = 0;
    }
  for (int32_t n = 0; n <= KillerPlies; n++) sort.Killers[n][0] = sort.Killers[n][1] = 0;
  for (auto& bySquare : sort.ContinuationHistory)
    for (auto& slice : bySquare)
      for (auto& row : slice)
        for (int32_t& e : row) e = 0;

  const PHistory none = NullContinuationSlice(sort);
  // Starts at -4 because scoring at ply 0 would look back four plies, and the slice pointers are
  // followed without a null test.
  for (int32_t n = -4; n <= 129; n++) {
    TTreeEntry& e = tree[n];
    e.Stage = 0;
    e.StageCount = 0;
    e.StageIndex = 0;
    e.BadCaptureCount = 0;
    e.QuietSelect = 0;
    e.PickedSee = SeeUnknown;
    e.Key = 0;
    e.StaticEval = 0;
    e.EvalKey = 0;
    e.CurrentMove = 0;
    e.ContHistory = none;
    e.MoveCount = 0;
    e.StatScore = 0;
  }
}
