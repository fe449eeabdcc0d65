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

// The count itself, apart from the clock and the summary line. Flattened: what it calls per
// move (GivesCheck, the makes, the counting) inlines into it, which the compiler's own limits
// would not do.
[[gnu::flatten]] int64_t CountLeaves(TBoard& board, int32_t depth) {
  // The last ply is counted, not made.
  if (depth <= 1) return CountLegalMoves(board);

  int64_t count = 0;
  TMoveList list;
  TCheckInfo info;
  FillCheckInfo(info, board);
  TUndo undo;
  SaveUndo(board, undo);
  const int32_t n = GenerateLegalMoves(0, board, list);
  for (int32_t i = 0; i < n; i++) {
    const int32_t m = list[i].Move;
    // The child's move generation needs a correct Checkers.
    if (depth == 2) {
      // The child is only counted: it needs no keys or sums.
      MakeMove<false>(m, board, undo, GivesCheck(m, info, board));
      count += CountLegalMoves(board);
      UnmakeMove<false>(m, board, undo);
    } else {
      MakeMove(m, board, undo, GivesCheck(m, info, board));
      count += CountLeaves(board, depth - 1);
      UnmakeMove(m, board, undo);
    }
  }
  return count;
}

}  // namespace

int64_t Perft(bool print, TBoard& board, int32_t depth, int64_t startTime) {
  if (print) startTime = LocalClockMs();

  const int64_t count = CountLeaves(board, depth);

  if (print) {
    int64_t ms = LocalClockMs() - startTime;
    if (ms < 0) ms = -ms;
    const int64_t rate = ms != 0 ? count * 1000 / ms : count;
    WriteLineUnflushed("Perft " + std::to_string(depth) + " - " + std::to_string(count) + " nodes. At " +
                       std::to_string(ms) + " msec." + std::to_string(rate) + " nodes per second");
  }
  return count;
}
