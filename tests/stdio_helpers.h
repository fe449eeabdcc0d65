// Standard input and output swapped for the length of a test: output captured as lines, and
// input read from a pipe the test writes to.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "uci/io.h"

namespace testkit {

// Everything written to standard output while body runs, as lines.
inline std::vector<std::string> CaptureLines(const std::function<void()>& body) {
  std::fflush(stdout);
  FILE* file = std::tmpfile();
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(file), STDOUT_FILENO);
  body();
  FlushOutput();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::vector<std::string> lines;
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\n') {
      lines.push_back(text);
      text.clear();
    } else {
      text += char(c);
    }
  }
  std::fclose(file);
  if (!text.empty()) lines.push_back(text + "<no line feed>");
  return lines;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Standard input replaced by an open pipe until the object goes: the input checks of a
// search read only what the test writes and never meet the end of input.
class TStdinPipe {
 public:
  TStdinPipe() = default;
  TStdinPipe(const TStdinPipe&) = delete;
  TStdinPipe& operator=(const TStdinPipe&) = delete;
  ~TStdinPipe() {
    if (writer_ >= 0) close(writer_);
    if (savedStdin_ >= 0) {
      dup2(savedStdin_, STDIN_FILENO);
      close(savedStdin_);
    }
  }

  // Call under ASSERT_NO_FATAL_FAILURE, so that a failure here ends the set-up.
  void Open() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    savedStdin_ = dup(STDIN_FILENO);
    ASSERT_GE(savedStdin_, 0);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);
    writer_ = fds[1];
    ASSERT_FALSE(InputLineWaiting()) << "input left over or ended before this test";
  }

  int Writer() const { return writer_; }

 private:
  int savedStdin_ = -1;
  int writer_ = -1;
};

}  // namespace testkit
