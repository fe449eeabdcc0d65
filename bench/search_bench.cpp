// Single-thread search speed: each position of a fixed set is searched from a new game to a
// fixed depth (argument 1, default 12). Prints the nodes of every search and their total,
// which must be the same in both builds, and the speed.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "board/fen.h"
#include "board/movegen.h"
#include "search/driver.h"
#include "search/records.h"
#include "uci/io.h"
#include "uci/program.h"
#include "uci/timecontrol.h"

namespace {

const char* const Positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r1bqkb1r/pp3ppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R b KQkq - 1 6",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/3P4/P1NBPN2/1P1Q1PPP/2R2RK1 w - - 5 14",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "6k1/5pp1/4p2p/8/2r5/6P1/1R3PKP/8 w - - 0 40",
    "8/8/4k3/3p4/3P1K2/8/8/8 w - - 0 1",
};

}  // namespace

int main(int argc, char** argv) {
  const int32_t depth = argc > 1 ? std::atoi(argv[1]) : 12;
  InitUnits();
  Game.HashSizeMb = 64;
  Game.ThreadCount = 1;
  Game.PonderOption = false;
  TThread& mainThread = SearchThreads[1];

  int64_t totalNodes = 0;
  double totalMs = 0;
  for (const char* fen : Positions) {
    NewGame();
    if (!SetFen(fen, mainThread.Board)) {
      std::fprintf(stderr, "bad position: %s\n", fen);
      return 1;
    }
    Game.TimeLimit = Game.MaxTime = Game.MidTime = Game.BaseTime = InfiniteTime;
    StartSearchClock(1);
    // No time or input checks: the depth alone ends the search.
    mainThread.Board.TimeCheckCountdown = INT32_MAX;
    mainThread.Pv[0] = 0;
    mainThread.CompletedDepth = 0;
    mainThread.RootMoveCount = GenerateLegalMoves(0, mainThread.Board, mainThread.RootMoves);

    // The search's own reports go nowhere.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    IterativeDeepeningTo(1, depth);
    const auto end = std::chrono::steady_clock::now();
    FlushOutput();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);

    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    const int64_t nodes = mainThread.Board.Nodes;
    totalNodes += nodes;
    totalMs += ms;
    std::printf("depth %d nodes %12lld  %8.1f ms  %9.0f nps  %-6s %6d  %s\n", depth, (long long)nodes, ms,
                ms > 0 ? nodes * 1000.0 / ms : 0.0, MoveToText(mainThread.BestMove).c_str(), mainThread.BestScore, fen);
  }
  std::printf("total nodes %lld  %.1f ms  %.0f nps\n", (long long)totalNodes, totalMs,
              totalMs > 0 ? totalNodes * 1000.0 / totalMs : 0.0);
  FinalizeUnits();
  return 0;
}
