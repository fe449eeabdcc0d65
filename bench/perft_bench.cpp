// Perft speed on six published positions, best of a few runs each. When Debian's stockfish is
// installed, its "go perft" runs on the same positions and depths for a side-by-side rate.
//
// Usage: perft_bench [runs]   (default 3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/uci_child.h"
#include "board/bitboard.h"
#include "board/fen.h"
#include "board/perft.h"
#include "uci/program.h"

namespace {

using bench::Send;
using bench::WaitFor;

// Nodes is the exact count expected for Fen at Depth, so changing a position or its depth means
// changing Nodes too. Both our Perft and the reference engine are checked against it.
struct TBenchPosition {
  const char* Name;
  const char* Fen;
  int32_t Depth;
  int64_t Nodes;
};

const TBenchPosition Positions[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690},
    {"endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
    {"promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 15833292},
    {"pins", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 89941194},
    {"middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, 164075551},
};

constexpr const char* StockfishPath = "/usr/games/stockfish";

double Seconds(std::chrono::steady_clock::time_point since) { return bench::SecondsSince(since); }

// Best time of runs of the reference engine's "go perft"; negative when it failed or counted
// differently.
double StockfishSeconds(bench::TChild& child, const TBenchPosition& p, int runs) {
  // The position is sent once and "isready" waits until it has been taken in, so the timed runs
  // below cover only "go perft".
  Send(child, std::string("position fen ") + p.Fen);
  Send(child, "isready");
  if (WaitFor(child, "readyok", 10000).empty()) return -1;
  double best = 1e30;
  for (int r = 0; r < runs; r++) {
    const auto start = std::chrono::steady_clock::now();
    Send(child, "go perft " + std::to_string(p.Depth));
    const std::string line = WaitFor(child, "Nodes searched:", 300000);
    const double s = Seconds(start);
    // atoll skips the blank after the colon. A timeout or a different count rejects the whole
    // measurement, since times for unequal work cannot be compared.
    if (line.empty() || std::atoll(line.c_str() + std::strlen("Nodes searched:")) != p.Nodes) return -1;
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0, which is raised to 1; with at least one run, best below
  // always gets a real time in place of 1e30.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  InitUnits();
  bench::TChild stockfish;
  // The short circuit starts a child only when the file is executable; otherwise the table has
  // just our own columns.
  bool haveStockfish = bench::Executable(StockfishPath) && StartChild(StockfishPath, stockfish);
  if (haveStockfish) {
    Send(stockfish, "uci");
    haveStockfish = !WaitFor(stockfish, "uciok", 10000).empty();
  }

  std::printf("%s, best of %d\n", GetVersionText(), runs);
  std::printf("%-11s %5s %11s %9s %9s", "position", "depth", "nodes", "ms", "Mnps");
  if (haveStockfish) std::printf(" %9s %9s %7s", "sf ms", "sf Mnps", "ratio");
  std::printf("\n");

  int failures = 0;
  double totalSeconds = 0, totalStockfish = 0;
  int64_t totalNodes = 0;
  for (const TBenchPosition& p : Positions) {
    TBoard board{};
    if (!SetFen(p.Fen, board)) {
      std::printf("%-11s bad FEN\n", p.Name);
      failures++;
      continue;
    }
    double best = 1e30;
    int64_t nodes = 0;
    for (int r = 0; r < runs; r++) {
      const auto start = std::chrono::steady_clock::now();
      nodes = Perft(false, board, p.Depth, 0);
      best = std::min(best, Seconds(start));
    }
    // The count of the last run is the one checked. A wrong count fails the program but its time
    // and nodes still enter the totals.
    if (nodes != p.Nodes) failures++;
    totalSeconds += best;
    totalNodes += nodes;
    std::printf("%-11s %5d %11lld %9.0f %9.1f", p.Name, p.Depth, static_cast<long long>(nodes), best * 1000,
                nodes / best / 1e6);
    if (nodes != p.Nodes) std::printf("  WRONG COUNT, expected %lld", static_cast<long long>(p.Nodes));
    if (haveStockfish) {
      const double sf = StockfishSeconds(stockfish, p, runs);
      if (sf > 0) {
        totalStockfish += sf;
        // Both sides counted the same tree, so the ratio of rates is the inverse ratio of times:
        // 0.9 s for stockfish against 0.6 s for ours prints 1.50.
        std::printf(" %9.0f %9.1f %7.2f", sf * 1000, p.Nodes / sf / 1e6, sf / best);
      } else {
        std::printf(" %9s", "failed");
        // One failure drops the reference for the remaining positions and for the total line,
        // whose sums would otherwise cover different sets of positions. It does not affect the
        // exit code.
        haveStockfish = false;
      }
    }
    std::printf("\n");
  }
  std::printf("%-11s %5s %11lld %9.0f %9.1f", "total", "", static_cast<long long>(totalNodes), totalSeconds * 1000,
              totalNodes / totalSeconds / 1e6);
  if (haveStockfish && totalStockfish > 0)
    std::printf(" %9.0f %9.1f %7.2f", totalStockfish * 1000, totalNodes / totalStockfish / 1e6,
                totalStockfish / totalSeconds);
  std::printf("\n");
  if (haveStockfish) std::printf("ratio = our rate / stockfish's rate (above 1: faster)\n");
  StopChild(stockfish);
  // Only a bad FEN or a wrong count of our own makes the exit code 1; speed never does.
  return failures == 0 ? 0 : 1;
}
