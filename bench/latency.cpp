// Latency of the answers a GUI waits for, measured on an engine child through the end-to-end
// driver:
//   stop       "go infinite", a wait (1 to 3 s, 1.5 to 5 s in queen endings), "stop": the time
//              until "bestmove";
//   ponderhit  "go ponder" on a clock of 20 s (limit 20000 / 30 = 666 ms from the start of the
//              ponder search), "ponderhit" after 1500 ms (past the limit: the answer is due at
//              once) or after 300 ms (before it: due by the limit); the time until "bestmove"
//              after "ponderhit", and how far the answer came past the limit.
//   floor      "go wtime 1 btime 1": a clock that allows no search at all; the time until
//              "bestmove" is the least time any move takes.
// Each for every Hash and Threads value given, over two sets of positions reported apart:
// queen endings, where one quiescence tree of checks and evasions can run to hundreds of
// millions of nodes, and the others. Median and maximum of each.
//
// Usage: latency [--reps N] [--hash LIST] [--threads LIST] [--cap S] [--verbose] ENGINE
//              (defaults: 5 rounds, Hash 16,1024, Threads 1,8, cap 60 s)
//   --reps     rounds; each round takes every sample once on every position of both sets.
//   --cap      seconds to wait for an answer before it is counted as that late and the engine
//              is replaced.
//   --verbose  prints every sample with its position, and the last reported speed for stops.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/driver.h"

namespace {

bool Verbose = false;

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct TPositionSet {
  const char* Name;
  std::vector<const char*> Positions;
  // The waits before "stop", taken in turn, shifted by one per position so that every position
  // meets every wait over the rounds.
  std::vector<int> StopWaitsMs;
};

const TPositionSet PositionSets[] = {
    {"other",
     {
         "position startpos",
         "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
         "position fen r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
         "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
     },
     {1000, 2000, 3000}},
    // Queen and a pawn on the seventh against a queen, and one ending with pawns on both sides.
    // An unbounded quiescence tree shows only once the iterations are deep, which took 1.5 to 8 s
    // in the first of them: the waits reach 5 s, which keeps a round under a minute on an engine
    // that answers.
    {"queen",
     {
         "position fen 6K1/6P1/5k2/8/3Q4/7q/8/8 b - - 14 77",
         "position fen 5Q2/6P1/8/6k1/1K6/8/8/q7 b - - 0 1",
         "position fen 5Q2/5KP1/8/6k1/8/3q4/8/8 b - - 0 1",
         "position fen 8/8/5Q2/8/1K6/8/1pk5/q7 w - - 0 1",
         "position fen 8/5pk1/6p1/8/3q4/1Q4P1/5PK1/8 w - - 0 1",
     },
     {1500, 2500, 3500, 5000}},
};
constexpr size_t SetCount = sizeof PositionSets / sizeof PositionSets[0];

// The ponder clock and the limit the engine's allocation gives it (no increment, no
// movestogo: a thirtieth of the clock, and no more below 20 s).
constexpr int PonderClockMs = 20000;
constexpr double PonderLimitMs = PonderClockMs / 30;

// A late answer is a figure to report, not a fault: one that has not come after --cap seconds
// is counted as the time waited (so the figures are lower bounds) and the engine is replaced
// by a fresh one, since the one that hangs could keep a whole run waiting.
int CapMs = e2e::ScaledMs(60000);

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
  int Capped = 0;  // samples that reached the cap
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

bool Sync(e2e::Engine& engine, int timeoutMs = e2e::ReplyMs) {
  if (!Send(engine, "isready")) return false;
  e2e::LinesResult r = e2e::ReadLinesUntil(engine, [](const std::string& l) { return l == "readyok"; }, timeoutMs);
  return r.matched || Fail(engine, "no readyok");
}

// The nps of the last report among lines, if any has one.
void TakeNps(const std::vector<std::string>& lines, long long& nps) {
  for (const std::string& l : lines) {
    size_t p = l.find(" nps ");
    if (p != std::string::npos) nps = std::atoll(l.c_str() + p + 5);
  }
}

// A bestmove that comes before it was asked for is a fault of its own. The reports of the
// search so far give its speed, since a prompt stop may leave no report after it.
bool QuietFor(e2e::Engine& engine, int ms, const char* during, long long* nps = nullptr) {
  e2e::LinesResult r =
      e2e::ReadLinesUntil(engine, e2e::IsBestmove, ms);
  if (nps) TakeNps(r.lines, *nps);
  return !r.matched || Fail(engine, std::string("bestmove before it was asked for, during ") + during);
}

// One engine child with its options, replaced by a fresh one when an answer reaches the cap.
struct TSession {
  std::string Path;
  int Hash = 0, Threads = 0;
  bool Ponder = false;
  std::unique_ptr<e2e::Engine> Engine;
  Clock::time_point Arrived;  // of the last answer, or when the wait for it ended

