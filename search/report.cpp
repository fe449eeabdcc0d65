/*
 * Turns the state of a running search into UCI info lines: depth, score in centipawns or moves to
 * mate, time, nodes, speed and the principal variation as text. PrintSearchInfo sums the node
 * counters, drops reports from the first 250 ms, then builds the parts that the mode asks for and
 * sends at most one line. It gives PvToText a copy of the variation, since that call may shorten
 * the array it is given.
 */
#include "search/report.h"

#include <cstring>

#include "board/fen.h"
#include "uci/io.h"

namespace {

std::string ScoreText(int32_t score) {
  // Mate scores count plies from MateValue, and halving turns them into moves: 32698 gives (32700
  // - 32698) / 2 = mate 1, and -32697 gives 3 / 2 = mate -1.
  if (score < -MateBound) return " score mate -" + std::to_string((score + MateValue) / 2);
  if (score > MateBound) return " score mate " + std::to_string((MateValue - score) / 2);
  return " score cp " + std::to_string(score);
}

// The helpers' counters are read while they search: a report may miss their latest nodes.
int64_t SearchNodes() {
  if (Game.ThreadCount <= 1) return SearchThreads[1].Board.Nodes;
  const int32_t count = Game.ThreadCount > MaxThreads ? MaxThreads : Game.ThreadCount;
  int64_t nodes = 0;
  for (int t = 1; t <= count; t++) nodes += SearchThreads[t].Board.Nodes;
  return nodes;
}

}  // namespace

void PvToText(TPv& pv, std::string& text) {
  text.clear();
  for (int i = 1; i <= pv[0]; i++) {
    if (pv[i] == 0) {
      pv[0] = int16_t(i - 1);
      return;
    }
    text += ' ';
    text += MoveToText(uint16_t(pv[i]));
  }
}

void PrintSearchInfo(int32_t depth, int32_t score, const TPv& pv, uint32_t now, int32_t mode) {
  const int64_t nodes = SearchNodes();
  const uint32_t elapsed = now - Game.StartTime;
  // Formatting only begins after this test: the many reports of the first moments cost nothing.
  if (elapsed < QuietStartMs) return;
  // elapsed is at least 250 here, so the divisor cannot be zero.
  const int32_t speed = int32_t(nodes * 1000 / int64_t(elapsed));
  const std::string head = "info depth " + std::to_string(depth);
  const std::string tail =
      " time " + std::to_string(elapsed) + " nodes " + std::to_string(nodes) + " nps " + std::to_string(speed);
  TPv line;
  std::string moves;
  switch (mode) {
    case ReportFull:
      std::memcpy(line, pv, sizeof line);
      PvToText(line, moves);
      SendLine(head + ScoreText(score) + tail + " pv " + moves);
      break;
    case ReportDepth:
      SendLine(head);
      break;
    case ReportIteration:
      SendLine(head + tail);
      break;
    case ReportLowerBound:
      if (score < -MateBound || score > MateBound) return;
      std::memcpy(line, pv, sizeof line);
      PvToText(line, moves);
      SendLine(head + " score cp " + std::to_string(score) + " lowerbound" + tail + " pv " + moves);
      break;
    default:
      break;
  }
}
