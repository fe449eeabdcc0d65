// Soak: many consecutive games between two engine children, spoken to as a chess GUI does:
// "uci", "isready", option changes between games, "ucinewgame", "position startpos moves ..."
// (or "position fen ... moves ..." in games from given positions) with the growing move list,
// "go wtime .. btime .. winc .. binc .." with clocks that this tool keeps, and with Ponder on
// "go ponder" on the predicted reply, then "ponderhit" when the opponent played it or "stop"
// and a new search when it did not.
//
// Every bestmove (and every ponder move) must be legal, every move must come within the clock
// the engine was given, every wait has a deadline (a silent engine is a hang, reported with a
// transcript), a dead child is a crash, and the resident memory of each child, read after
// every game, must not keep growing.
//
// Usage: soak [options] ENGINE_A [ENGINE_B]     (one engine plays itself in two processes)
//   --games N         games to play (100)
//   --tc LIST         time controls cycled per game, each BASE+INC or MOVES/BASE+INC in ms
//                     (3000+30,1000+0,40/4000+0,10000+100)
//   --hash LIST       Hash values cycled per game (16,32,128)
//   --threads LIST    Threads values cycled per game (1)
//   --max-plies N     plies after which a game is adjudicated a draw (200)
//   --opening N       random plies played before the engines take over, 0..N (6)
//   --fens FILE       start the games from the positions of FILE, one FEN a line (blank lines
//                     and lines starting with '#' skipped), each played twice with the colours
//                     swapped, the file cycled; no random plies are added to them
//   --seed N          seed of the random openings (1)
//   --slack MS        time a move may take beyond the clock given (5)
//   --hang MS         time beyond the clock after which a silent engine is a hang (5000)
//   --rss-growth PCT  allowed growth of the resident memory after warm-up (20)
//   --short           the CI run: 6 games, tc 2000+40,1000+30,40/3000+0, 120 plies, Threads 1
//                     then 2 (under the sanitizers 4 games, tc 6000+80,4000+60,30/6000+0,
//                     80 plies, Threads 1); options after it override these
//   --quiet           no line per game
// Exit code 0 when no fault was seen, 1 otherwise.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/attacks.h"
#include "board/bitboard.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "tests/e2e/driver.h"
#include "uci/program.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// ---------------------------------------------------------------------------------------
// Settings

struct TTimeControl {
  int64_t Moves = 0;  // moves per period; 0 = the whole game
  int64_t Base = 0;   // ms per period
  int64_t Inc = 0;    // ms added after every move
  std::string Text;
};

struct TSettings {
  int Games = 100;
  std::vector<TTimeControl> Controls;
  std::vector<int> Hashes = {16, 32, 128};
  std::vector<int> Threads = {1};
  int MaxPlies = 200;
  int OpeningPlies = 6;
  uint64_t Seed = 1;
  std::vector<std::string> Fens;  // start positions; empty: the start position and random plies
  int64_t SlackMs = 5;
  int64_t HangMs = e2e::ScaledMs(5000);
  double RssGrowth = 0.20;
  bool Quiet = false;
  std::vector<std::string> Engines;
};

bool ParseControl(const std::string& text, TTimeControl& tc) {
  tc = TTimeControl{};
  tc.Text = text;
  std::string rest = text;
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    tc.Moves = std::atoll(rest.substr(0, slash).c_str());
    rest = rest.substr(slash + 1);
  }
  size_t plus = rest.find('+');
  tc.Base = std::atoll(rest.substr(0, plus).c_str());
  if (plus != std::string::npos) tc.Inc = std::atoll(rest.substr(plus + 1).c_str());
  return tc.Base > 0 && tc.Inc >= 0 && tc.Moves >= 0;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) items.push_back(item);
  return items;
}

bool ParseControls(const std::string& text, std::vector<TTimeControl>& controls) {
  controls.clear();
  for (const std::string& item : SplitList(text)) {
    TTimeControl tc;
    if (!ParseControl(item, tc)) return false;
    controls.push_back(tc);
  }
  return !controls.empty();
}

bool ParseInts(const std::string& text, std::vector<int>& values) {
  values.clear();
  for (const std::string& item : SplitList(text)) {
    int v = std::atoi(item.c_str());
    if (v <= 0) return false;
    values.push_back(v);
  }
  return !values.empty();
}

// ---------------------------------------------------------------------------------------
// The game as the GUI keeps it

struct TGame {
  std::string Fen;                 // the position the game started from; empty: the start position
  TBoard Board;
  std::vector<std::string> Moves;  // coordinate texts from that position
  std::vector<uint64_t> Keys;      // key of every position reached, the current one last
};

// The board at the game's first position; the FENs were checked when they were read.
void SetStart(const std::string& fen, TBoard& board) { SetFen(fen.empty() ? StartFen : fen, board); }

