// The benchmarks' engine child: a program started on two pipes and spoken to line by line,
// every read with a deadline so that a silent engine cannot hang a benchmark.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

struct TChild {
  pid_t Pid = -1;
  int In = -1;   // its standard input
  int Out = -1;  // its standard output
  std::string Buffer;
};

inline double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline bool Executable(const char* path) { return access(path, X_OK) == 0; }

inline bool StartChild(const char* path, TChild& child) {
  signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return false;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    execl(path, path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  child.Pid = pid;
  child.In = toChild[1];
  child.Out = fromChild[0];
  child.Buffer.clear();
  return true;
}

inline void Send(TChild& child, const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(child.In, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// The next line within timeoutMs; false at end of output or when the deadline passes.
inline bool ReadLine(TChild& child, std::string& line, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const size_t end = child.Buffer.find('\n');
    if (end != std::string::npos) {
      line = child.Buffer.substr(0, end);
      child.Buffer.erase(0, end + 1);
      return true;
    }
    const int left = timeoutMs - int(SecondsSince(start) * 1000);
    if (left <= 0) return false;
    pollfd p{child.Out, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(child.Out, chunk, sizeof chunk);
    if (n <= 0) return false;
    child.Buffer.append(chunk, size_t(n));
  }
}

// Reads lines until one starts with prefix and returns it; empty at end of output or timeout.
// Every line read on the way that contains " nodes " is kept in lastInfo when it is given.
inline std::string WaitFor(TChild& child, const char* prefix, int timeoutMs, std::string* lastInfo = nullptr) {
  std::string line;
  const auto start = std::chrono::steady_clock::now();
  while (ReadLine(child, line, timeoutMs - int(SecondsSince(start) * 1000))) {
    if (line.compare(0, std::strlen(prefix), prefix) == 0) return line;
    if (lastInfo && line.find(" nodes ") != std::string::npos) *lastInfo = line;
  }
  return "";
}

// Asks the child to quit and waits for it; returns its peak resident memory in kilobytes
// (0 when unknown). A child that does not end within two seconds is killed.
inline long StopChild(TChild& child) {
  if (child.Pid <= 0) return 0;
  Send(child, "quit");
  close(child.In);
  child.In = -1;
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  for (int i = 0; i < 200 && (done = wait4(child.Pid, &status, WNOHANG, &usage)) == 0; i++) usleep(10000);
  if (done == 0) {
    kill(child.Pid, SIGKILL);
    wait4(child.Pid, &status, 0, &usage);
  }
  close(child.Out);
  child.Out = -1;
  child.Pid = -1;
  return usage.ru_maxrss;
}

// The value after " key " in an engine's info line, or -1.
inline long long InfoField(const std::string& line, const char* key) {
  const std::string k = std::string(" ") + key + " ";
  const size_t p = line.find(k);
  if (p == std::string::npos) return -1;
  return std::atoll(line.c_str() + p + k.size());
}

}  // namespace bench
