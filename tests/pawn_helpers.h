// Shared set-up of the pawn-structure tests: random kings for generated positions, and one
// search thread with a fresh pawn table.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "board/bitboard.h"
#include "board_helpers.h"
#include "eval/pawns.h"
#include "search/records.h"

namespace testkit {

// Both kings on random empty squares, apart and neither in check; false where the draw fails
// and the caller should start the position again.
inline bool DropRandomKings(TPos& p, std::mt19937& rng) {
  const int wk = int(rng() % 64), bk = int(rng() % 64);
  if (p.Sq[wk] || p.Sq[bk] || Distance[wk][bk] < 2) return false;
  p.Sq[wk] = 6;
  p.Sq[bk] = -6;
  return !Attacked(p, wk, 1) && !Attacked(p, bk, 0);
}

// Probes go to thread 1's table, so the tests run with one thread and a table of their own.
class TPawnTableFixture : public testing::Test {
 protected:
  void SetUp() override {
    savedThreads_ = Game.ThreadCount;
    Game.ThreadCount = 1;
    AllocPawnTables(16);
  }
  void TearDown() override {
    Game.ThreadCount = savedThreads_;
    AllocPawnTables(16);
  }

  int32_t savedThreads_ = 1;
};

}  // namespace testkit