void NewGameRecord(TGame& game, const std::string& fen) {
  game.Fen = fen;
  SetStart(fen, game.Board);
  game.Moves.clear();
  game.Keys.assign(1, game.Board.Key);
}

// The legal move of the board with this coordinate text, or 0.
int32_t FindMove(const TBoard& board, const std::string& text) {
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, board, list);
  for (int32_t i = 0; i < n; i++)
    if (MoveToText(list[i].Move) == text) return list[i].Move;
  return 0;
}

void PlayMove(TBoard& board, int32_t move) {
  TCheckInfo info;
  FillCheckInfo(info, board);
  TUndo undo;
  SaveUndo(board, undo);
  MakeMove(move, board, undo, GivesCheck(move, info, board));
}

void PlayOnGame(TGame& game, int32_t move) {
  game.Moves.push_back(MoveToText(move));
  PlayMove(game.Board, move);
  game.Keys.push_back(game.Board.Key);
}

bool InsufficientMaterial(const TBoard& b) {
  if (b.PieceBB[1] | b.PieceBB[4] | b.PieceBB[5]) return false;
  return BitCount(b.PieceBB[2] | b.PieceBB[3]) <= 1;
}

// The result text when the game has ended at its current position, else empty.
std::string GameEnd(const TGame& game, int maxPlies) {
  const TBoard& b = game.Board;
  TMoveList list;
  if (GenerateLegalMoves(0, b, list) == 0) {
    if (b.Checkers == 0) return "1/2-1/2 stalemate";
    return b.SideToMove == 0 ? "0-1 mate" : "1-0 mate";
  }
  if (b.Rule50 >= 100) return "1/2-1/2 fifty moves";
  if (std::count(game.Keys.begin(), game.Keys.end(), b.Key) >= 3) return "1/2-1/2 threefold";
  if (InsufficientMaterial(b)) return "1/2-1/2 insufficient material";
  if (int(game.Moves.size()) >= maxPlies) return "1/2-1/2 ply cap";
  return "";
}

std::string PositionLine(const std::string& fen, const std::vector<std::string>& moves) {
  std::string line = fen.empty() ? "position startpos" : "position fen " + fen;
  if (!moves.empty()) {
    line += " moves";
    for (const std::string& m : moves) line += " " + m;
  }
  return line;
}

// ---------------------------------------------------------------------------------------
// Engines and the dialogue log

struct TRss {
  int64_t Min = INT64_MAX, Max = 0;
  void Add(int64_t kb) {
    if (kb <= 0) return;
    Min = std::min(Min, kb);
    Max = std::max(Max, kb);
  }
};

struct TSide {
  std::string Path;
  std::string Name;  // "A" or "B"
  std::unique_ptr<e2e::Engine> Engine;
  // Options in force; 0 / -1 = not yet sent.
  int Hash = 0;
  int Threads = 0;
  int Ponder = -1;
  // The ponder search in progress, if any.
  bool Pondering = false;
  std::string PonderMove;      // the reply it ponders on
  bool PonderTerminal = false; // the pondered position has no legal move: no bestmove comes
  std::vector<std::string> PonderMoves;  // the move list of the pondered position
  std::string PonderGo;                  // the go line of the ponder search
  std::string LastSearch;                // the commands that started its last search, in full
  std::vector<std::string> Drained;      // lines read while waiting on the other side
  TRss RssAfterGame, RssAtNewGame;
  // Resident memory samples by option set: after each game and right after each new game.
  std::map<std::string, std::vector<int64_t>> AfterGame, AtNewGame;
};

struct TStats {
  int Games = 0;
  int64_t Plies = 0;        // moves the engines played (opening plies not counted)
  int64_t OpeningPlies = 0;
  int TimeLosses = 0, IllegalMoves = 0, IllegalPonderMoves = 0, Hangs = 0, Crashes = 0, Protocol = 0;
  int SlackOverruns = 0;     // moves that took more than the clock but no more than the slack
  int PonderSearches = 0, Ponderhits = 0, PonderStops = 0;
  int64_t MaxStopMs = 0;  // longest wait for the bestmove after the stop of a ponder search
  int64_t MinMarginMs = INT64_MAX;  // least clock left after a move
  int64_t MaxThinkMs = 0;
  std::map<std::string, int> Results;
  std::map<int, int> ThreadsUsed;  // Threads value -> games
  std::vector<std::string> Faults;
};

struct TLog {
  Clock::time_point Start = Clock::now();
  std::vector<std::string> Lines;
  void Add(const std::string& who, const std::string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8lld ", (long long)MsBetween(Start, Clock::now()));
    Lines.push_back(stamp + who + " " + text);
  }
  std::string Tail(size_t count) const {
    std::string text;
    size_t from = Lines.size() > count ? Lines.size() - count : 0;
    for (size_t i = from; i < Lines.size(); i++) text += "    " + Lines[i] + "\n";
    return text;
  }
};

