// Evaluations per second over a fixed set of positions: the positions one and two plies from
// a handful of varied roots, each evaluated in a full window (the null-window lazy exit
// would flatter the figure). The material and pawn tables are warm after the first pass, as
// they are in a search.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval/evaluate.h"
#include "search/records.h"
#include "uci/program.h"

namespace {

const char* const Roots[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "8/8/4k3/3bp3/3BP3/4K3/8/8 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
};

void Play(TBoard& board, int32_t move) {
  TCheckInfo info;
  FillCheckInfo(info, board);
  const bool check = GivesCheck(move, info, board);
  TUndo undo;
  SaveUndo(board, undo);
  MakeMove(move, board, undo, check);
}

void Collect(const TBoard& board, int depth, std::vector<TBoard>& out) {
  out.push_back(board);
  if (depth == 0) return;
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, board, list);
  for (int i = 0; i < n; i++) {
    TBoard child;
    CopyBoard(board, child);
    Play(child, list[i].Move);
    Collect(child, depth - 1, out);
  }
}

}  // namespace

int main() {
  InitUnits();
  if (Game.ThreadCount < 1) Game.ThreadCount = 1;
  ResizeHashTables(16);

  std::vector<TBoard> positions;
  for (const char* fen : Roots) {
    TBoard board{};
    if (!SetFen(fen, board)) {
      std::printf("bad FEN %s\n", fen);
      return 1;
    }
    Collect(board, 2, positions);
  }

  // EvaluateInto evaluates every time: Evaluate would answer the repeats of later passes from
  // its per-thread cache of recent evaluations.
  int64_t checksum = 0;
  TEvalState st;
  for (TBoard& b : positions) checksum += EvaluateInto(b, 1, -InfiniteValue, InfiniteValue, st);  // warm-up

  constexpr int Passes = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < Passes; pass++)
    for (TBoard& b : positions) checksum += EvaluateInto(b, 1, -InfiniteValue, InfiniteValue, st);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double evals = double(Passes) * double(positions.size());
  std::printf("%s: %zu positions, %.0f evaluations in %.3f s: %.0f evals/s (checksum %lld)\n",
              GetVersionText(), positions.size(), evals, seconds, evals / seconds, static_cast<long long>(checksum));
  return 0;
}
