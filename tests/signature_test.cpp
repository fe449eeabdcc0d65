// The engine's signature: perft counts, evaluations and single-thread fixed-depth searches of
// a fixed set of positions, recorded as constants. Work that only makes the engine faster
// must leave every one of these figures as it is; a change here is a change of behaviour.
// Both builds run the same table and must agree.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "eval/evaluate.h"
#include "search/driver.h"
#include "search/records.h"
#include "stdio_helpers.h"
#include "uci/io.h"
#include "uci/program.h"
#include "uci/timecontrol.h"

namespace {

struct SignatureCase {
  const char* name;
  const char* fen;
  int32_t perftDepth;
  int64_t perftNodes;
  int32_t eval;          // Evaluate of the root, full window, side to move's view
  uint64_t evalTree;     // hash of the evaluations three plies deep, full and null window
  int32_t searchDepth;
  int64_t searchNodes;
  const char* bestMove;
  int32_t score;
};
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

const SignatureCase Cases[] = {
    {"Start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609, 8, 258310778213424105ULL, 11,
     73478, "g1f3", 31},
    {"Kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4, 4085603, 49,
     9363703385109334726ULL, 11, 81212, "d5e6", -76},
    {"RookPawnEnding", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083, -11, 8301827327520765081ULL, 12,
     79890, "b4f4", 82},
    {"Promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333, 61,
     12159357068059005582ULL, 12, 60665, "c4c5", -454},
    {"Pins", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487, 147, 1388670302474621425ULL,
     12, 84503, "d7c8r", 511},
    {"Middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4, 3894594, 8,
     12956156891313558154ULL, 12, 132573, "c3d5", 119},
    {"BlackToMove", "r1bqkb1r/pp3ppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R b KQkq - 1 6", 4, 1965854, 2,
     6360188293835132182ULL, 10, 81509, "f8d6", 42},
    {"RookEnding", "6k1/5pp1/4p2p/8/2r5/6P1/1R3PKP/8 w - - 0 40", 5, 3514417, -76, 9022998102941126458ULL, 12,
     104910, "b2b8", -98},
    {"PawnEnding", "8/8/4k3/3p4/3P1K2/8/8/8 w - - 0 1", 6, 53762, 8, 11215156520408677201ULL, 16, 20483, "f4g5", 0},
    {"KingPawnKing", "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 6, 107584, 0, 3763768958590024077ULL, 16, 25526, "e1d1", 0},
};

// A new game of one thread with a 16 MB table, as the engine holds it before a search.
class SignatureTest : public testing::TestWithParam<SignatureCase> {
 protected:
  void SetUp() override {
    savedHash = Game.HashSizeMb;
    savedThreads = Game.ThreadCount;
    savedPonder = Game.PonderOption;
    Game.HashSizeMb = 16;
    Game.ThreadCount = 1;
    Game.PonderOption = false;
    NewGame();
    ResizeHashTables(16);
    ASSERT_TRUE(SetFen(GetParam().fen, Board())) << GetParam().fen;
  }
  void TearDown() override {
    Game.HashSizeMb = savedHash;
    Game.ThreadCount = savedThreads;
    Game.PonderOption = savedPonder;
  }
  static TBoard& Board() { return SearchThreads[1].Board; }

  int32_t savedHash = 128, savedThreads = 1;
  bool savedPonder = false;
};

void Mix(uint64_t& h, int64_t v) { h = (h ^ uint64_t(v)) * 0x100000001B3ULL; }

// Every position up to three plies from board, each evaluated in the full window and in a null
// window at 0 (the one that takes the lazy exit), mixed in tree order.
void HashEvaluations(TBoard& board, int depth, uint64_t& h) {
  Mix(h, Evaluate(board, 1, -InfiniteValue, InfiniteValue));
  Mix(h, Evaluate(board, 1, -1, 0));
  if (depth == 0) return;
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, board, list);
  TCheckInfo info;
  FillCheckInfo(info, board);
  TUndo undo;
  SaveUndo(board, undo);
  for (int32_t i = 0; i < n; i++) {
    MakeMove(list[i].Move, board, undo, GivesCheck(list[i].Move, info, board));
    HashEvaluations(board, depth - 1, h);
    UnmakeMove(list[i].Move, board, undo);
  }
}

TEST_P(SignatureTest, PerftCount) {
  EXPECT_EQ(Perft(false, Board(), GetParam().perftDepth, 0), GetParam().perftNodes);
}

TEST_P(SignatureTest, Evaluations) {
  EXPECT_EQ(Evaluate(Board(), 1, -InfiniteValue, InfiniteValue), GetParam().eval);
  uint64_t h = 0xCBF29CE484222325ULL;
  HashEvaluations(Board(), 3, h);
  EXPECT_EQ(h, GetParam().evalTree);
}

TEST_P(SignatureTest, FixedDepthSearch) {
  TThread& main = SearchThreads[1];
  PrepareSearchToDepth();

  // The search's reports are taken off standard output and dropped.
  testkit::CaptureLines([this] { IterativeDeepeningTo(1, GetParam().searchDepth); });

  EXPECT_EQ(main.CompletedDepth, GetParam().searchDepth);
  EXPECT_EQ(Board().Nodes, GetParam().searchNodes);
  EXPECT_EQ(MoveToText(main.BestMove), GetParam().bestMove);
  EXPECT_EQ(main.BestScore, GetParam().score);
}

INSTANTIATE_TEST_SUITE_P(Signature, SignatureTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<SignatureCase>& p) { return std::string(p.param.name); });

}  // namespace
