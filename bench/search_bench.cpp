// Single-thread search speed: each position of a fixed set is searched from a new game to a
// fixed depth (argument 1, default 12; the pawn ending 18 plies deeper). Prints the nodes of
// every search and their total, which must be the same in both builds, and the speed.
//
// When Debian's toga2 or stockfish is installed, each of them then searches the same
// positions over UCI, one thread, the same Hash, a new game per position, for as long as this
// engine took on that position (at least 50 ms); its rate comes from the nodes and time of its
// last info line, and the ratio is this engine's rate over the reference's.
//
// Usage: search_bench [depth] [--no-reference]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/uci_child.h"
#include "board/fen.h"
#include "board/movegen.h"
#include "search/driver.h"
#include "search/records.h"
#include "search/tt.h"
#include "uci/io.h"
#include "uci/program.h"
#include "uci/timecontrol.h"

namespace {

// Each position is searched to the base depth plus its offset, so that every search runs long
// enough to time (and to give a reference engine the same time).
struct TSearchPosition {
  const char* Fen;
  int32_t ExtraDepth;
};
const TSearchPosition Positions[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 0},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 0},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 0},
    {"r1bqkb1r/pp3ppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R b KQkq - 1 6", 0},
    {"2r2rk1/pp1bqppp/2n1pn2/3p4/3P4/P1NBPN2/1P1Q1PPP/2R2RK1 w - - 5 14", 0},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 0},
    {"6k1/5pp1/4p2p/8/2r5/6P1/1R3PKP/8 w - - 0 40", 0},
    {"8/8/4k3/3p4/3P1K2/8/8/8 w - - 0 1", 18},
};
constexpr int PositionCount = sizeof(Positions) / sizeof(Positions[0]);
constexpr int32_t HashMb = 64;

struct TReference {
  const char* Name;
  const char* Path;
  const char* Options[3];  // set-up beyond Hash: one thread, no opening book
};
const TReference References[] = {
    {"toga2", "/usr/games/toga2", {"setoption name Number of Threads value 1", "setoption name OwnBook value false", nullptr}},
    {"stockfish", "/usr/games/stockfish", {"setoption name Threads value 1", nullptr, nullptr}},
};

// Searches every position for the given times; fills nodes and milliseconds per position.
// False when the engine could not be run or did not answer.
bool RunReference(const TReference& ref, const double (&ms)[PositionCount], int64_t (&nodes)[PositionCount],
                  int64_t (&refMs)[PositionCount]) {
  bench::TChild child;
  if (!bench::Executable(ref.Path) || !bench::StartChild(ref.Path, child)) return false;
  bool ok = true;
  bench::Send(child, "uci");
  ok = !bench::WaitFor(child, "uciok", 10000).empty();
  bench::Send(child, "setoption name Hash value " + std::to_string(HashMb));
  for (const char* option : ref.Options)
    if (option) bench::Send(child, option);
  for (int i = 0; ok && i < PositionCount; i++) {
    bench::Send(child, "ucinewgame");
    bench::Send(child, std::string("position fen ") + Positions[i].Fen);
    bench::Send(child, "isready");
    if (bench::WaitFor(child, "readyok", 30000).empty()) ok = false;
    const int64_t movetime = std::max<int64_t>(50, int64_t(ms[i] + 0.5));
    bench::Send(child, "go movetime " + std::to_string(movetime));
    std::string info;
    if (!ok || bench::WaitFor(child, "bestmove", int(movetime) + 30000, &info).empty()) ok = false;
    nodes[i] = bench::InfoField(info, "nodes");
    refMs[i] = bench::InfoField(info, "time");
    if (nodes[i] <= 0 || refMs[i] <= 0) ok = false;
  }
  bench::StopChild(child);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t depth = 12;
  bool withReferences = true;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--no-reference") == 0)
      withReferences = false;
    else
      depth = std::atoi(argv[i]);
  }
  InitUnits();
  Game.HashSizeMb = HashMb;
  Game.ThreadCount = 1;
  Game.PonderOption = false;
  TThread& mainThread = SearchThreads[1];

  std::printf("%s, base depth %d, Hash %d MB\n", GetVersionText(), depth, HashMb);
  int64_t totalNodes = 0;
  double totalMs = 0;
  double ms[PositionCount];
  for (int i = 0; i < PositionCount; i++) {
    const char* fen = Positions[i].Fen;
    const int32_t positionDepth = depth + Positions[i].ExtraDepth;
    NewGame();
    if (!SetFen(fen, mainThread.Board)) {
      std::fprintf(stderr, "bad position: %s\n", fen);
      return 1;
    }
    // The new game's table is faulted in behind the engine's back; the figure is the search's
    // own once that is done, as a reference engine's is after its "ucinewgame".
    AwaitHashPrefault();
    PrepareSearchToDepth();

    // The search's own reports go nowhere.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    IterativeDeepeningTo(1, positionDepth);
    const auto end = std::chrono::steady_clock::now();
    FlushOutput();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);

    ms[i] = std::chrono::duration<double, std::milli>(end - start).count();
    const int64_t nodes = mainThread.Board.Nodes;
    totalNodes += nodes;
    totalMs += ms[i];
    std::printf("depth %2d nodes %12lld  %8.1f ms  %9.0f nps  %-6s %6d  %s\n", positionDepth, (long long)nodes, ms[i],
                ms[i] > 0 ? nodes * 1000.0 / ms[i] : 0.0, MoveToText(mainThread.BestMove).c_str(), mainThread.BestScore,
                fen);
  }
  const double ownRate = totalMs > 0 ? totalNodes * 1000.0 / totalMs : 0.0;

  if (withReferences) {
    for (const TReference& ref : References) {
      if (!bench::Executable(ref.Path)) continue;
      int64_t nodes[PositionCount], refMs[PositionCount];
      if (!RunReference(ref, ms, nodes, refMs)) {
        std::printf("%s: failed\n", ref.Name);
        continue;
      }
      int64_t sumNodes = 0, sumMs = 0;
      for (int i = 0; i < PositionCount; i++) {
        sumNodes += nodes[i];
        sumMs += refMs[i];
      }
      const double rate = sumMs > 0 ? sumNodes * 1000.0 / sumMs : 0.0;
      std::printf("%-9s nodes %12lld  %8lld ms  %9.0f nps  ratio %.2f (ours / %s, same time per position)\n",
                  ref.Name, (long long)sumNodes, (long long)sumMs, rate, rate > 0 ? ownRate / rate : 0.0, ref.Name);
    }
  }
  std::printf("total nodes %lld  %.1f ms  %.0f nps\n", (long long)totalNodes, totalMs, ownRate);
  FinalizeUnits();
  return 0;
}
