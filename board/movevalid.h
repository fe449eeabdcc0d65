// Validation of move codes taken from storage (hash table, killers, counter moves), which may
// belong to another position or be torn.
#pragma once
#include <cstdint>

#include "board/position.h"

// Promotion, en-passant capture or castling: the kinds settled by the legal move list.
bool IsSpecialMove(int32_t move, int32_t from, int32_t to, int32_t piece, const TBoard& board);

// Whether the code is a pseudo-legal move of the side to move here (pins are left to
// IsLegalMove). Safe for any 16-bit code. A code is accepted only in the exact form the
// generators produce, capture flag included.
bool MoveIsValid(int32_t move, const TBoard& board);

// Whether the code equals one of GenerateLegalMoves' moves for the position.
bool MoveInLegalList(int32_t move, const TBoard& board);
