// Program entry, the command loop and the new-game routine.
#pragma once
#include <cstdint>

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Builds every start-up table, in the fixed order the units depend on.
void InitUnits();
// Releases what the units allocated, in the reverse order.
void FinalizeUnits();
int ProgramMain();
// The option defaults, no helper threads and a new game: the state before the first command.
void PrepareCommandLoop();
void CommandLoop();
void NewGame();
void ResizeHashTables(int32_t mb);
// Returns once every table a search touches at random is resident: the transposition table
// and each thread's pawn, material and evaluation caches. "readyok" waits for it.
void AwaitSearchMemory();