struct TRun {
  TSettings Settings;
  TSide Sides[2];
  TStats Stats;
  TLog Log;
  int GameNumber = 0;
  std::string Config;  // option text of the current game
  std::string Fen;     // first position of the current game; empty: the start position
  bool Broken[2] = {false, false};  // the side must be restarted before the next game
};

void Fault(TRun& run, TSide& side, const std::string& kind, const std::string& what) {
  std::string text = "game " + std::to_string(run.GameNumber + 1) + " [" + run.Config + "] engine " + side.Name +
                     " (" + side.Path + "): " + kind + ": " + what;
  run.Stats.Faults.push_back(text);
  std::fprintf(stderr, "FAULT %s\n  dialogue (newest last):\n%s  engine %s\n", text.c_str(), run.Log.Tail(40).c_str(),
               side.Engine->Transcript().c_str());
}

int64_t ReadRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

// The engine faults a fresh table in behind its own back: right after "ucinewgame" the resident
// memory climbs for a while. Read it once it holds still (two readings 20 ms apart), or after 2 s.
int64_t SettledRssKb(pid_t pid) {
  int64_t kb = ReadRssKb(pid);
  for (int i = 0; i < 100; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t now = ReadRssKb(pid);
    if (now == kb) break;
    kb = now;
  }
  return kb;
}

bool Send(TRun& run, TSide& side, const std::string& text) {
  run.Log.Add(side.Name + "<", text.size() > 160 ? text.substr(0, 60) + " ... " + text.substr(text.size() - 90) : text);
  return side.Engine->Send(text);
}

bool IsBestmove(const std::string& line) { return line.rfind("bestmove", 0) == 0; }

// Takes the lines the side has written so far, without waiting. It is never asked for a
// move then: it is idle or pondering, so a bestmove is a fault. True when one came.
bool Drain(TRun& run, TSide& side) {
  bool bestmove = false;
  while (std::optional<std::string> line = side.Engine->ReadLine(0)) {
    if (IsBestmove(*line)) {
      bestmove = true;
      run.Stats.Protocol++;
      Fault(run, side, "protocol",
            "\"" + *line + "\" written " + (side.Pondering ? "during a ponder search, before stop or ponderhit"
                                                           : "while no search was asked for"));
    }
    side.Drained.push_back(*line);
    if (side.Drained.size() > 64) side.Drained.erase(side.Drained.begin());
  }
  return bestmove;
}

// Waits for the side's bestmove until deadline, keeping the other side's output flowing.
// Returns the line and the moment it arrived; nothing on a timeout or a closed output.
std::optional<std::string> WaitBestmove(TRun& run, TSide& side, TSide& other, Clock::time_point deadline,
                                        Clock::time_point& arrived) {
  for (;;) {
    int64_t left = MsBetween(Clock::now(), deadline);
    if (left <= 0) left = 0;
    std::optional<std::string> line = side.Engine->ReadLine(int(std::min<int64_t>(left, 10)));
    if (line) {
      if (IsBestmove(*line)) {
        arrived = Clock::now();
        run.Log.Add(side.Name + ">", *line);
        return line;
      }
      continue;
    }
    if (side.Engine->outputClosed) return std::nullopt;
    Drain(run, other);
    if (left == 0) return std::nullopt;
  }
}

// A timeout or a closed output: a crash when the child has gone, else a hang.
// The stacks of every thread of a hung child, by gdb when it is installed; empty otherwise.
std::string StacksOf(pid_t pid) {
  if (access("/usr/bin/gdb", X_OK) != 0) return "";
  const std::string command =
      "timeout 60 /usr/bin/gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  pclose(pipe);
  // Only the frames: gdb's banner and symbol-loading lines say nothing.
  std::string frames;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Thread ", 0) == 0 || line.rfind("#", 0) == 0) frames += "    " + line + "\n";
  return frames;
}

// A timeout or a closed output: a crash when the child has gone, else a hang. The fault
// carries the commands of the search it was in, and for a hang the stacks of its threads.
void Silence(TRun& run, TSide& side, int sideIndex, const std::string& waitingFor) {
  std::optional<e2e::ExitStatus> status = side.Engine->WaitForExit(100);
  const std::string search = side.LastSearch.empty() ? "" : "; the search was asked by: " + side.LastSearch;
  if (status) {
    run.Stats.Crashes++;
    Fault(run, side, "crash", "the engine ended (" + e2e::Describe(*status) + ") while " + waitingFor + search);
  } else {
    run.Stats.Hangs++;
    Fault(run, side, "hang", "no answer while " + waitingFor + search);
    const std::string stacks = StacksOf(side.Engine->pid);
    if (!stacks.empty()) std::fprintf(stderr, "  stacks of the hung engine (pid %d):\n%s", int(side.Engine->pid), stacks.c_str());
  }
  run.Broken[sideIndex] = true;
}

