#include "uci/io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

std::string OutputBuffer;
bool OutputIsTerminal = isatty(STDOUT_FILENO) != 0;

// Bytes read from standard input but not yet handed out as lines.
std::string InputBuffer;
size_t InputScanned = 0;  // bytes of InputBuffer already known to hold no line end
bool InputEnded = false;
bool DiscardingLine = false;  // inside a line too long to keep, until its line end

// A line longer than this is junk: it is dropped whole rather than kept growing.
constexpr size_t MaxLineLength = size_t(16) << 20;

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // output errors are not reported; the reader is gone
    }
    data += n;
    size -= size_t(n);
  }
}

// Index of the first line end in the buffer, or npos.
size_t FindLineEnd() {
  for (size_t i = InputScanned; i < InputBuffer.size(); i++)
    if (InputBuffer[i] == '\n' || InputBuffer[i] == '\r') return i;
  InputScanned = InputBuffer.size();
  return std::string::npos;
}

// Reads once from standard input into the buffer; false at end of input or on error.
bool FillInput() {
  char chunk[65536];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      InputEnded = true;
      return false;
    }
    size_t begin = 0;
    if (DiscardingLine) {
      // The tail of an over-long line: skip it up to and including its line end.
      while (begin < size_t(n) && chunk[begin] != '\n' && chunk[begin] != '\r') begin++;
      if (begin == size_t(n)) return true;
      DiscardingLine = false;
    }
    InputBuffer.append(chunk + begin, size_t(n) - begin);
    if (InputBuffer.size() > MaxLineLength && FindLineEnd() == std::string::npos) {
      // Drop the over-long partial line, and the rest of it as it arrives.
      InputBuffer.clear();
      InputScanned = 0;
      DiscardingLine = true;
    }
    return true;
  }
}

// Takes the first buffered line; CR LF counts as one line end.
std::string TakeLine(size_t end) {
  std::string line = InputBuffer.substr(0, end);
  size_t next = end + 1;
  if (InputBuffer[end] == '\r' && next < InputBuffer.size() && InputBuffer[next] == '\n') next++;
  InputBuffer.erase(0, next);
  InputScanned = 0;
  return line;
}

}  // namespace

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) begin++;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) end--;
  return text.substr(begin, end - begin);
}

void FlushOutput() {
  if (OutputBuffer.empty()) return;
  WriteAll(OutputBuffer.data(), OutputBuffer.size());
  OutputBuffer.clear();
}

void SendLine(const std::string& text) {
  OutputBuffer += text;
  OutputBuffer += '\n';
  FlushOutput();
}

void WriteLineUnflushed(const std::string& text) {
  OutputBuffer += text;
  OutputBuffer += '\n';
  if (OutputIsTerminal) FlushOutput();
}

bool ReadLine(std::string& line) {
  for (;;) {
    size_t end = FindLineEnd();
    if (end != std::string::npos) {
      line = TrimBlanks(TakeLine(end));
      return true;
    }
    if (InputEnded || !FillInput()) {
      // A last line without its line end still counts.
      if (InputBuffer.empty()) {
        line.clear();
        return false;
      }
      line = TrimBlanks(InputBuffer);
      InputBuffer.clear();
      InputScanned = 0;
      return true;
    }
  }
}

bool InputLineWaiting() {
  if (FindLineEnd() != std::string::npos || InputEnded) return true;
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  while (poll(&fd, 1, 0) > 0) {
    if (!FillInput()) return true;
    if (FindLineEnd() != std::string::npos) return true;
  }
  return false;
}
