// libFuzzer target: arbitrary bytes, split into lines, go through the dispatcher the way the
// command loop hands them over; after every line the position record must still be sound and
// the engine settings within their ranges. Built only with CORVANE_FUZZ, which also bounds
// searches, perft, the hash tables and the threads (see fuzz/README.md).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/position.h"
#include "search/records.h"
#include "search/threads.h"
#include "uci/commands.h"
#include "uci/io.h"
#include "uci/program.h"

namespace {

// The engine's replies would flood the fuzzer's logs; CORVANE_FUZZ_ECHO=1 keeps them, for
// looking at a reproducer.
void RedirectStandardStreams() {
  const int null = open("/dev/null", O_RDWR);
  if (null < 0) return;
  // Standard input at its end: a search sees "quit" at its first input check and stops,
  // as it would in the engine; only the command loop, which is not run here, would end.
  dup2(null, STDIN_FILENO);
  if (std::getenv("CORVANE_FUZZ_ECHO") == nullptr) dup2(null, STDOUT_FILENO);
  if (null > STDERR_FILENO) close(null);
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() > 200) return out + "...";
    if (c >= 32 && c < 127 && c != '\\') {
      out += char(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  return out;
}

[[noreturn]] void Fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "corvane_fuzz: %s after line \"%s\"\n", what, Printable(line).c_str());
  std::abort();
}

void CheckEngineState(const std::string& line) {
  if (!BoardIsConsistent(SearchThreads[1].Board)) Fail("inconsistent board", line);
  const int32_t threads = Game.ThreadCount;
  if (threads < 1 || threads > MaxThreads) Fail("thread count out of range", line);
  const int32_t mb = Game.HashSizeMb;
  if (mb < 16 || mb > 1024 || (mb & (mb - 1)) != 0) Fail("hash size not a power of two in 16..1024", line);
  // Between commands every helper of the count waits idle and no other one runs.
  if (!AllHelpersIdle()) Fail("a helper still searches", line);
  for (int32_t i = 2; i <= MaxThreads; i++)
    if (SearchThreads[i].Alive.load() != (i <= threads)) Fail("helper threads do not match the count", line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RedirectStandardStreams();
  InitUnits();
  PrepareCommandLoop();
  // libFuzzer leaves by exit(): helpers still waiting on the wake event would hang the
  // destruction of its condition variable, so they are stopped first, as the engine does.
  std::atexit(FinalizeUnits);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input starts from the start position with one thread and pondering off, so that a
  // reproducer does not depend on the inputs before it (the tables' contents still carry over).
  if (Game.ThreadCount != 1) ExecuteCommand("setoption name Threads value 1");
  Game.PonderOption = false;
  ExecuteCommand("position startpos");

  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = TrimBlanks(text.substr(begin, end - begin));
    begin = end + 1;
    // The command loop ends at such a line; nothing after it would reach the dispatcher.
    if (line.find("quit") != std::string::npos) break;
    ExecuteCommand(line);
    CheckEngineState(line);
  }
  return 0;
}
