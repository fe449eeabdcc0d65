// Move lists and the generators: captures, quiet moves, evasions, quiet checks and the
// strictly legal move list.
//
// Every generator writes only the Move fields of list entries start, start + 1, ... and
// returns the number of moves added; the order of its output is fixed (ties in the move
// pickers and the order of perft follow it). The pseudo-legal generators do not test whether
// the mover's king is left in check.
#pragma once
#include <cstdint>

#include "board/attacks.h"
#include "board/position.h"

struct Tmove {
  int32_t Move;
  int32_t Score;
};

constexpr int MoveListSize = 257;
using TMoveList = Tmove[MoveListSize];

// Non-captures onto targets (callers pass the empty squares), castling and quiet
// under-promotions. Not in check only.
int32_t GenerateQuiets(int32_t start, const TBoard& board, Tmove* list, TBitboard targets);
// Captures onto targets (callers pass the enemy pieces), en passant, capturing promotions and
// the queen push-promotions. Not in check only.
int32_t GenerateCaptures(int32_t start, const TBoard& board, Tmove* list, TBitboard targets);
// Replies to check; only when Checkers is not empty.
int32_t GenerateEvasions(int32_t start, const TBoard& board, Tmove* list);
// Non-capturing, non-promoting moves that give check. Not in check only; checkInfo must be
// filled for this position.
int32_t GenerateQuietChecks(int32_t start, const TBoard& board, const TCheckInfo& checkInfo, Tmove* list,
                            TBitboard targets);
// The strictly legal moves, in and out of check, in generation order (captures before quiet
// moves outside check). Moves that would go past the last entry of a TMoveList are dropped.
int32_t GenerateLegalMoves(int32_t start, const TBoard& board, Tmove* list);
// GenerateLegalMoves' count for start 0, without writing a list.
int32_t CountLegalMoves(const TBoard& board);