  bool Open() {
    Engine = std::make_unique<e2e::Engine>();
    std::string error;
    if (!Engine->Start(Path, &error)) {
      std::fprintf(stderr, "cannot start %s: %s\n", Path.c_str(), error.c_str());
      return false;
    }
    e2e::Engine& e = *Engine;
    if (!Send(e, "uci")) return false;
    if (!e2e::ReadLinesUntil(e, [](const std::string& l) { return l == "uciok"; }, e2e::ReplyMs).matched)
      return Fail(e, "no uciok");
    return Send(e, "setoption name Hash value " + std::to_string(Hash)) &&
           Send(e, "setoption name Threads value " + std::to_string(Threads)) &&
           (!Ponder || Send(e, "setoption name Ponder value true")) && Send(e, "ucinewgame") &&
           Sync(e, e2e::TableReplyMs);
  }

  bool SetPosition(const char* position) { return Send(*Engine, position) && Sync(*Engine); }

  // Waits for "bestmove" and adds the time since from to series; the nps of the last report.
  bool Answer(Clock::time_point from, TSeries& series, long long& nps) {
    e2e::LinesResult r =
        e2e::ReadLinesUntil(*Engine, e2e::IsBestmove, CapMs);
    Arrived = Clock::now();
    series.Add(MsBetween(from, Arrived));
    TakeNps(r.lines, nps);
    if (r.matched) return true;
    if (Engine->outputClosed) return Fail(*Engine, "the engine closed its output instead of answering");
    series.Capped++;
    if (Verbose) std::printf("  no bestmove within %d ms: a fresh engine goes on\n", CapMs);
    Engine->Kill();
    return Open();
  }
};

struct TResult {
  TSeries Stop, LateHit, EarlyHit, EarlyOver, Floor;
  long long Nps = 0;
};

bool MeasureStop(TSession& session, const TPositionSet& set, int round, TResult& result) {
  for (size_t i = 0; i < set.Positions.size(); i++) {
    const int wait = set.StopWaitsMs[(size_t(round) + i) % set.StopWaitsMs.size()];
    if (!session.SetPosition(set.Positions[i]) || !Send(*session.Engine, "go infinite") ||
        !QuietFor(*session.Engine, wait, "go infinite", &result.Nps) || !Send(*session.Engine, "stop"))
      return false;
    if (!session.Answer(Clock::now(), result.Stop, result.Nps)) return false;
    if (Verbose)
      std::printf("  stop after %d ms: %.1f ms, nps %lld, %s\n", wait, result.Stop.Ms.back(), result.Nps,
                  set.Positions[i]);
  }
  return true;
}

bool MeasureFloor(TSession& session, const TPositionSet& set, TResult& result) {
  for (const char* position : set.Positions) {
    long long nps = 0;
    if (!session.SetPosition(position) || !Send(*session.Engine, "go wtime 1 btime 1") ||
        !session.Answer(Clock::now(), result.Floor, nps))
      return false;
    if (Verbose) std::printf("  floor: %.1f ms, %s\n", result.Floor.Ms.back(), position);
  }
  return true;
}

// The session's engine must have Ponder on.
bool MeasurePonder(TSession& session, const TPositionSet& set, TResult& result) {
  const std::string goPonder =
      "go ponder wtime " + std::to_string(PonderClockMs) + " btime " + std::to_string(PonderClockMs);
  for (const char* position : set.Positions) {
    for (bool late : {true, false}) {
      const int hitAfter = late ? 1500 : 300;
      long long nps = 0;
      if (!session.SetPosition(position) || !Send(*session.Engine, goPonder)) return false;
      const Clock::time_point started = Clock::now();
      if (!QuietFor(*session.Engine, hitAfter, "go ponder") || !Send(*session.Engine, "ponderhit")) return false;
      TSeries& series = late ? result.LateHit : result.EarlyHit;
      if (!session.Answer(Clock::now(), series, nps)) return false;
      if (!late) result.EarlyOver.Add(MsBetween(started, session.Arrived) - PonderLimitMs);
      if (Verbose) {
        const std::string over = late ? "" : ", " + std::to_string(int(result.EarlyOver.Ms.back())) + " ms past the limit";
        std::printf("  ponderhit after %d ms: %.1f ms%s, %s\n", hitAfter, series.Ms.back(), over.c_str(), position);
      }
    }
  }
  return true;
}

// One engine per Hash and Threads pair; results[i] is for PositionSets[i].
bool Measure(const std::string& path, int hash, int threads, int reps, TResult (&results)[SetCount]) {
  TSession session;
  session.Path = path;
  session.Hash = hash;
  session.Threads = threads;
  if (!session.Open()) return false;
  for (int r = 0; r < reps; r++)
    for (size_t s = 0; s < SetCount; s++)
      if (!MeasureStop(session, PositionSets[s], r, results[s])) return false;
  for (int r = 0; r < reps; r++)
    for (size_t s = 0; s < SetCount; s++)
      if (!MeasureFloor(session, PositionSets[s], results[s])) return false;
  session.Ponder = true;
  if (!Send(*session.Engine, "setoption name Ponder value true") || !Sync(*session.Engine)) return false;
  for (int r = 0; r < reps; r++)
    for (size_t s = 0; s < SetCount; s++)
      if (!MeasurePonder(session, PositionSets[s], results[s])) return false;

  if (!Send(*session.Engine, "quit")) return false;
  return session.Engine->WaitForExit(e2e::ReplyMs).has_value() || Fail(*session.Engine, "quit did not end the engine");
}

// The answers that reached the cap, if any: the medians and maxima above them are lower bounds.
void PrintCapped(const char* set, const TResult& r) {
  const std::pair<const char*, const TSeries*> series[] = {
      {"stop", &r.Stop}, {"ponderhit late", &r.LateHit}, {"ponderhit early", &r.EarlyHit}, {"floor", &r.Floor}};
  std::string text;
  for (const auto& [name, s] : series)
    if (s->Capped)
      text += std::string(text.empty() ? "" : ", ") + name + " " + std::to_string(s->Capped) + " of " +
              std::to_string(s->Ms.size());
  if (!text.empty()) std::printf("       %-9s capped at %d ms: %s\n", set, CapMs, text.c_str());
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
    } else if (arg == "--cap") {
      CapMs = e2e::ScaledMs(1000 * std::atoi(value.c_str()));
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
  if (path.empty() || reps <= 0 || hashes.empty() || threads.empty() || CapMs <= 0) {
    std::fprintf(stderr, "usage: latency [--reps N] [--hash LIST] [--threads LIST] [--cap S] [--verbose] ENGINE\n");
    return 2;
  }
  // A run can take an hour on an engine that hangs: each sample is shown as it comes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::printf("%s, %d rounds; times in ms, median / max\n", path.c_str(), reps);
  std::printf("%-6s %-7s %-9s %-9s | %-17s | %-21s | %-21s %-19s | %s\n", "Hash", "Threads", "positions", "nps",
              "stop -> bestmove", "ponderhit late (1.5s)", "ponderhit early (0.3s)", "past the 666 ms limit",
              "floor (go wtime 1)");
  bool ok = true;
  for (int hash : hashes) {
    for (int t : threads) {
      TResult results[SetCount];
      if (!Measure(path, hash, t, reps, results)) {
        ok = false;
        continue;
      }
      for (size_t s = 0; s < SetCount; s++) {
        const TResult& r = results[s];
        std::printf(
            "%-6d %-7d %-9s %-9lld | %7.1f / %7.1f | %8.1f / %8.1f   | %8.1f / %8.1f   %7.1f / %7.1f     | %5.1f / %5.1f\n",
            hash, t, PositionSets[s].Name, r.Nps, r.Stop.Median(), r.Stop.Max(), r.LateHit.Median(), r.LateHit.Max(),
            r.EarlyHit.Median(), r.EarlyHit.Max(), r.EarlyOver.Median(), r.EarlyOver.Max(), r.Floor.Median(),
            r.Floor.Max());
      }
      for (size_t s = 0; s < SetCount; s++) PrintCapped(PositionSets[s].Name, results[s]);
      std::fflush(stdout);
    }
  }
  return ok ? 0 : 1;
}
