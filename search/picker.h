// Staged move pickers: the searches take one move at a time, and each kind of move is
// generated and scored only once the kinds before it are used up, so that an early cut-off
// saves the later work.
//
// A picker keeps no state of its own: its place in the sequence lives in tree[ply] (Stage,
// StageCount, StageIndex, BadCaptureCount, QuietSelect), the moves in the caller's list. The
// caller sets tree[ply].Stage to 0 before the first call and calls again with the same list and
// variables until the picker returns 0, which it keeps returning afterwards. The moves handed
// out are pseudo-legal; the caller tests legality before making one. A stored move, killer or
// counter move that is rejected is set to 0 in the caller's variable.
#pragma once
#include <cstdint>

#include "board/attacks.h"
#include "board/movegen.h"
#include "board/position.h"
#include "search/history.h"

struct Ttree;

// GivesCheck and IsLegalMove without the call for the common case, decided by their first
// tests: most moves neither land on a checking square nor leave a line to the enemy king,
// and most movers are neither pinned nor the king. Special moves go the long way.
inline bool MoveGivesCheck(int32_t move, const TCheckInfo& info, const TBoard& board) {
  const int32_t from = MoveFrom(move), to = MoveTo(move);
  const int32_t type = TypeOf[board.Squares[from]];
  if (!((info.CheckSquares[type] & SquareBB[to]) | (info.DiscoveredCandidates & SquareBB[from])) &&
      MovePromotion(move) == 0 && type != 6 && (!MoveIsCapture(move) || board.Squares[to] != 0))
    return false;
  return GivesCheck(move, info, board);
}
inline bool MoveIsLegal(int32_t move, const TBoard& board, TBitboard pinned) {
  const int32_t from = MoveFrom(move);
  if (!(pinned & SquareBB[from]) && from != board.KingSquare[board.SideToMove] &&
      (!MoveIsCapture(move) || board.Squares[MoveTo(move)] != 0))
    return true;
  return IsLegalMove(move, board, pinned);
}

// Stages of NextMove; NextQuiescenceMove and NextProbCutMove share 0 to 2 and the evasions.
constexpr int32_t StageTtMove = 0;
constexpr int32_t StageGenerateCaptures = 1;
constexpr int32_t StageGoodCaptures = 2;
constexpr int32_t StageKiller1 = 3;
constexpr int32_t StageKiller2 = 4;
constexpr int32_t StageCounterMove = 5;
constexpr int32_t StageGenerateQuiets = 6;
constexpr int32_t StageBestQuiets = 7;
constexpr int32_t StageRemainingQuiets = 8;
constexpr int32_t StageBadCaptures = 9;
constexpr int32_t StageGenerateEvasions = 10;
constexpr int32_t StageEvasions = 11;
// NextQuiescenceMove after its captures.
constexpr int32_t StageGenerateQuietChecks = 3;
constexpr int32_t StageQuietChecks = 4;
constexpr int32_t StageQuiescenceDone = 5;

// Main search: stored move, winning and equal captures best-first, killer 1, killer 2, counter
// move, quiet moves (best-first while their scores stay above 0, then best-first only when
// depth > 2 and skipQuiets is false), then the losing captures, the last put aside first.
// In check: the stored move, then the evasions best-first. killer1 and killer2 are the
// thread's killers of ply, counterMove the counter move of the previous move (0 for none).
int32_t NextMove(TMoveList& list, const TBoard& board, const TSortUnit& sort, Ttree& tree, int32_t& ttMove,
                 int32_t& killer1, int32_t& killer2, int32_t& counterMove, int32_t ply, int32_t depth,
                 bool skipQuiets);

// Quiescence search: stored move, captures best-first (from depth -5 down only those onto
// the destination of prevMove), then at depth 0 the quiet checks in generation order. In
// check: the stored move, then the evasions best-first.
int32_t NextQuiescenceMove(TMoveList& list, const TBoard& board, const TSortUnit& sort, Ttree& tree,
                           const TCheckInfo& checkInfo, int32_t& ttMove, int32_t ply, int32_t depth,
                           int32_t prevMove);

// ProbCut, not in check: the stored capture and then the captures best-first, each only when
// its exchange value reaches threshold.
int32_t NextProbCutMove(TMoveList& list, const TBoard& board, Ttree& tree, int32_t& ttMove, int32_t ply,
                        int32_t threshold);
