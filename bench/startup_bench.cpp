// Start-up time and peak memory of an engine binary, measured from outside as a GUI sees it.
//
// Start-up: the time from starting the process to reading its "readyok" for an "isready"
// written at once, the median (and the quickest and slowest) of many runs. Peak memory: the
// peak resident set of a process that set Hash, searched the start position for a moment and
// quit, at Hash 16 and 1024.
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

// Milliseconds from process start to "readyok"; negative when the engine did not answer.
double StartupMs(const char* engine) {
  bench::TChild child;
  const auto start = std::chrono::steady_clock::now();
  if (!bench::StartChild(engine, child)) return -1;
  bench::Send(child, "isready");
  const bool ok = !bench::WaitFor(child, "readyok", 10000).empty();
  const double ms = bench::SecondsSince(start) * 1000;
  bench::StopChild(child);
  return ok ? ms : -1;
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

  std::vector<double> times;
  for (int i = 0; i < runs; i++) {
    const double ms = StartupMs(engine);
    if (ms < 0) {
      std::printf("%s: no readyok\n", engine);
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  const double median = runs % 2 ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2;
  std::printf("%s\n", engine);
  std::printf("start-up to readyok: median %.1f ms (quickest %.1f, slowest %.1f, %d runs)\n", median, times.front(),
              times.back(), runs);
  for (int hash : {16, 1024}) {
    const double mb = PeakMemoryMb(engine, hash, 1000);
    if (mb < 0)
      std::printf("peak memory at Hash %4d: failed\n", hash);
    else
      std::printf("peak memory at Hash %4d after a 1 s search: %.1f MB\n", hash, mb);
  }
  return 0;
}
