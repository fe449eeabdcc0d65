// Latency of the answers a GUI waits for, measured on an engine child through the end-to-end
// driver:
//   stop       "go infinite", a wait of 1, 2 or 3 s, "stop": the time until "bestmove";
//   ponderhit  "go ponder" on a clock of 20 s (limit 20000 / 30 = 666 ms from the start of the
//              ponder search), "ponderhit" after 1500 ms (past the limit: the answer is due at
//              once) or after 300 ms (before it: due by the limit); the time until "bestmove"
//              after "ponderhit", and how far the answer came past the limit.
//   floor      "go wtime 1 btime 1": a clock that allows no search at all; the time until
//              "bestmove" is the least time any move takes.
// Each for every Hash and Threads value given, several repetitions; median and maximum.
//
// Usage: latency [--reps N] [--hash LIST] [--threads LIST] [--verbose] ENGINE    (5; 16,1024; 1,8)
//   --verbose prints every stop sample with its position and the last reported speed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/driver.h"

namespace {

bool Verbose = false;

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

const char* const Positions[] = {
    "position startpos",
    "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "position fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};
constexpr size_t PositionCount = sizeof Positions / sizeof Positions[0];

// The ponder clock and the limit the engine's allocation gives it (no increment, no
// movestogo: a thirtieth of the clock, and no more below 20 s).
constexpr int PonderClockMs = 20000;
constexpr double PonderLimitMs = PonderClockMs / 30;

std::vector<int> ParseInts(const std::string& text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (std::atoi(item.c_str()) > 0) values.push_back(std::atoi(item.c_str()));
  return values;
}

struct TSeries {
  std::vector<double> Ms;
  void Add(double ms) { Ms.push_back(ms); }
  double Median() const {
    std::vector<double> v = Ms;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double Max() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
};

bool Fail(e2e::Engine& engine, const std::string& what) {
  std::fprintf(stderr, "FAULT: %s\n%s\n", what.c_str(), engine.Transcript().c_str());
  return false;
}

bool Send(e2e::Engine& engine, const std::string& line) {
  return engine.Send(line) || Fail(engine, "could not send \"" + line + "\"");
}

bool Sync(e2e::Engine& engine) {
  if (!Send(engine, "isready")) return false;
  e2e::LinesResult r = e2e::ReadLinesUntil(engine, [](const std::string& l) { return l == "readyok"; }, e2e::ReplyMs);
  return r.matched || Fail(engine, "no readyok");
}

// The nps of the last report among lines, if any has one.
void TakeNps(const std::vector<std::string>& lines, long long& nps) {
  for (const std::string& l : lines) {
    size_t p = l.find(" nps ");
    if (p != std::string::npos) nps = std::atoll(l.c_str() + p + 5);
  }
}

// Waits up to timeoutMs for "bestmove"; the moment it came and the nps of the last report.
bool WaitBestmove(e2e::Engine& engine, int timeoutMs, Clock::time_point& arrived, long long& nps) {
  e2e::LinesResult r =
      e2e::ReadLinesUntil(engine, [](const std::string& l) { return l.rfind("bestmove", 0) == 0; }, timeoutMs);
  arrived = Clock::now();
  if (!r.matched) return Fail(engine, "no bestmove within " + std::to_string(timeoutMs) + " ms");
  TakeNps(r.lines, nps);
  return true;
}

// A bestmove that comes before it was asked for is a fault of its own. The reports of the
// search so far give its speed, since a prompt stop may leave no report after it.
bool QuietFor(e2e::Engine& engine, int ms, const char* during, long long* nps = nullptr) {
  e2e::LinesResult r =
      e2e::ReadLinesUntil(engine, [](const std::string& l) { return l.rfind("bestmove", 0) == 0; }, ms);
  if (nps) TakeNps(r.lines, *nps);
  return !r.matched || Fail(engine, std::string("bestmove before it was asked for, during ") + during);
}

struct TResult {
  TSeries Stop, LateHit, EarlyHit, EarlyOver, Floor;
  long long Nps = 0;
};

bool Measure(const std::string& path, int hash, int threads, int reps, TResult& result) {
  e2e::Engine engine;
  std::string error;
  if (!engine.Start(path, &error)) {
    std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  if (!Send(engine, "uci")) return false;
  if (!e2e::ReadLinesUntil(engine, [](const std::string& l) { return l == "uciok"; }, e2e::ReplyMs).matched)
    return Fail(engine, "no uciok");
  if (!Send(engine, "setoption name Hash value " + std::to_string(hash)) ||
      !Send(engine, "setoption name Threads value " + std::to_string(threads)) || !Send(engine, "ucinewgame") ||
      !Sync(engine))
    return false;

  const int waits[] = {1000, 2000, 3000};
  for (int r = 0; r < reps; r++) {
    if (!Send(engine, Positions[size_t(r) % PositionCount]) || !Sync(engine) || !Send(engine, "go infinite") ||
        !QuietFor(engine, waits[r % 3], "go infinite", &result.Nps) || !Send(engine, "stop"))
      return false;
    const Clock::time_point sent = Clock::now();
    Clock::time_point arrived;
    if (!WaitBestmove(engine, e2e::ScaledMs(10000), arrived, result.Nps)) return false;
    result.Stop.Add(MsBetween(sent, arrived));
    if (Verbose)
      std::printf("  stop after %d ms: %.1f ms, nps %lld, %s\n", waits[r % 3], result.Stop.Ms.back(), result.Nps,
                  Positions[size_t(r) % PositionCount]);
  }

  for (int r = 0; r < 4 * reps; r++) {
    long long nps = 0;
    if (!Send(engine, Positions[size_t(r) % PositionCount]) || !Sync(engine) || !Send(engine, "go wtime 1 btime 1"))
      return false;
    const Clock::time_point sent = Clock::now();
    Clock::time_point arrived;
    if (!WaitBestmove(engine, e2e::ScaledMs(10000), arrived, nps)) return false;
    result.Floor.Add(MsBetween(sent, arrived));
  }

  if (!Send(engine, "setoption name Ponder value true") || !Sync(engine)) return false;
  const std::string goPonder =
      "go ponder wtime " + std::to_string(PonderClockMs) + " btime " + std::to_string(PonderClockMs);
  for (int r = 0; r < 2 * reps; r++) {
    const bool late = r % 2 == 0;
    const int hitAfter = late ? 1500 : 300;
    long long nps = 0;
    if (!Send(engine, Positions[size_t(r / 2) % PositionCount]) || !Sync(engine) || !Send(engine, goPonder))
      return false;
    const Clock::time_point started = Clock::now();
    if (!QuietFor(engine, hitAfter, "go ponder") || !Send(engine, "ponderhit")) return false;
    const Clock::time_point hit = Clock::now();
    Clock::time_point arrived;
    if (!WaitBestmove(engine, e2e::ScaledMs(10000), arrived, nps)) return false;
    if (late) {
      result.LateHit.Add(MsBetween(hit, arrived));
    } else {
      result.EarlyHit.Add(MsBetween(hit, arrived));
      result.EarlyOver.Add(MsBetween(started, arrived) - PonderLimitMs);
    }
  }
  if (!Send(engine, "quit")) return false;
  return engine.WaitForExit(e2e::ReplyMs).has_value() || Fail(engine, "quit did not end the engine");
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  std::vector<int> hashes = {16, 1024}, threads = {1, 8};
  std::string path;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--reps") {
      reps = std::atoi(value.c_str());
      i++;
    } else if (arg == "--hash") {
      hashes = ParseInts(value);
      i++;
    } else if (arg == "--threads") {
      threads = ParseInts(value);
      i++;
    } else if (arg == "--verbose") {
      Verbose = true;
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      path.clear();
      break;
    }
  }
  if (path.empty() || reps <= 0 || hashes.empty() || threads.empty()) {
    std::fprintf(stderr, "usage: latency [--reps N] [--hash LIST] [--threads LIST] ENGINE\n");
    return 2;
  }

  std::printf("%s, %d repetitions; times in ms, median / max\n", path.c_str(), reps);
  std::printf("%-6s %-7s %-9s | %-17s | %-21s | %-21s %-19s | %s\n", "Hash", "Threads", "nps", "stop -> bestmove",
              "ponderhit late (1.5s)", "ponderhit early (0.3s)", "past the 666 ms limit", "floor (go wtime 1)");
  bool ok = true;
  for (int hash : hashes) {
    for (int t : threads) {
      TResult r;
      if (!Measure(path, hash, t, reps, r)) {
        ok = false;
        continue;
      }
      std::printf("%-6d %-7d %-9lld | %7.1f / %7.1f | %8.1f / %8.1f   | %8.1f / %8.1f   %7.1f / %7.1f     | %5.1f / %5.1f\n",
                  hash, t, r.Nps, r.Stop.Median(), r.Stop.Max(), r.LateHit.Median(), r.LateHit.Max(),
                  r.EarlyHit.Median(), r.EarlyHit.Max(), r.EarlyOver.Median(), r.EarlyOver.Max(), r.Floor.Median(),
                  r.Floor.Max());
      std::fflush(stdout);
    }
  }
  return ok ? 0 : 1;
}
