#include "uci/commands.h"

#include "board/bitboard.h"
#include "board/perft.h"
#include "eval/evaluate.h"
#include "search/records.h"
#include "search/threads.h"
#include "uci/io.h"
#include "uci/position.h"
#include "uci/program.h"
#include "uci/timecontrol.h"

namespace {

constexpr int32_t MaxPerftDepth = 64;

bool Contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }
bool BeginsWith(const std::string& line, const char* text) { return line.rfind(text, 0) == 0; }

void SendIdentification() {
  SendLine(std::string("id name ") + GetVersionText());
  SendLine("id author the Corvane developers");
  SendLine("option name Hash type spin default 128 min 16 max 65536");
  SendLine("option name Ponder type check default false");
  SendLine("option name Threads type spin default 1 min 1 max " + std::to_string(MaxThreads));
  SendLine("uciok");
}

void SetOption(const std::string& line) {
  size_t p = line.find("value ");
  if (p == std::string::npos) return;
  std::string value = TrimBlanks(line.substr(p + 6));
  int32_t n;
  if (Contains(line, "name Hash") || Contains(line, "name hash")) {
    if (!ParseDecimal(value, n)) n = 128;
    if (n < 16) n = 16;
    Game.HashSizeMb = RoundHashSize(n);
    ResizeHashTables(Game.HashSizeMb);
  } else if (Contains(line, "name ponder") || Contains(line, "name Ponder")) {
    if (Contains(value, "true"))
      Game.PonderOption = true;
    else if (Contains(value, "false"))
      Game.PonderOption = false;
  } else if (Contains(line, "name threads") || Contains(line, "name Threads")) {
    if (!ParseDecimal(value, n)) n = 1;
    if (n > MaxThreads) n = MaxThreads;
    if (n < 1) n = 1;
#ifdef CORVANE_FUZZ
    // Fuzz build only: two threads still run the helper code, more only slow executions.
    if (n > 2) n = 2;
#endif
    StopHelperThreads();
    Game.ThreadCount = n;
    FreeThreadHashes();
    NewGame();
  }
}

void PerftCommand(const std::string& line) {
  size_t p = line.find(' ');
  int32_t depth;
  // A depth that is no number is no command.
  if (!ParseDecimal(TrimBlanks(line.substr(p)), depth)) return;
  // Every level keeps its move list on the stack; a deeper count could never finish anyway.
  if (depth > MaxPerftDepth) return;
#ifdef CORVANE_FUZZ
  // Fuzz build only: deeper counts take seconds and walk the same code.
  if (depth > 3) depth = 3;
#endif
  // Perft reads the clock itself when it prints.
  Perft(true, SearchThreads[1].Board, depth, 0);
}

}  // namespace

bool ParseDecimal(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    if (v <= INT32_MAX) v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
  return true;
}

void TokenAfterKeyword(const std::string& line, const std::string& keyword, std::string& token) {
  token.clear();
  size_t p = line.find(keyword);
  if (p == std::string::npos) return;
  std::string rest = TrimBlanks(line.substr(p + keyword.size())) + " ";
  token = rest.substr(0, rest.find(' '));
}

int32_t IntAfterKeyword(const std::string& line, const std::string& keyword) {
  std::string token;
  TokenAfterKeyword(line, keyword, token);
  int32_t value;
  if (token.empty() || !ParseDecimal(token, value)) return 0;
  return value;
}

int32_t RoundHashSize(int32_t n) {
  int i = 1;
  while (i <= 13 && HashSizes[i] < n) i++;
  if (i > 7) i = 7;
  return HashSizes[i];
}

void ExecuteCommand(const std::string& line) {
  if (line.empty()) return;
  if (Contains(line, "eval"))
    SendLine("Score = " + std::to_string(Evaluate(SearchThreads[1].Board, 1, -InfiniteValue, InfiniteValue)));
  else if (BeginsWith(line, "perft "))
    PerftCommand(line);
  else if (BeginsWith(line, "uci") && !BeginsWith(line, "ucinewgame"))
    SendIdentification();
  else if (Contains(line, "isready")) {
    // A GUI asks after changing options and before searching: ready means the tables are
    // resident, not still being faulted in under the first search (seconds for a fresh
    // gigabyte on a machine short of free memory, when nodes ran at a twentieth of speed).
    AwaitSearchMemory();
    SendLine("readyok");
  } else if (BeginsWith(line, "setoption "))
    SetOption(line);
  else if (Contains(line, "ucinewgame"))
    NewGame();
  else if (BeginsWith(line, "position"))
    PositionCommand(line);
  else if (BeginsWith(line, "go "))
    GoCommand(line);
}
