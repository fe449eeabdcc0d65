// End-to-end driver: runs an engine binary as a child process on pipes and talks to it
// line by line, with a timeout on every wait, so that no test can hang on a silent engine.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The two engine builds every protocol test runs against.
struct EngineBuild {
  const char* name;     // test-name suffix
  const char* path;     // binary
  const char* version;  // the version text of that build
};

inline const EngineBuild EngineBuilds[] = {
    {"corvane", CORVANE_BIN, "Corvane 6.3_x32"},
    {"corvane_popcnt", CORVANE_POPCNT_BIN, "Corvane 6.3_x32_popcnt"},
};

// Sanitizer builds run several times slower; every timeout of the suite goes through this.
#ifdef CORVANE_SANITIZED
inline constexpr int TimeoutScale = 5;
#else
inline constexpr int TimeoutScale = 1;
#endif
constexpr int ScaledMs(int ms) { return ms * TimeoutScale; }

// The default wait for a reply that must come at once; start-up and table clearing fit well inside.
inline constexpr int ReplyMs = ScaledMs(5000);
// The wait for the "readyok" after a new table of up to 1024 MB: it comes once the table is
// resident, seconds on a machine whose free memory the host has taken back.
inline constexpr int TableReplyMs = ScaledMs(20000);

// How a child ended: code is the exit code when it exited, signal the signal that killed it.
struct ExitStatus {
  bool exited = false;
  int code = -1;
  int signal = 0;
};
std::string Describe(const ExitStatus& status);

// One engine child. The destructor kills a child that is still running and reaps it.
struct Engine {
  pid_t pid = -1;
  int input = -1;   // our end of the child's standard input
  int output = -1;  // our end of the child's standard output
  bool outputClosed = false;
  std::optional<ExitStatus> exitStatus;  // set once the child is reaped

  std::deque<std::string> lines;  // complete lines received and not yet taken
  std::string partial;            // received bytes after the last line feed
  std::deque<std::string> recent; // the last lines taken, for failure messages

  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // Starts the binary with no arguments; its standard error stays the test's.
  bool Start(const std::string& path, std::string* error = nullptr);

  // Writes text and a line feed. False when the child no longer reads or the pipe stays
  // full for timeoutMs. While waiting for room, the child's output is read on, so a child
  // that writes much while we write much cannot lock both of us.
  bool Send(const std::string& text, int timeoutMs = ReplyMs);
  // Writes the bytes exactly as given (no line feed added).
  bool SendRaw(const std::string& bytes, int timeoutMs = ReplyMs);

  // The next output line without its line feed, or nothing when none comes within timeoutMs
  // or the output is closed. An unterminated tail left when the output closes counts as a line.
  std::optional<std::string> ReadLine(int timeoutMs);

  // Closes the child's standard input: the child reads the end of input.
  void CloseInput();

  // Waits until the child has ended, reading its output on meanwhile (the lines stay
  // available). Nothing when it still runs after timeoutMs; the child is left running then.
  std::optional<ExitStatus> WaitForExit(int timeoutMs);

  // Kills the child if it still runs and reaps it; closes the pipes.
  void Kill();

  // A text of the last lines received, for failure messages.
  std::string Transcript() const;

 private:
  // Reads what the child has written, waiting up to timeoutMs for the first bytes.
  void Pump(int timeoutMs);
  void Append(const char* data, size_t size);
  void TryReap();
};

// Shows control characters of a text as escapes, for failure messages.
std::string Printable(const std::string& text);

// The next line must be exactly text.
::testing::AssertionResult ExpectLine(Engine& engine, const std::string& text, int timeoutMs = ReplyMs);

// Reads lines until one satisfies stop; lines holds every line read, the matching one last.
struct LinesResult {
  bool matched = false;
  std::vector<std::string> lines;
};
LinesResult ReadLinesUntil(Engine& engine, const std::function<bool(const std::string&)>& stop,
                           int timeoutMs = ReplyMs);

// The engine has written nothing since the last line taken: "isready" is sent and the very
// next line must be "readyok".
::testing::AssertionResult ExpectSilence(Engine& engine, int timeoutMs = ReplyMs);

// No line arrives within ms (a plain wait, for stretches in which the engine must keep quiet).
::testing::AssertionResult ExpectNoLineWithin(Engine& engine, int ms);

// The child ends within timeoutMs with exit code code.
::testing::AssertionResult ExpectExit(Engine& engine, int code, int timeoutMs = ReplyMs);

// Starts a build and takes its version line and the answer to a first "isready"; the version
// line leaves the engine with its first reply, so that reply is what brings it.
::testing::AssertionResult StartAndSync(Engine& engine, const EngineBuild& build);

// Whether a line is the engine's "bestmove" answer.
inline bool IsBestmove(const std::string& line) { return line.rfind("bestmove ", 0) == 0; }

// Lines as one text, each ended by a newline, for failure messages.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Milliseconds since start on the steady clock.
inline int MsSince(std::chrono::steady_clock::time_point start) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Name generator for tests parameterised over EngineBuilds.
std::string BuildName(const ::testing::TestParamInfo<EngineBuild>& info);
void PrintTo(const EngineBuild& build, std::ostream* os);

}  // namespace e2e
