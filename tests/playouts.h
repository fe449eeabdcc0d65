// Random games played with the engine's own move generator, for the tests that compare a
// board routine with a slow reference over many reachable positions.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board_helpers.h"

namespace testkit {

// The perft positions, then extraFens; each start position followed by every position of
// `games` random games of up to `plies` plies from it. The seed keeps a failure repeatable.
inline std::vector<TBoard> PlayoutPositions(const std::vector<std::string>& extraFens, uint32_t seed, int games,
                                            int plies) {
  std::vector<std::string> fens;
  for (const auto& c : PerftCases()) fens.push_back(c.Fen);
  fens.insert(fens.end(), extraFens.begin(), extraFens.end());
  std::mt19937 rng(seed);
  std::vector<TBoard> out;
  for (const std::string& fen : fens) {
    TBoard root{};
    if (!SetFen(fen, root)) continue;
    out.push_back(root);
    for (int g = 0; g < games; g++) {
      TBoard b = root;
      for (int ply = 0; ply < plies; ply++) {
        TMoveList list;
        const int32_t n = GenerateLegalMoves(0, b, list);
        if (n == 0) break;
        const int32_t m = list[rng() % n].Move;
        TCheckInfo info;
        FillCheckInfo(info, b);
        TUndo undo;
        SaveUndo(b, undo);
        MakeMove(m, b, undo, GivesCheck(m, info, b));
        out.push_back(b);
      }
    }
  }
  return out;
}

}  // namespace testkit