// "isready" and its "readyok"; false (and a fault) when it does not come.
bool Sync(TRun& run, TSide& side, int sideIndex, const std::string& after) {
  if (!Send(run, side, "isready")) {
    Silence(run, side, sideIndex, "sending isready after " + after);
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(run.Settings.HangMs);
  for (;;) {
    int64_t left = MsBetween(Clock::now(), deadline);
    std::optional<std::string> line = side.Engine->ReadLine(int(std::max<int64_t>(left, 0)));
    if (!line) {
      Silence(run, side, sideIndex, "waiting for readyok after " + after);
      return false;
    }
    if (*line == "readyok") return true;
    if (IsBestmove(*line)) {
      run.Stats.Protocol++;
      Fault(run, side, "protocol", "unexpected \"" + *line + "\" while waiting for readyok after " + after);
    }
  }
}

bool StartSide(TRun& run, TSide& side, int sideIndex) {
  std::string error;
  side.Engine = std::make_unique<e2e::Engine>();  // the old child, if any, is killed and reaped
  side.Hash = side.Threads = 0;
  side.Ponder = -1;
  side.Pondering = false;
  if (!side.Engine->Start(side.Path, &error)) {
    std::fprintf(stderr, "cannot start %s: %s\n", side.Path.c_str(), error.c_str());
    return false;
  }
  run.Broken[sideIndex] = false;
  if (!Send(run, side, "uci")) {
    Silence(run, side, sideIndex, "sending uci");
    return false;
  }
  e2e::LinesResult r = e2e::ReadLinesUntil(*side.Engine, [](const std::string& l) { return l == "uciok"; }, int(run.Settings.HangMs));
  if (!r.matched) {
    Silence(run, side, sideIndex, "waiting for uciok");
    return false;
  }
  return Sync(run, side, sideIndex, "uci");
}

// ---------------------------------------------------------------------------------------
// Moves

struct TClocks {
  int64_t Left[2];      // ms on each clock
  int64_t ToGo[2];      // moves left in the period (0: whole game)
  TTimeControl Control;
};

// The go line for a search of the given side's move.
std::string GoLine(const TClocks& c, int side, bool ponder) {
  std::string line = ponder ? "go ponder" : "go";
  line += " wtime " + std::to_string(c.Left[0]) + " btime " + std::to_string(c.Left[1]);
  line += " winc " + std::to_string(c.Control.Inc) + " binc " + std::to_string(c.Control.Inc);
  if (c.Control.Moves > 0) {
    line += " movestogo " + std::to_string(c.ToGo[side]);
  }
  return line;
}

// Parses "bestmove X [ponder Y]".
void SplitBestmove(const std::string& line, std::string& move, std::string& ponder) {
  std::istringstream in(line);
  std::string word;
  in >> word >> move;
  ponder.clear();
  if (in >> word && word == "ponder") in >> ponder;
}

// Ends the side's ponder search with "stop": its bestmove, if the pondered position has a
// move, must come at once and be legal there. False when the side is broken.
bool StopPondering(TRun& run, TSide& side, int sideIndex, TSide& other) {
  run.Stats.PonderStops++;
  Drain(run, side);
  side.Drained.clear();
  side.Pondering = false;
  side.LastSearch += " / stop";
  if (!Send(run, side, "stop")) {
    Silence(run, side, sideIndex, "sending stop to a ponder search");
    return false;
  }
  if (side.PonderTerminal) return Sync(run, side, sideIndex, "stop of a ponder search on a position without moves");
  Clock::time_point arrived;
  const Clock::time_point sent = Clock::now();
  std::optional<std::string> line =
      WaitBestmove(run, side, other, sent + std::chrono::milliseconds(run.Settings.HangMs), arrived);
  if (!line) {
    Silence(run, side, sideIndex, "waiting for bestmove after stop of a ponder search");
    return false;
  }
  run.Stats.MaxStopMs = std::max(run.Stats.MaxStopMs, MsBetween(sent, arrived));
  std::string move, ponder;
  SplitBestmove(*line, move, ponder);
  TBoard board;
  SetStart(run.Fen, board);
  for (const std::string& m : side.PonderMoves) PlayMove(board, FindMove(board, m));
  if (FindMove(board, move) == 0) {
    run.Stats.IllegalMoves++;
    Fault(run, side, "illegal move", "\"" + *line + "\" after stop, in " + PositionLine(run.Fen, side.PonderMoves));
  }
  return true;
}

// One move of the side to move. Returns false when the game cannot go on (a fault).
bool EngineMove(TRun& run, TGame& game, TClocks& clocks, TSide* bySide[2], int sideIndexOf[2]) {
  const int stm = game.Board.SideToMove;
  TSide& side = *bySide[stm];
  TSide& other = *bySide[stm ^ 1];
  const int si = sideIndexOf[stm];
  const std::string lastMove = game.Moves.empty() ? "" : game.Moves.back();

  // The clock runs from the moment the opponent's move is known.
  Clock::time_point start = Clock::now();
  const int64_t given = clocks.Left[stm];
  bool hit = false;
  std::string asked;  // the commands of this search, for the reproducer
  if (side.Pondering && side.PonderMove == lastMove && !side.PonderTerminal) {
    if (Drain(run, side)) {
      run.Broken[si] = true;
      return false;
    }
    side.Drained.clear();
    side.Pondering = false;
    run.Stats.Ponderhits++;
    if (!Send(run, side, "ponderhit")) {
      Silence(run, side, si, "sending ponderhit");
      return false;
    }
    start = Clock::now();
    hit = true;
    asked = PositionLine(game.Fen, side.PonderMoves) + " / " + side.PonderGo + " / ponderhit";
    side.LastSearch = asked;
  } else {
    if (side.Pondering && !StopPondering(run, side, si, other)) return false;
    TClocks now = clocks;
    now.Left[stm] = std::max<int64_t>(0, given - MsBetween(start, Clock::now()));
    asked = PositionLine(game.Fen, game.Moves) + " / " + GoLine(now, stm, false);
    side.LastSearch = asked;
    if (!Send(run, side, PositionLine(game.Fen, game.Moves)) || !Send(run, side, GoLine(now, stm, false))) {
      Silence(run, side, si, "sending position and go");
      return false;
    }
  }

  const Clock::time_point deadline = start + std::chrono::milliseconds(given + run.Settings.HangMs);
  Clock::time_point arrived;
  std::optional<std::string> line = WaitBestmove(run, side, other, deadline, arrived);
  if (!line) {
    Silence(run, side, si, std::string("waiting for bestmove") + (hit ? " after ponderhit" : "") + " with " +
                               std::to_string(given) + " ms on the clock");
    return false;
  }
  const int64_t took = MsBetween(start, arrived);
  run.Stats.MaxThinkMs = std::max(run.Stats.MaxThinkMs, took);
  if (took > given + run.Settings.SlackMs) {
    run.Stats.TimeLosses++;
    Fault(run, side, "loss on time",
          "took " + std::to_string(took) + " ms with " + std::to_string(given) + " ms on the clock" +
              (hit ? " (after ponderhit)" : "") + "; reproduce with: " + asked);
    return false;
  }
  run.Stats.MinMarginMs = std::min(run.Stats.MinMarginMs, given - took);
  if (took > given) run.Stats.SlackOverruns++;

  std::string move, ponder;
  SplitBestmove(*line, move, ponder);
  const int32_t code = FindMove(game.Board, move);
  if (code == 0) {
    run.Stats.IllegalMoves++;
    Fault(run, side, "illegal move", "\"" + *line + "\" in " + PositionLine(game.Fen, game.Moves));
    return false;
  }

  // The clock: what was spent, then the increment, then a new period when one is due.
  // A clock overrun within the slack leaves the clock empty, not negative.
  clocks.Left[stm] = std::max<int64_t>(0, given - took) + clocks.Control.Inc;
  if (clocks.Control.Moves > 0 && --clocks.ToGo[stm] == 0) {
    clocks.Left[stm] += clocks.Control.Base;
    clocks.ToGo[stm] = clocks.Control.Moves;
  }
  PlayOnGame(game, code);
  run.Stats.Plies++;

  if (!ponder.empty()) {
    const int32_t reply = FindMove(game.Board, ponder);
    if (reply == 0) {
      run.Stats.IllegalPonderMoves++;
      Fault(run, side, "illegal ponder move", "\"" + *line + "\" in " + PositionLine(game.Fen, std::vector<std::string>(
                                                                          game.Moves.begin(), game.Moves.end() - 1)));
      return false;
    }
    if (side.Ponder != 1) {
      run.Stats.Protocol++;
      Fault(run, side, "protocol", "a ponder move with Ponder off: \"" + *line + "\"");
    }
    if (side.Ponder == 1 && GameEnd(game, run.Settings.MaxPlies).empty()) {
      side.PonderMoves = game.Moves;
      side.PonderMoves.push_back(ponder);
      TBoard after = game.Board;
      PlayMove(after, reply);
      TMoveList list;
      side.PonderTerminal = GenerateLegalMoves(0, after, list) == 0;
      side.PonderMove = ponder;
      side.PonderGo = GoLine(clocks, stm, true);
      side.LastSearch = PositionLine(game.Fen, side.PonderMoves) + " / " + side.PonderGo;
      if (!Send(run, side, PositionLine(game.Fen, side.PonderMoves)) || !Send(run, side, side.PonderGo)) {
        Silence(run, side, si, "sending position and go ponder");
        return false;
      }
      side.Pondering = true;
      run.Stats.PonderSearches++;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Games

std::string MedianText(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return std::to_string(v[v.size() / 2]);
}

// The samples of one option set, first one (the warm-up) left out, must not grow steadily:
// the median of the later half may exceed the median of the earlier half by at most the
// allowed share (and 4 MB, below which page-level noise lies).
void CheckGrowth(TRun& run, TSide& side, const char* when, const std::map<std::string, std::vector<int64_t>>& groups) {
  for (const auto& [config, all] : groups) {
    if (all.size() < 5) continue;
    std::vector<int64_t> v(all.begin() + 1, all.end());
    const size_t half = v.size() / 2;
    std::vector<int64_t> early(v.begin(), v.begin() + half), late(v.begin() + half, v.end());
    std::sort(early.begin(), early.end());
    std::sort(late.begin(), late.end());
    const int64_t e = early[early.size() / 2], l = late[late.size() / 2];
    if (l > e + 4096 && double(l) > double(e) * (1.0 + run.Settings.RssGrowth)) {
      std::string samples;
      for (int64_t kb : all) samples += " " + std::to_string(kb);
      run.Stats.Faults.push_back("engine " + side.Name + ": memory growth " + when + " [" + config + "]: median " +
                                 std::to_string(e) + " kB -> " + std::to_string(l) + " kB; samples (kB):" + samples);
      std::fprintf(stderr, "FAULT %s\n", run.Stats.Faults.back().c_str());
    }
  }
}

void PlayGame(TRun& run, std::mt19937_64& rng) {
  const TSettings& s = run.Settings;
  const int g = run.GameNumber;
  // Option sets of this game: the time control and Hash cycle every game, Threads after
  // every full Hash cycle, and the four Ponder pairs after every full cycle of the time
  // controls, so that every time control meets every pair.
  const int nc = int(s.Controls.size()), nh = int(s.Hashes.size());
  const TTimeControl& tc = s.Controls[size_t(g % nc)];
  const int hash = s.Hashes[size_t(g % nh)];
  const int threads = s.Threads[size_t(g / nh) % s.Threads.size()];
  const int pair = (g / nc) % 4;
  const int ponder[2] = {(pair & 1) == 0, (pair & 2) == 0};
  // A position of the file is played in two games in a row, A white in the first (below).
  const size_t fenIndex = s.Fens.empty() ? 0 : size_t(g / 2) % s.Fens.size();
  run.Fen = s.Fens.empty() ? "" : s.Fens[fenIndex];
  run.Config = "tc " + tc.Text + ", Hash " + std::to_string(hash) + ", Threads " + std::to_string(threads) +
               ", Ponder A " + (ponder[0] ? "on" : "off") + " B " + (ponder[1] ? "on" : "off");
  if (!s.Fens.empty()) run.Config += ", fen " + std::to_string(fenIndex + 1);
  run.Log = TLog{};
  run.Stats.ThreadsUsed[threads]++;

  for (int i = 0; i < 2; i++) {
    TSide& side = run.Sides[i];
    if (run.Broken[i] && !StartSide(run, side, i)) return;
    if (side.Hash != hash && Send(run, side, "setoption name Hash value " + std::to_string(hash))) side.Hash = hash;
    if (side.Threads != threads && Send(run, side, "setoption name Threads value " + std::to_string(threads)))
      side.Threads = threads;
    if (side.Ponder != ponder[i] &&
        Send(run, side, std::string("setoption name Ponder value ") + (ponder[i] ? "true" : "false")))
      side.Ponder = ponder[i];
    if (!Send(run, side, "ucinewgame") || !Sync(run, side, i, "the options and ucinewgame")) {
      run.Broken[i] = true;
      return;
    }
    const std::string key = "Hash " + std::to_string(hash) + " Threads " + std::to_string(threads);
    const int64_t kb = SettledRssKb(side.Engine->pid);
    side.RssAtNewGame.Add(kb);
    side.AtNewGame[key].push_back(kb);
  }

  // A gives white in even games.
  TSide* bySide[2];
  int sideIndexOf[2];
  sideIndexOf[0] = g % 2 == 0 ? 0 : 1;
  sideIndexOf[1] = sideIndexOf[0] ^ 1;
  bySide[0] = &run.Sides[sideIndexOf[0]];
  bySide[1] = &run.Sides[sideIndexOf[1]];

  TGame game;
  NewGameRecord(game, run.Fen);
  // A given position is the opening itself.
  const int opening = s.OpeningPlies > 0 && s.Fens.empty() ? int(rng() % uint64_t(s.OpeningPlies + 1)) : 0;
  for (int p = 0; p < opening; p++) {
    TMoveList list;
    const int32_t n = GenerateLegalMoves(0, game.Board, list);
    if (n == 0) break;
    TGame trial = game;
    PlayOnGame(trial, list[rng() % uint64_t(n)].Move);
    if (!GameEnd(trial, s.MaxPlies).empty()) break;
    game = trial;
    run.Stats.OpeningPlies++;
  }

  TClocks clocks;
  clocks.Control = tc;
  clocks.Left[0] = clocks.Left[1] = tc.Base;
  clocks.ToGo[0] = clocks.ToGo[1] = tc.Moves;

  std::string result;
  for (;;) {
    result = GameEnd(game, s.MaxPlies);
    if (!result.empty()) break;
    if (!EngineMove(run, game, clocks, bySide, sideIndexOf)) {
      result = "aborted by a fault";
      break;
    }
  }
  // A side still pondering is stopped, as a GUI does at the end of a game.
  for (int i = 0; i < 2; i++) {
    TSide& side = run.Sides[i];
    if (side.Pondering && !run.Broken[i]) StopPondering(run, side, i, run.Sides[i ^ 1]);
    side.Pondering = false;
  }
  for (int i = 0; i < 2; i++) {
    TSide& side = run.Sides[i];
    if (run.Broken[i]) continue;
    if (!Sync(run, side, i, "the end of the game")) continue;
    const int64_t kb = ReadRssKb(side.Engine->pid);
    side.RssAfterGame.Add(kb);
    side.AfterGame["Hash " + std::to_string(hash) + " Threads " + std::to_string(threads)].push_back(kb);
  }

  run.Stats.Games++;
  run.Stats.Results[result]++;
  if (!s.Quiet) {
    std::printf("game %3d  %-32s  %3zu plies  clocks %6lld %6lld ms  rss A %6lld B %6lld kB  %s\n", g + 1,
                result.c_str(), game.Moves.size(), (long long)clocks.Left[0], (long long)clocks.Left[1],
                (long long)ReadRssKb(run.Sides[0].Engine->pid), (long long)ReadRssKb(run.Sides[1].Engine->pid),
                run.Config.c_str());
    std::fflush(stdout);
  }
}

std::string RssText(const TRss& r) {
  if (r.Max == 0) return "none";
  return std::to_string(r.Min / 1024) + ".." + std::to_string(r.Max / 1024) + " MB";
}

void PrintSummary(const TRun& run) {
  const TStats& st = run.Stats;
  std::printf("\nsoak summary\n");
  std::printf("  games %d, engine moves %lld (plus %lld random opening plies)\n", st.Games, (long long)st.Plies,
              (long long)st.OpeningPlies);
  for (const auto& [result, count] : st.Results) std::printf("    %-36s %d\n", result.c_str(), count);
  std::printf("  losses on time %d, illegal moves %d, illegal ponder moves %d, hangs %d, crashes %d, protocol %d\n",
              st.TimeLosses, st.IllegalMoves, st.IllegalPonderMoves, st.Hangs, st.Crashes, st.Protocol);
  std::printf("  ponder searches %d: ponderhit %d, stop %d; longest wait for the bestmove after a stop %lld ms\n",
              st.PonderSearches, st.Ponderhits, st.PonderStops, (long long)st.MaxStopMs);
  std::printf("  least clock left after a move %lld ms, longest move %lld ms, overruns within the %lld ms slack %d\n",
              (long long)(st.MinMarginMs == INT64_MAX ? -1 : st.MinMarginMs), (long long)st.MaxThinkMs,
              (long long)run.Settings.SlackMs, st.SlackOverruns);
  std::printf("  Threads used:");
  for (const auto& [t, n] : st.ThreadsUsed) std::printf(" %d (%d games)", t, n);
  std::printf("\n");
  for (const TSide& side : run.Sides) {
    std::printf("  engine %s %s: RSS after games %s, right after ucinewgame %s\n", side.Name.c_str(),
                side.Path.c_str(), RssText(side.RssAfterGame).c_str(), RssText(side.RssAtNewGame).c_str());
    for (const auto& [config, v] : side.AfterGame) {
      auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      std::printf("    %-22s after game: %zu samples, min %lld max %lld median %s kB\n", config.c_str(), v.size(),
                  (long long)*lo, (long long)*hi, MedianText(v).c_str());
    }
  }
  std::printf("  faults %zu\n", st.Faults.size());
  for (const std::string& f : st.Faults) std::printf("    %s\n", f.c_str());
}

// Reads the start positions of a --fens file. Each must be one the engines can be handed and a
// game can be played from: a position the board takes (so the side not to move is not in
// check), with a legal move, and not drawn already (fifty moves, bare kings).
bool ReadFens(const std::string& path, std::vector<std::string>& fens) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  fens.clear();
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t last = line.find_last_not_of(" \t\r");
    const std::string fen = line.substr(first, last - first + 1);
    TGame game;
    std::string why;
    if (!SetFen(fen, game.Board)) {
      why = "not a position the board takes (malformed, or the side not to move in check)";
    } else {
      NewGameRecord(game, fen);
      why = GameEnd(game, INT32_MAX);
      if (!why.empty()) why = "the game is over there: " + why;
    }
    if (!why.empty()) {
      std::fprintf(stderr, "%s:%d: %s: %s\n", path.c_str(), number, fen.c_str(), why.c_str());
      return false;
    }
    fens.push_back(fen);
  }
  if (fens.empty()) std::fprintf(stderr, "%s: no position\n", path.c_str());
  return !fens.empty();
}

int Usage() {
  std::fprintf(stderr,
               "usage: soak [--games N] [--tc LIST] [--hash LIST] [--threads LIST] [--max-plies N] [--opening N]\n"
               "            [--fens FILE] [--seed N] [--slack MS] [--hang MS] [--rss-growth PCT] [--short] [--quiet]\n"
               "            ENGINE_A [ENGINE_B]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TRun run;
  TSettings& s = run.Settings;
  ParseControls("3000+30,1000+0,40/4000+0,10000+100", s.Controls);
  std::string fensPath;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--games") {
      s.Games = std::atoi(value().c_str());
    } else if (arg == "--tc") {
      if (!ParseControls(value(), s.Controls)) return Usage();
    } else if (arg == "--hash") {
      if (!ParseInts(value(), s.Hashes)) return Usage();
    } else if (arg == "--threads") {
      if (!ParseInts(value(), s.Threads)) return Usage();
    } else if (arg == "--max-plies") {
      s.MaxPlies = std::atoi(value().c_str());
    } else if (arg == "--opening") {
      s.OpeningPlies = std::atoi(value().c_str());
    } else if (arg == "--fens") {
      fensPath = value();
      if (fensPath.empty()) return Usage();
    } else if (arg == "--seed") {
      s.Seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (arg == "--slack") {
      s.SlackMs = std::atoll(value().c_str());
    } else if (arg == "--hang") {
      s.HangMs = std::atoll(value().c_str());
    } else if (arg == "--rss-growth") {
      s.RssGrowth = std::atof(value().c_str()) / 100.0;
    } else if (arg == "--short") {
      // The increments stay well above the least time a move takes (one poll interval of the
      // search: 5 to 10 ms, several times that on a busy machine or under the sanitizers,
      // whose clocks are longer): the clock of a smaller increment drifts down to that time
      // and may then run out (tests/e2e/clock_test.cpp).
#ifdef CORVANE_SANITIZED
      s.Games = 4;
      s.MaxPlies = 80;
      s.Threads = {1};
      ParseControls("6000+80,4000+60,30/6000+0", s.Controls);
#else
      s.Games = 6;
      s.MaxPlies = 120;
      s.Threads = {1, 2};
      ParseControls("2000+40,1000+30,40/3000+0", s.Controls);
#endif
    } else if (arg == "--quiet") {
      s.Quiet = true;
    } else if (!arg.empty() && arg[0] != '-') {
      s.Engines.push_back(arg);
    } else {
      return Usage();
    }
  }
  if (s.Engines.empty() || s.Engines.size() > 2 || s.Games <= 0 || s.MaxPlies <= 0) return Usage();
  if (s.Engines.size() == 1) s.Engines.push_back(s.Engines[0]);

  InitUnits();
  if (!fensPath.empty() && !ReadFens(fensPath, s.Fens)) return 2;
  std::mt19937_64 rng(s.Seed);
  for (int i = 0; i < 2; i++) {
    run.Sides[i].Path = s.Engines[size_t(i)];
    run.Sides[i].Name.assign(1, char('A' + i));
    if (!StartSide(run, run.Sides[i], i)) {
      PrintSummary(run);
      return 1;
    }
  }
  for (run.GameNumber = 0; run.GameNumber < s.Games; run.GameNumber++) PlayGame(run, rng);
  for (int i = 0; i < 2; i++) {
    CheckGrowth(run, run.Sides[i], "after games", run.Sides[i].AfterGame);
    CheckGrowth(run, run.Sides[i], "after ucinewgame", run.Sides[i].AtNewGame);
    TSide& side = run.Sides[i];
    if (run.Broken[i]) continue;
    // The end: "quit" must end the child with exit code 0.
    Send(run, side, "quit");
    std::optional<e2e::ExitStatus> status = side.Engine->WaitForExit(int(s.HangMs));
    if (!status || !status->exited || status->code != 0) {
      run.Stats.Crashes += status ? 1 : 0;
      run.Stats.Hangs += status ? 0 : 1;
      Fault(run, side, status ? "crash" : "hang",
            status ? "\"quit\" ended the engine with " + e2e::Describe(*status) : "\"quit\" did not end the engine");
    }
  }
  PrintSummary(run);
  return run.Stats.Faults.empty() ? 0 : 1;
}
