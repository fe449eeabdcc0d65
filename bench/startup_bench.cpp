// Start-up time and peak memory of an engine binary, measured from outside as a GUI sees it.
//
// Start-up: the time from starting the process to its first reply, the "uciok" of a "uci"
// written at once, and on to the "readyok" of an "isready" written with it, which comes once
// the default table is resident; the median (and the quickest and slowest) of many runs.
// Peak memory: the peak resident set of a process that set Hash, searched the start position
// for a moment and quit, at Hash 16 and 1024.
//
// Usage: startup_bench [engine] [runs]   (default: the engine of the same build, 50 runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/uci_child.h"

#ifndef CORVANE_ENGINE_BIN
#define CORVANE_ENGINE_BIN ""
#endif

namespace {

struct TStartup {
  double UciokMs = -1;
  double ReadyokMs = -1;
};

// Milliseconds from process start to "uciok" and to "readyok"; negative when one did not come.
TStartup StartupMs(const char* engine) {
  TStartup t;
  bench::TChild child;
  const auto start = std::chrono::steady_clock::now();
  if (!bench::StartChild(engine, child)) return t;
  bench::Send(child, "uci");
  bench::Send(child, "isready");
  if (!bench::WaitFor(child, "uciok", 10000).empty()) {
    t.UciokMs = bench::SecondsSince(start) * 1000;
    if (!bench::WaitFor(child, "readyok", 10000).empty()) t.ReadyokMs = bench::SecondsSince(start) * 1000;
  }
  bench::StopChild(child);
  return t;
}

double Median(std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// Peak resident memory in MB of a process that searched for searchMs at the given Hash.
double PeakMemoryMb(const char* engine, int hashMb, int searchMs) {
  bench::TChild child;
  if (!bench::StartChild(engine, child)) return -1;
  bench::Send(child, "setoption name Hash value " + std::to_string(hashMb));
  bench::Send(child, "ucinewgame");
  bench::Send(child, "position startpos");
  bench::Send(child, "isready");
  bool ok = !bench::WaitFor(child, "readyok", 30000).empty();
  bench::Send(child, "go movetime " + std::to_string(searchMs));
  ok = ok && !bench::WaitFor(child, "bestmove", searchMs + 30000).empty();
  const long kb = bench::StopChild(child);
  return ok && kb > 0 ? kb / 1024.0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* engine = argc > 1 ? argv[1] : CORVANE_ENGINE_BIN;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  if (!bench::Executable(engine)) {
    std::printf("no engine at '%s'\n", engine);
    return 1;
  }

  std::vector<double> uciok, readyok;
  for (int i = 0; i < runs; i++) {
    const TStartup t = StartupMs(engine);
    if (t.UciokMs < 0 || t.ReadyokMs < 0) {
      std::printf("%s: no %s\n", engine, t.UciokMs < 0 ? "uciok" : "readyok");
      return 1;
    }
    uciok.push_back(t.UciokMs);
    readyok.push_back(t.ReadyokMs);
  }
  std::printf("%s\n", engine);
  const double uciokMedian = Median(uciok), readyokMedian = Median(readyok);
  std::printf("start-up to the first reply (uciok): median %.1f ms (quickest %.1f, slowest %.1f, %d runs)\n",
              uciokMedian, uciok.front(), uciok.back(), runs);
  std::printf("start-up to readyok (default table resident): median %.1f ms (quickest %.1f, slowest %.1f)\n",
              readyokMedian, readyok.front(), readyok.back());
  for (int hash : {16, 1024}) {
    const double mb = PeakMemoryMb(engine, hash, 1000);
    if (mb < 0)
      std::printf("peak memory at Hash %4d: failed\n", hash);
    else
      std::printf("peak memory at Hash %4d after a 1 s search: %.1f MB\n", hash, mb);
  }
  return 0;
}
