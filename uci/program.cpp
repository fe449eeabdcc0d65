#include "uci/program.h"

#include <csignal>
#include <string>

#include "board/bitboard.h"
#include "board/fen.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/tables.h"
#include "search/history.h"
#include "search/records.h"
#include "search/threads.h"
#include "search/tt.h"
#include "uci/commands.h"
#include "uci/io.h"
#include "uci/timecontrol.h"

void InitUnits() {
  InitSortUnit();
  EvalUnitInit();
  PawnUnitInit();
  InitThreadUnit();
  InitSearchUnit();
  HashUnitInit();
  BitTablesUnitInit();
}

void FinalizeUnits() {
  HashUnitFinal();
  FinalizeThreadUnit();
}

int ProgramMain() {
  // A reader that has gone away must not kill the engine: the failed write is simply ignored.
  std::signal(SIGPIPE, SIG_IGN);
  InitUnits();
  WriteLineUnflushed(GetVersionText());
  CommandLoop();
  FinalizeUnits();
  FlushOutput();
  return 0;
}

namespace {
// Cleared whenever the tables are made anew (a thread count change makes them anew too).
bool SearchMemoryResident = false;
}  // namespace

void AwaitSearchMemory() {
  AwaitHashPrefault();
  if (SearchMemoryResident) return;
  // Small beside the transposition table (a few MB a thread), so done here and now; a cold
  // page costs a search up to a tenth of a millisecond when several threads fault at once.
  const int32_t threads = Game.ThreadCount < MaxThreads ? Game.ThreadCount : MaxThreads;
  for (int32_t t = 1; t <= threads; t++) {
    TThread& record = SearchThreads[t];
    if (record.PawnTable != nullptr) MakeResident(record.PawnTable, size_t(record.PawnMask + 1) * sizeof(TPawnEntry));
    if (record.MaterialTable != nullptr)
      MakeResident(record.MaterialTable, size_t(record.MaterialMask + 1) * sizeof(TMatEntry));
    const std::span<std::byte> cache = EvalCacheMemory(t);
    MakeResident(cache.data(), cache.size());
  }
  SearchMemoryResident = true;
}

void ResizeHashTables(int32_t mb) {
  SearchMemoryResident = false;
#ifdef CORVANE_FUZZ
  // Fuzz build only: Game.HashSizeMb keeps the size asked for, the tables stay small.
  if (mb > 16) mb = 16;
#endif
  SetHashSize(mb);
  AllocPawnTables(mb);
  AllocMaterialTables(mb);
}

void NewGame() {
  if (Game.ThreadCount > 1) {
    StopHelperThreads();
    StartHelperThreads(Game.ThreadCount);
  }
  SetFen(StartFen, SearchThreads[1].Board);
  ResizeHashTables(Game.HashSizeMb);
  Game.TimeLimit = 0;
  SetPollInterval();
  Game.Generation = 0;
  for (int t = 1; t <= Game.ThreadCount; t++) ClearHistory(SearchThreads[t].Sort, SearchThreads[t].Tree);
}

void PrepareCommandLoop() {
  Game.PonderOption = false;
  Game.HashSizeMb = 128;
  for (int t = 1; t <= MaxThreads; t++) {
    SearchThreads[t].Alive = false;
    SearchThreads[t].Idle = true;
  }
  Game.ThreadCount = 1;
  NewGame();
}

void CommandLoop() {
  PrepareCommandLoop();
  std::string line;
  // The end of input ends the program as "quit" does: no further command can come.
  while (ReadLine(line)) {
    if (line.find("quit") != std::string::npos) break;
    ExecuteCommand(line);
  }
  StopHelperThreads();
}
