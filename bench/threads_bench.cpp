// Search speed on 1, 2, 4 and 8 threads: each position of a fixed set is searched from a new
// game until the main thread has finished a fixed depth (argument 1, default 13), with the
// helpers searching beside it as in a real search. Prints, per thread count, the time to that
// depth over all positions, the nodes of all threads and their speed, and the gain against one
// thread. A second argument gives the largest thread count (default 8).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

#include "board/fen.h"
#include "board/movegen.h"
#include "search/driver.h"
#include "search/records.h"
#include "search/threads.h"
#include "search/tt.h"
#include "uci/commands.h"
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
};

struct TResult {
  double Ms;
  int64_t Nodes;
};

// The search of Think with its helpers, ended by the main thread's depth instead of the clock.
TResult SearchToDepth(int32_t depth) {
  const int32_t threads = Game.ThreadCount;
  PrepareSearchToDepth();

  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 2; i <= threads; i++) PrepareHelperThread(i);
  if (threads > 1) SetWakeEvent();
  IterativeDeepeningTo(1, depth);
  const auto end = std::chrono::steady_clock::now();
  for (int32_t i = 2; i <= threads; i++) SearchThreads[i].Stop = true;
  while (!AllHelpersIdle()) std::this_thread::yield();
  ResetWakeEvent();

  int64_t nodes = 0;
  for (int32_t i = 1; i <= threads; i++) nodes += SearchThreads[i].Board.Nodes;
  return {std::chrono::duration<double, std::milli>(end - start).count(), nodes};
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t depth = argc > 1 ? std::atoi(argv[1]) : 13;
  const int32_t most = argc > 2 ? std::atoi(argv[2]) : 8;
  // The searches' checks read standard input: an open, empty pipe never holds a line.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  dup2(fds[0], STDIN_FILENO);
  InitUnits();
  Game.HashSizeMb = 256;
  Game.ThreadCount = 1;
  Game.PonderOption = false;
  NewGame();

  std::printf("depth %d, %zu positions, %d processors, Hash %d MB\n", depth, std::size(Positions),
              ProcessorCount(), Game.HashSizeMb);
  std::printf("%7s %10s %13s %12s %8s %8s\n", "threads", "ms", "nodes", "nps", "time x", "nps x");
  double baseMs = 0, baseNps = 0;
  for (int32_t threads = 1; threads <= most; threads *= 2) {
    // The search's own reports go nowhere.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    ExecuteCommand("setoption name Threads value " + std::to_string(threads));
    double ms = 0;
    int64_t nodes = 0;
    for (const char* fen : Positions) {
      ExecuteCommand("ucinewgame");
      // The new table is faulted in before the timed search: its first touch costs the same on
      // any thread count and would blur the comparison.
      AwaitHashPrefault();
      SetFen(fen, SearchThreads[1].Board);
      const TResult r = SearchToDepth(depth);
      ms += r.Ms;
      nodes += r.Nodes;
    }
    FlushOutput();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);

    const double nps = ms > 0 ? nodes * 1000.0 / ms : 0;
    if (threads == 1) {
      baseMs = ms;
      baseNps = nps;
    }
    std::printf("%7d %10.1f %13lld %12.0f %8.2f %8.2f\n", threads, ms, (long long)nodes, nps,
                ms > 0 ? baseMs / ms : 0.0, baseNps > 0 ? nps / baseNps : 0.0);
    std::fflush(stdout);
  }
  StopHelperThreads();
  FinalizeUnits();
  return 0;
}
