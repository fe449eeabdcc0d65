#include "board/perft.h"

#include <sys/time.h>

#include <ctime>
#include <string>

#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "uci/io.h"

namespace {

// Local wall-clock time in milliseconds, the date included so that a count running past
// midnight still times right.
int64_t LocalClockMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  const time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  return (int64_t(tv.tv_sec) + local.tm_gmtoff) * 1000 + tv.tv_usec / 1000;
}

}  // namespace

int64_t Perft(bool print, TBoard& board, int32_t depth, int64_t startTime) {
  if (print) startTime = LocalClockMs();

  int64_t count = 0;
  TMoveList list;
  if (depth <= 1) {
    // The last ply is counted, not made.
    count = GenerateLegalMoves(0, board, list);
  } else {
    TCheckInfo info;
    FillCheckInfo(info, board);
    TUndo undo;
    SaveUndo(board, undo);
    const int32_t n = GenerateLegalMoves(0, board, list);
    for (int32_t i = 0; i < n; i++) {
      const int32_t m = list[i].Move;
      // The child's move generation needs a correct Checkers.
      MakeMove(m, board, undo, GivesCheck(m, info, board));
      count += Perft(false, board, depth - 1, startTime);
      UnmakeMove(m, board, undo);
    }
  }

  if (print) {
    int64_t ms = LocalClockMs() - startTime;
    if (ms < 0) ms = -ms;
    const int64_t rate = ms != 0 ? count * 1000 / ms : count;
    WriteLineUnflushed("Perft " + std::to_string(depth) + " - " + std::to_string(count) + " nodes. At " +
                       std::to_string(ms) + " msec." + std::to_string(rate) + " nodes per second");
  }
  return count;
}
