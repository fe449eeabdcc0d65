// The "position" command: set-up from the start position or a FEN text, then the moves.
#pragma once
#include <cstdint>
#include <string>

#include "board/position.h"
#include "search/records.h"

void PositionCommand(const std::string& line);
// The square whose name is text, or -1.
int32_t SquareFromText(const std::string& text);
// The move code of a coordinate move text (4 or 5 characters) in the given position.
int32_t ParseMove(const std::string& text, const TBoard& board);
// Plays the moves of text; a token that is no legal move ends the list there.
void ApplyMoveList(TBoard& board, Ttree& tree, const std::string& text);
