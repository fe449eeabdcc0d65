/*
 * Runs an engine as a child process, exchanges text lines with it over two pipes, and turns its
 * answers, or their absence, into gtest results. Output travels from Pump, which drains the pipe,
 * through Append, which cuts the bytes into lines, to ReadLine, which hands them out one at a
 * time. No thread reads in the background, so SendRaw and WaitForExit pump as well while they
 * wait. Start has to succeed before the other calls are of use, and exitStatus records that the
 * child has been reaped, which TryReap and Kill both check first.
 */
#include "driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t RecentLines = 12;

// A write to a child that has gone must fail with EPIPE, not end the test process.
const bool SigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Whole milliseconds left, rounded down and never negative: 1.9 ms left gives 1, and 0.6 ms or a
// deadline gone by gives 0. The clamp matters because poll takes a negative timeout as "wait for
// ever".
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

Clock::time_point DeadlineAfter(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Setting the descriptor to -1 makes a second close harmless; otherwise it could hit an unrelated
// file that has since been given the same number.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Splits the raw waitpid status, so that a child ended by a signal keeps exited unset and is not
// mistaken for one that returned a code.
ExitStatus StatusOf(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

}  // namespace

std::string Describe(const ExitStatus& status) {
  if (status.exited) return "exit code " + std::to_string(status.code);
  return "killed by signal " + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
}

// Makes engine output fit for a failure message: bytes outside printable ASCII become hex, so a
// tab shows as \x09, and only the first 200 bytes are shown. A text of 250 bytes ends in "... (250
// bytes)".
std::string Printable(const std::string& text) {
  constexpr size_t Shown = 200;
  std::string out;
  for (size_t i = 0; i < text.size() && i < Shown; i++) {
    // Without the cast, a byte such as 0xc3 would be negative where char is signed, and would
    // print as \xffffffc3.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  if (text.size() > Shown) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

Engine::~Engine() { Kill(); }

bool Engine::Start(const std::string& path, std::string* error) {
  (void)SigpipeIgnored;
  auto fail = [&](const char* what, int err) {
    if (error) *error = std::string(what) + ": " + std::strerror(err);
    return false;
  };
  // Kill leaves pid set, so an Engine that has run a child refuses a second Start even after that
  // child has ended.
  if (pid > 0) return fail("start", EBUSY);

  // Close-on-exec, so that no other child started by this process inherits our ends;
  // dup2 onto 0 and 1 in the child clears the flag there.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return fail("pipe", errno);
  if (pipe2(out, O_CLOEXEC) != 0) {
    // Saved first, since the close calls below may overwrite errno.
    int err = errno;
    close(in[0]);
    close(in[1]);
    return fail("pipe", err);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  // The child starts with default signal handling, whatever this process ignores or blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this the child would inherit the
  // SIG_IGN set above. The empty mask likewise unblocks whatever this thread blocks.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t child = -1;
  // posix_spawn returns the error number itself, so errno is not consulted here.
  int err = posix_spawn(&child, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child's ends must be closed here too: while this process held out[1], reads would never
  // see the end of output, and while it held in[0], writes to a dead child would not fail with
  // EPIPE.
  close(in[0]);
  close(out[1]);
  if (err != 0) {
    close(in[1]);
    close(out[0]);
    return fail(("spawn " + path).c_str(), err);
  }

  // Recorded before the pipes are made non-blocking, so that if that step fails the destructor
  // still kills and reaps the child.
  pid = child;
  input = in[1];
  output = out[0];
  outputClosed = false;
  exitStatus.reset();
  lines.clear();
  partial.clear();
  recent.clear();
  if (!SetNonBlocking(input) || !SetNonBlocking(output)) return fail("fcntl", errno);
  return true;
}

// Reads may split the text anywhere, so the unfinished tail waits in partial. With "x" waiting,
// the bytes "ab\ncd" queue the line "xab" and leave "cd".
void Engine::Append(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
    if (!nl) {
      partial.append(data, end);
      return;
    }
    partial.append(data, nl);
    lines.push_back(std::move(partial));
    partial.clear();
    data = nl + 1;
  }
}

// Waits up to timeoutMs for output, then drains the pipe; 0 takes only what is there already. It
// may return with no complete line, so callers look at lines again and keep their own deadline.
void Engine::Pump(int timeoutMs) {
  if (output < 0 || outputClosed) return;
  pollfd fd{output, POLLIN, 0};
  int ready = poll(&fd, 1, timeoutMs);
  if (ready < 0 && errno != EINTR) {
    outputClosed = true;
    return;
  }
  if (ready <= 0) return;
  // Take everything there is now; the pipe is non-blocking.
  char chunk[65536];
  for (;;) {
    ssize_t n = read(output, chunk, sizeof chunk);
    if (n > 0) {
      Append(chunk, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    outputClosed = true;  // end of output, or an error that ends it
    return;
  }
}

bool Engine::Send(const std::string& text, int timeoutMs) { return SendRaw(text + "\n", timeoutMs); }

// Writes all the bytes or returns false, in which case part of them may already have been sent.
// The deadline is looked at only when a write makes no progress.
bool Engine::SendRaw(const std::string& bytes, int timeoutMs) {
  if (input < 0) return false;
  auto deadline = DeadlineAfter(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(input, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;  // EPIPE: the child is gone
    int left = RemainingMs(deadline);
    if (left == 0) return false;
    // The pipe is full: wait for room, and keep the child's output flowing meanwhile.
    pollfd fds[2] = {{input, POLLOUT, 0}, {output, POLLIN, 0}};
    // Closed output is left out of the poll, since its hang-up would be reported at once each time
    // and turn the wait into a busy loop.
    int count = (output >= 0 && !outputClosed) ? 2 : 1;
    if (poll(fds, nfds_t(count), left) < 0 && errno != EINTR) return false;
    if (count == 2 && fds[1].revents != 0) Pump(0);
    if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
  }
  return true;
}

// Queued lines come first, so they can still be read after the child has exited or with a timeout
// of 0. An empty result means either the timeout passed or the output ended; outputClosed tells
// which.
std::optional<std::string> Engine::ReadLine(int timeoutMs) {
  auto deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    if (!lines.empty()) {
      std::string line = std::move(lines.front());
      lines.pop_front();
      recent.push_back(line);
      if (recent.size() > RecentLines) recent.pop_front();
      return line;
    }
    if (outputClosed || output < 0) {
      if (partial.empty()) return std::nullopt;
      // Output that ended without a newline still counts as a last line; the next turn of the loop
      // hands it out.
      lines.push_back(std::move(partial));
      partial.clear();
      continue;
    }
    int left = RemainingMs(deadline);
    Pump(left);
    // Checking lines again lets a line that arrived in the very last wait be returned instead of
    // reported as a timeout.
    if (lines.empty() && !outputClosed && RemainingMs(deadline) == 0) return std::nullopt;
  }
}

void Engine::CloseInput() { CloseFd(input); }

void Engine::TryReap() {
  // A child can be reaped only once; after that its pid may belong to another process, so a known
  // status ends the matter.
  if (pid <= 0 || exitStatus) return;
  int raw = 0;
  pid_t r;
  do r = waitpid(pid, &raw, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid) exitStatus = StatusOf(raw);
}

std::optional<ExitStatus> Engine::WaitForExit(int timeoutMs) {
  auto deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    TryReap();
    if (exitStatus || pid <= 0) break;
    int left = RemainingMs(deadline);
    if (left == 0) break;
    // Keep reading, so that a child flushing its last output at exit never blocks on a full pipe.
    int slice = left < 5 ? left : 5;
    if (output >= 0 && !outputClosed)
      Pump(slice);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
  }
  if (exitStatus) Pump(0);  // whatever the child wrote last is kept for ReadLine
  return exitStatus;
}

void Engine::Kill() {
  if (pid > 0 && !exitStatus) {
    // SIGKILL cannot be caught or ignored, so the wait below has no timeout. Skipping a child
    // already reaped keeps the signal from reaching a stranger with a reused pid.
    kill(pid, SIGKILL);
    int raw = 0;
    pid_t r;
    do r = waitpid(pid, &raw, 0);
    while (r < 0 && errno == EINTR);
    if (r == pid) exitStatus = StatusOf(raw);
  }
  CloseFd(input);
  CloseFd(output);
}

std::string Engine::Transcript() const {
  std::string text = "last lines taken:";
  if (recent.empty()) text += " none";
  for (const std::string& line : recent) text += "\n  | " + Printable(line);
  if (!lines.empty()) text += "\nnot yet taken: " + std::to_string(lines.size()) + " line(s), first | " + Printable(lines.front());
  if (!partial.empty()) text += "\nunterminated: " + Printable(partial);
  if (outputClosed) text += "\noutput closed";
  return text;
}

::testing::AssertionResult ExpectLine(Engine& engine, const std::string& text, int timeoutMs) {
  std::optional<std::string> line = engine.ReadLine(timeoutMs);
  if (!line) {
    return ::testing::AssertionFailure()
           << "expected \"" << Printable(text) << "\" but "
           << (engine.outputClosed ? "the engine closed its output" : "no line came within " + std::to_string(timeoutMs) + " ms")
           << "\n" << engine.Transcript();
  }
  if (*line != text) {
    return ::testing::AssertionFailure() << "expected \"" << Printable(text) << "\" but got \"" << Printable(*line) << "\"\n"
                                         << engine.Transcript();
  }
  return ::testing::AssertionSuccess();
}

// One deadline covers the whole run of lines, so a chatty engine cannot stretch it line by line.
// The matching line is included, and without a match the lines read so far are returned.
LinesResult ReadLinesUntil(Engine& engine, const std::function<bool(const std::string&)>& stop, int timeoutMs) {
  LinesResult result;
  auto deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    std::optional<std::string> line = engine.ReadLine(RemainingMs(deadline));
    if (!line) return result;
    result.lines.push_back(*line);
    if (stop(*line)) {
      result.matched = true;
      return result;
    }
  }
}

::testing::AssertionResult ExpectSilence(Engine& engine, int timeoutMs) {
  // The next line must be "readyok", so anything the engine printed earlier and nobody has read
  // fails the check.
  if (!engine.Send("isready", timeoutMs))
    return ::testing::AssertionFailure() << "could not send \"isready\": the engine no longer reads its input\n"
                                         << engine.Transcript();
  return ExpectLine(engine, "readyok", timeoutMs);
}

::testing::AssertionResult ExpectNoLineWithin(Engine& engine, int ms) {
  // Output that ends without a further line also passes, and then returns before the full time.
  std::optional<std::string> line = engine.ReadLine(ms);
  if (line) {
    return ::testing::AssertionFailure() << "expected no output for " << ms << " ms but got \"" << Printable(*line) << "\"\n"
                                         << engine.Transcript();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ExpectExit(Engine& engine, int code, int timeoutMs) {
  std::optional<ExitStatus> status = engine.WaitForExit(timeoutMs);
  if (!status) {
    return ::testing::AssertionFailure() << "expected exit code " << code << " but the engine still ran after " << timeoutMs
                                         << " ms\n" << engine.Transcript();
  }
  // Both parts are needed: a killed child has no exit code to compare.
  if (!status->exited || status->code != code) {
    return ::testing::AssertionFailure() << "expected exit code " << code << " but got " << Describe(*status) << "\n"
                                         << engine.Transcript();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult StartAndSync(Engine& engine, const EngineBuild& build) {
  std::string error;
  if (!engine.Start(build.path, &error)) return ::testing::AssertionFailure() << error;
  if (!engine.Send("isready")) return ::testing::AssertionFailure() << "could not write to " << build.path;
  // Start-up builds every table before the first line is written; allow for that.
  if (auto r = ExpectLine(engine, build.version, ReplyMs); !r) return r << "(the version line)";
  // The first "readyok" also waits for the default table to be resident.
  return ExpectLine(engine, "readyok", TableReplyMs);
}

std::string BuildName(const ::testing::TestParamInfo<EngineBuild>& info) { return info.param.name; }

// gtest finds this by argument-dependent lookup and prints the build's name in place of its raw
// bytes.
void PrintTo(const EngineBuild& build, std::ostream* os) { *os << build.name; }

}  // namespace e2e
