/*
 * Checks perft against known node counts, and the quick legal-move count against the length of the
 * generated move list. Positions enter through Load. Count then runs perft and requires the board
 * back unchanged, so the tests that use it check both the number and the restoring of the
 * position. The lines of SuiteText serve twice: CheckSuiteLine compares their counts, and the
 * CountLegalMoves tests take their FEN parts as starting points for trees and random games. A
 * fatal assertion leaves just the function it stands in, so the tree and playout tests ask
 * HasFatalFailure before they go on.
 */
#include "board/perft.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "tests/board_helpers.h"
#include "uci/io.h"

namespace {

#ifdef CORVANE_SANITIZED
// Picks the smaller workload for slow instrumented builds: the lower depth in TDeepCase, the lower
// budget in CheckSuiteLine, shallower trees, and no depth 5 summary. It is a constant rather than
// a macro, so both branches of each test on it must still compile in either build.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// Clears the raw bytes first, so that anything SetFen does not write, padding included, has a
// known value before Count compares whole boards with memcmp. ASSERT_TRUE needs a function
// returning void, and on a bad FEN it ends Load but not the test that called it.
void Load(TBoard& b, const std::string& fen) {
  std::memset(&b, 0, sizeof b);
  ASSERT_TRUE(SetFen(fen, b)) << fen;
}

// Runs a perft and checks that the board comes back byte for byte.
int64_t Count(TBoard& b, int32_t depth) {
  TBoard before;
  // A byte copy, since plain assignment need not carry padding over, and the memcmp below looks at
  // padding too. This relies on TBoard being a type that can be copied and compared as raw bytes.
  std::memcpy(&before, &b, sizeof b);
  const int64_t n = Perft(false, b, depth, 0);
  // A non-fatal check, because a function that returns a value cannot use ASSERT. The count still
  // reaches the caller, so one run can report both a wrong number and a changed board.
  EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "board changed by perft " << depth;
  return n;
}

// One position with two depth and count pairs: Depth goes with Nodes, SanitizedDepth with
// SanitizedNodes. Changing a depth means changing its count as well. For Start, depth 6 pairs with
// 119060324 and depth 5 with 4865609.
struct TDeepCase {
  const char* Name;
  const char* Fen;
  int32_t Depth, SanitizedDepth;
  int64_t Nodes, SanitizedNodes;
};

// The first column becomes part of the test name, so an entry needs a unique name made of letters,
// digits or underscores. In these rows the sanitized depth is one ply below the full depth.
const TDeepCase DeepCases[] = {
    {"Start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 5, 119060324, 4865609},
    {"Kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 4, 193690690, 4085603},
    {"RookEndgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 5, 11030083, 674624},
    {"Promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 4, 15833292, 422333},
    {"Pins", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 4, 89941194, 2103487},
    {"Middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 5, 4, 164075551,
     3894594},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TDeepCase. Without it a parameter would be shown as a dump of its bytes, pointers included,
// instead of the FEN.
void PrintTo(const TDeepCase& c, std::ostream* os) { *os << c.Fen; }

// Holds no state. It exists to give TEST_P its parameter type and a suite name to instantiate.
class PublishedCounts : public testing::TestWithParam<TDeepCase> {};

TEST_P(PublishedCounts, MatchAtDepth) {
  const TDeepCase& c = GetParam();
  TBoard b;
  Load(b, c.Fen);
  // GoogleTest writes its macros so that they can stand unbraced before an else, which is why this
  // if and else pair up as they look.
  if (Sanitized)
    EXPECT_EQ(Count(b, c.SanitizedDepth), c.SanitizedNodes);
  else
    EXPECT_EQ(Count(b, c.Depth), c.Nodes);
}

// Names the tests after the case instead of its index, giving for example
// Deep/PublishedCounts.MatchAtDepth/Kiwipete, which can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Deep, PublishedCounts, testing::ValuesIn(DeepCases),
                         [](const testing::TestParamInfo<TDeepCase>& p) { return p.param.Name; });

// The perft suite: a FEN text, then ";D<depth> <count>" for depths 1 to 6.
const char* const SuiteText = R"(
rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 ;D1 20 ;D2 400 ;D3 8902 ;D4 197281 ;D5 4865609 ;D6 119060324
r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 ;D1 48 ;D2 2039 ;D3 97862 ;D4 4085603 ;D5 193690690 ;D6 8031647685
4k3/8/8/8/8/8/8/4K2R w K - 0 1 ;D1 15 ;D2 66 ;D3 1197 ;D4 7059 ;D5 133987 ;D6 764643
4k3/8/8/8/8/8/8/R3K3 w Q - 0 1 ;D1 16 ;D2 71 ;D3 1287 ;D4 7626 ;D5 145232 ;D6 846648
4k2r/8/8/8/8/8/8/4K3 w k - 0 1 ;D1 5 ;D2 75 ;D3 459 ;D4 8290 ;D5 47635 ;D6 899442
r3k3/8/8/8/8/8/8/4K3 w q - 0 1 ;D1 5 ;D2 80 ;D3 493 ;D4 8897 ;D5 52710 ;D6 1001523
4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1 ;D1 26 ;D2 112 ;D3 3189 ;D4 17945 ;D5 532933 ;D6 2788982
r3k2r/8/8/8/8/8/8/4K3 w kq - 0 1 ;D1 5 ;D2 130 ;D3 782 ;D4 22180 ;D5 118882 ;D6 3517770
8/8/8/8/8/8/6k1/4K2R w K - 0 1 ;D1 12 ;D2 38 ;D3 564 ;D4 2219 ;D5 37735 ;D6 185867
8/8/8/8/8/8/1k6/R3K3 w Q - 0 1 ;D1 15 ;D2 65 ;D3 1018 ;D4 4573 ;D5 80619 ;D6 413018
4k2r/6K1/8/8/8/8/8/8 w k - 0 1 ;D1 3 ;D2 32 ;D3 134 ;D4 2073 ;D5 10485 ;D6 179869
r3k3/1K6/8/8/8/8/8/8 w q - 0 1 ;D1 4 ;D2 49 ;D3 243 ;D4 3991 ;D5 20780 ;D6 367724
r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 ;D1 26 ;D2 568 ;D3 13744 ;D4 314346 ;D5 7594526 ;D6 179862938
r3k2r/8/8/8/8/8/8/1R2K2R w Kkq - 0 1 ;D1 25 ;D2 567 ;D3 14095 ;D4 328965 ;D5 8153719 ;D6 195629489
r3k2r/8/8/8/8/8/8/2R1K2R w Kkq - 0 1 ;D1 25 ;D2 548 ;D3 13502 ;D4 312835 ;D5 7736373 ;D6 184411439
r3k2r/8/8/8/8/8/8/R3K1R1 w Qkq - 0 1 ;D1 25 ;D2 547 ;D3 13579 ;D4 316214 ;D5 7878456 ;D6 189224276
1r2k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1 ;D1 26 ;D2 583 ;D3 14252 ;D4 334705 ;D5 8198901 ;D6 198328929
2r1k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1 ;D1 25 ;D2 560 ;D3 13592 ;D4 317324 ;D5 7710115 ;D6 185959088
r3k1r1/8/8/8/8/8/8/R3K2R w KQq - 0 1 ;D1 25 ;D2 560 ;D3 13607 ;D4 320792 ;D5 7848606 ;D6 190755813
4k3/8/8/8/8/8/8/4K2R b K - 0 1 ;D1 5 ;D2 75 ;D3 459 ;D4 8290 ;D5 47635 ;D6 899442
4k3/8/8/8/8/8/8/R3K3 b Q - 0 1 ;D1 5 ;D2 80 ;D3 493 ;D4 8897 ;D5 52710 ;D6 1001523
4k2r/8/8/8/8/8/8/4K3 b k - 0 1 ;D1 15 ;D2 66 ;D3 1197 ;D4 7059 ;D5 133987 ;D6 764643
r3k3/8/8/8/8/8/8/4K3 b q - 0 1 ;D1 16 ;D2 71 ;D3 1287 ;D4 7626 ;D5 145232 ;D6 846648
4k3/8/8/8/8/8/8/R3K2R b KQ - 0 1 ;D1 5 ;D2 130 ;D3 782 ;D4 22180 ;D5 118882 ;D6 3517770
r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1 ;D1 26 ;D2 112 ;D3 3189 ;D4 17945 ;D5 532933 ;D6 2788982
8/8/8/8/8/8/6k1/4K2R b K - 0 1 ;D1 3 ;D2 32 ;D3 134 ;D4 2073 ;D5 10485 ;D6 179869
8/8/8/8/8/8/1k6/R3K3 b Q - 0 1 ;D1 4 ;D2 49 ;D3 243 ;D4 3991 ;D5 20780 ;D6 367724
4k2r/6K1/8/8/8/8/8/8 b k - 0 1 ;D1 12 ;D2 38 ;D3 564 ;D4 2219 ;D5 37735 ;D6 185867
r3k3/1K6/8/8/8/8/8/8 b q - 0 1 ;D1 15 ;D2 65 ;D3 1018 ;D4 4573 ;D5 80619 ;D6 413018
r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1 ;D1 26 ;D2 568 ;D3 13744 ;D4 314346 ;D5 7594526 ;D6 179862938
r3k2r/8/8/8/8/8/8/1R2K2R b Kkq - 0 1 ;D1 26 ;D2 583 ;D3 14252 ;D4 334705 ;D5 8198901 ;D6 198328929
r3k2r/8/8/8/8/8/8/2R1K2R b Kkq - 0 1 ;D1 25 ;D2 560 ;D3 13592 ;D4 317324 ;D5 7710115 ;D6 185959088
r3k2r/8/8/8/8/8/8/R3K1R1 b Qkq - 0 1 ;D1 25 ;D2 560 ;D3 13607 ;D4 320792 ;D5 7848606 ;D6 190755813
1r2k2r/8/8/8/8/8/8/R3K2R b KQk - 0 1 ;D1 25 ;D2 567 ;D3 14095 ;D4 328965 ;D5 8153719 ;D6 195629489
2r1k2r/8/8/8/8/8/8/R3K2R b KQk - 0 1 ;D1 25 ;D2 548 ;D3 13502 ;D4 312835 ;D5 7736373 ;D6 184411439
r3k1r1/8/8/8/8/8/8/R3K2R b KQq - 0 1 ;D1 25 ;D2 547 ;D3 13579 ;D4 316214 ;D5 7878456 ;D6 189224276
8/1n4N1/2k5/8/8/5K2/1N4n1/8 w - - 0 1 ;D1 14 ;D2 195 ;D3 2760 ;D4 38675 ;D5 570726 ;D6 8107539
8/1k6/8/5N2/8/4n3/8/2K5 w - - 0 1 ;D1 11 ;D2 156 ;D3 1636 ;D4 20534 ;D5 223507 ;D6 2594412
8/8/4k3/3Nn3/3nN3/4K3/8/8 w - - 0 1 ;D1 19 ;D2 289 ;D3 4442 ;D4 73584 ;D5 1198299 ;D6 19870403
K7/8/2n5/1n6/8/8/8/k6N w - - 0 1 ;D1 3 ;D2 51 ;D3 345 ;D4 5301 ;D5 38348 ;D6 588695
k7/8/2N5/1N6/8/8/8/K6n w - - 0 1 ;D1 17 ;D2 54 ;D3 835 ;D4 5910 ;D5 92250 ;D6 688780
8/1n4N1/2k5/8/8/5K2/1N4n1/8 b - - 0 1 ;D1 15 ;D2 193 ;D3 2816 ;D4 40039 ;D5 582642 ;D6 8503277
8/1k6/8/5N2/8/4n3/8/2K5 b - - 0 1 ;D1 16 ;D2 180 ;D3 2290 ;D4 24640 ;D5 288141 ;D6 3147566
8/8/3K4/3Nn3/3nN3/4k3/8/8 b - - 0 1 ;D1 4 ;D2 68 ;D3 1118 ;D4 16199 ;D5 281190 ;D6 4405103
K7/8/2n5/1n6/8/8/8/k6N b - - 0 1 ;D1 17 ;D2 54 ;D3 835 ;D4 5910 ;D5 92250 ;D6 688780
k7/8/2N5/1N6/8/8/8/K6n b - - 0 1 ;D1 3 ;D2 51 ;D3 345 ;D4 5301 ;D5 38348 ;D6 588695
B6b/8/8/8/2K5/4k3/8/b6B w - - 0 1 ;D1 17 ;D2 278 ;D3 4607 ;D4 76778 ;D5 1320507 ;D6 22823890
8/8/1B6/7b/7k/8/2B1b3/7K w - - 0 1 ;D1 21 ;D2 316 ;D3 5744 ;D4 93338 ;D5 1713368 ;D6 28861171
k7/B7/1B6/1B6/8/8/8/K6b w - - 0 1 ;D1 21 ;D2 144 ;D3 3242 ;D4 32955 ;D5 787524 ;D6 7881673
K7/b7/1b6/1b6/8/8/8/k6B w - - 0 1 ;D1 7 ;D2 143 ;D3 1416 ;D4 31787 ;D5 310862 ;D6 7382896
B6b/8/8/8/2K5/5k2/8/b6B b - - 0 1 ;D1 6 ;D2 106 ;D3 1829 ;D4 31151 ;D5 530585 ;D6 9250746
8/8/1B6/7b/7k/8/2B1b3/7K b - - 0 1 ;D1 17 ;D2 309 ;D3 5133 ;D4 93603 ;D5 1591064 ;D6 29027891
k7/B7/1B6/1B6/8/8/8/K6b b - - 0 1 ;D1 7 ;D2 143 ;D3 1416 ;D4 31787 ;D5 310862 ;D6 7382896
K7/b7/1b6/1b6/8/8/8/k6B b - - 0 1 ;D1 21 ;D2 144 ;D3 3242 ;D4 32955 ;D5 787524 ;D6 7881673
7k/RR6/8/8/8/8/rr6/7K w - - 0 1 ;D1 19 ;D2 275 ;D3 5300 ;D4 104342 ;D5 2161211 ;D6 44956585
R6r/8/8/2K5/5k2/8/8/r6R w - - 0 1 ;D1 36 ;D2 1027 ;D3 29215 ;D4 771461 ;D5 20506480 ;D6 525169084
7k/RR6/8/8/8/8/rr6/7K b - - 0 1 ;D1 19 ;D2 275 ;D3 5300 ;D4 104342 ;D5 2161211 ;D6 44956585
R6r/8/8/2K5/5k2/8/8/r6R b - - 0 1 ;D1 36 ;D2 1027 ;D3 29227 ;D4 771368 ;D5 20521342 ;D6 524966748
6kq/8/8/8/8/8/8/7K w - - 0 1 ;D1 2 ;D2 36 ;D3 143 ;D4 3637 ;D5 14893 ;D6 391507
6KQ/8/8/8/8/8/8/7k b - - 0 1 ;D1 2 ;D2 36 ;D3 143 ;D4 3637 ;D5 14893 ;D6 391507
K7/8/8/3Q4/4q3/8/8/7k w - - 0 1 ;D1 6 ;D2 35 ;D3 495 ;D4 8349 ;D5 166741 ;D6 3370175
6qk/8/8/8/8/8/8/7K b - - 0 1 ;D1 22 ;D2 43 ;D3 1015 ;D4 4167 ;D5 105749 ;D6 419369
6KQ/8/8/8/8/8/8/7k b - - 0 1 ;D1 2 ;D2 36 ;D3 143 ;D4 3637 ;D5 14893 ;D6 391507
K7/8/8/3Q4/4q3/8/8/7k b - - 0 1 ;D1 6 ;D2 35 ;D3 495 ;D4 8349 ;D5 166741 ;D6 3370175
8/8/8/8/8/K7/P7/k7 w - - 0 1 ;D1 3 ;D2 7 ;D3 43 ;D4 199 ;D5 1347 ;D6 6249
8/8/8/8/8/7K/7P/7k w - - 0 1 ;D1 3 ;D2 7 ;D3 43 ;D4 199 ;D5 1347 ;D6 6249
K7/p7/k7/8/8/8/8/8 w - - 0 1 ;D1 1 ;D2 3 ;D3 12 ;D4 80 ;D5 342 ;D6 2343
7K/7p/7k/8/8/8/8/8 w - - 0 1 ;D1 1 ;D2 3 ;D3 12 ;D4 80 ;D5 342 ;D6 2343
8/2k1p3/3pP3/3P2K1/8/8/8/8 w - - 0 1 ;D1 7 ;D2 35 ;D3 210 ;D4 1091 ;D5 7028 ;D6 34834
8/8/8/8/8/K7/P7/k7 b - - 0 1 ;D1 1 ;D2 3 ;D3 12 ;D4 80 ;D5 342 ;D6 2343
8/8/8/8/8/7K/7P/7k b - - 0 1 ;D1 1 ;D2 3 ;D3 12 ;D4 80 ;D5 342 ;D6 2343
K7/p7/k7/8/8/8/8/8 b - - 0 1 ;D1 3 ;D2 7 ;D3 43 ;D4 199 ;D5 1347 ;D6 6249
7K/7p/7k/8/8/8/8/8 b - - 0 1 ;D1 3 ;D2 7 ;D3 43 ;D4 199 ;D5 1347 ;D6 6249
8/2k1p3/3pP3/3P2K1/8/8/8/8 b - - 0 1 ;D1 5 ;D2 35 ;D3 182 ;D4 1091 ;D5 5408 ;D6 34822
8/8/8/8/8/4k3/4P3/4K3 w - - 0 1 ;D1 2 ;D2 8 ;D3 44 ;D4 282 ;D5 1814 ;D6 11848
4k3/4p3/4K3/8/8/8/8/8 b - - 0 1 ;D1 2 ;D2 8 ;D3 44 ;D4 282 ;D5 1814 ;D6 11848
8/8/7k/7p/7P/7K/8/8 w - - 0 1 ;D1 3 ;D2 9 ;D3 57 ;D4 360 ;D5 1969 ;D6 10724
8/8/k7/p7/P7/K7/8/8 w - - 0 1 ;D1 3 ;D2 9 ;D3 57 ;D4 360 ;D5 1969 ;D6 10724
8/8/3k4/3p4/3P4/3K4/8/8 w - - 0 1 ;D1 5 ;D2 25 ;D3 180 ;D4 1294 ;D5 8296 ;D6 53138
8/3k4/3p4/8/3P4/3K4/8/8 w - - 0 1 ;D1 8 ;D2 61 ;D3 483 ;D4 3213 ;D5 23599 ;D6 157093
8/8/3k4/3p4/8/3P4/3K4/8 w - - 0 1 ;D1 8 ;D2 61 ;D3 411 ;D4 3213 ;D5 21637 ;D6 158065
k7/8/3p4/8/3P4/8/8/7K w - - 0 1 ;D1 4 ;D2 15 ;D3 90 ;D4 534 ;D5 3450 ;D6 20960
8/8/7k/7p/7P/7K/8/8 b - - 0 1 ;D1 3 ;D2 9 ;D3 57 ;D4 360 ;D5 1969 ;D6 10724
8/8/k7/p7/P7/K7/8/8 b - - 0 1 ;D1 3 ;D2 9 ;D3 57 ;D4 360 ;D5 1969 ;D6 10724
8/8/3k4/3p4/3P4/3K4/8/8 b - - 0 1 ;D1 5 ;D2 25 ;D3 180 ;D4 1294 ;D5 8296 ;D6 53138
8/3k4/3p4/8/3P4/3K4/8/8 b - - 0 1 ;D1 8 ;D2 61 ;D3 411 ;D4 3213 ;D5 21637 ;D6 158065
8/8/3k4/3p4/8/3P4/3K4/8 b - - 0 1 ;D1 8 ;D2 61 ;D3 483 ;D4 3213 ;D5 23599 ;D6 157093
k7/8/3p4/8/3P4/8/8/7K b - - 0 1 ;D1 4 ;D2 15 ;D3 89 ;D4 537 ;D5 3309 ;D6 21104
7k/3p4/8/8/3P4/8/8/K7 w - - 0 1 ;D1 4 ;D2 19 ;D3 117 ;D4 720 ;D5 4661 ;D6 32191
7k/8/8/3p4/8/8/3P4/K7 w - - 0 1 ;D1 5 ;D2 19 ;D3 116 ;D4 716 ;D5 4786 ;D6 30980
k7/8/8/7p/6P1/8/8/K7 w - - 0 1 ;D1 5 ;D2 22 ;D3 139 ;D4 877 ;D5 6112 ;D6 41874
k7/8/7p/8/8/6P1/8/K7 w - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4354 ;D6 29679
k7/8/8/6p1/7P/8/8/K7 w - - 0 1 ;D1 5 ;D2 22 ;D3 139 ;D4 877 ;D5 6112 ;D6 41874
k7/8/6p1/8/8/7P/8/K7 w - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4354 ;D6 29679
k7/8/8/3p4/4p3/8/8/7K w - - 0 1 ;D1 3 ;D2 15 ;D3 84 ;D4 573 ;D5 3013 ;D6 22886
k7/8/3p4/8/8/4P3/8/7K w - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4271 ;D6 28662
7k/3p4/8/8/3P4/8/8/K7 b - - 0 1 ;D1 5 ;D2 19 ;D3 117 ;D4 720 ;D5 5014 ;D6 32167
7k/8/8/3p4/8/8/3P4/K7 b - - 0 1 ;D1 4 ;D2 19 ;D3 117 ;D4 712 ;D5 4658 ;D6 30749
k7/8/8/7p/6P1/8/8/K7 b - - 0 1 ;D1 5 ;D2 22 ;D3 139 ;D4 877 ;D5 6112 ;D6 41874
k7/8/7p/8/8/6P1/8/K7 b - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4354 ;D6 29679
k7/8/8/6p1/7P/8/8/K7 b - - 0 1 ;D1 5 ;D2 22 ;D3 139 ;D4 877 ;D5 6112 ;D6 41874
k7/8/6p1/8/8/7P/8/K7 b - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4354 ;D6 29679
k7/8/8/3p4/4p3/8/8/7K b - - 0 1 ;D1 5 ;D2 15 ;D3 102 ;D4 569 ;D5 4337 ;D6 22579
k7/8/3p4/8/8/4P3/8/7K b - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4271 ;D6 28662
7k/8/8/p7/1P6/8/8/7K w - - 0 1 ;D1 5 ;D2 22 ;D3 139 ;D4 877 ;D5 6112 ;D6 41874
7k/8/p7/8/8/1P6/8/7K w - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4354 ;D6 29679
7k/8/8/1p6/P7/8/8/7K w - - 0 1 ;D1 5 ;D2 22 ;D3 139 ;D4 877 ;D5 6112 ;D6 41874
7k/8/1p6/8/8/P7/8/7K w - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4354 ;D6 29679
k7/7p/8/8/8/8/6P1/K7 w - - 0 1 ;D1 5 ;D2 25 ;D3 161 ;D4 1035 ;D5 7574 ;D6 55338
k7/6p1/8/8/8/8/7P/K7 w - - 0 1 ;D1 5 ;D2 25 ;D3 161 ;D4 1035 ;D5 7574 ;D6 55338
3k4/3pp3/8/8/8/8/3PP3/3K4 w - - 0 1 ;D1 7 ;D2 49 ;D3 378 ;D4 2902 ;D5 24122 ;D6 199002
7k/8/8/p7/1P6/8/8/7K b - - 0 1 ;D1 5 ;D2 22 ;D3 139 ;D4 877 ;D5 6112 ;D6 41874
7k/8/p7/8/8/1P6/8/7K b - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4354 ;D6 29679
7k/8/8/1p6/P7/8/8/7K b - - 0 1 ;D1 5 ;D2 22 ;D3 139 ;D4 877 ;D5 6112 ;D6 41874
7k/8/1p6/8/8/P7/8/7K b - - 0 1 ;D1 4 ;D2 16 ;D3 101 ;D4 637 ;D5 4354 ;D6 29679
k7/7p/8/8/8/8/6P1/K7 b - - 0 1 ;D1 5 ;D2 25 ;D3 161 ;D4 1035 ;D5 7574 ;D6 55338
k7/6p1/8/8/8/8/7P/K7 b - - 0 1 ;D1 5 ;D2 25 ;D3 161 ;D4 1035 ;D5 7574 ;D6 55338
3k4/3pp3/8/8/8/8/3PP3/3K4 b - - 0 1 ;D1 7 ;D2 49 ;D3 378 ;D4 2902 ;D5 24122 ;D6 199002
8/Pk6/8/8/8/8/6Kp/8 w - - 0 1 ;D1 11 ;D2 97 ;D3 887 ;D4 8048 ;D5 90606 ;D6 1030499
n1n5/1Pk5/8/8/8/8/5Kp1/5N1N w - - 0 1 ;D1 24 ;D2 421 ;D3 7421 ;D4 124608 ;D5 2193768 ;D6 37665329
8/PPPk4/8/8/8/8/4Kppp/8 w - - 0 1 ;D1 18 ;D2 270 ;D3 4699 ;D4 79355 ;D5 1533145 ;D6 28859283
n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1 ;D1 24 ;D2 496 ;D3 9483 ;D4 182838 ;D5 3605103 ;D6 71179139
8/Pk6/8/8/8/8/6Kp/8 b - - 0 1 ;D1 11 ;D2 97 ;D3 887 ;D4 8048 ;D5 90606 ;D6 1030499
n1n5/1Pk5/8/8/8/8/5Kp1/5N1N b - - 0 1 ;D1 24 ;D2 421 ;D3 7421 ;D4 124608 ;D5 2193768 ;D6 37665329
8/PPPk4/8/8/8/8/4Kppp/8 b - - 0 1 ;D1 18 ;D2 270 ;D3 4699 ;D4 79355 ;D5 1533145 ;D6 28859283
n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1 ;D1 24 ;D2 496 ;D3 9483 ;D4 182838 ;D5 3605103 ;D6 71179139
)";

// Splits the table into its lines, in order. The raw string starts with a line break right after
// its opening bracket, so the first line read is empty and has to be dropped; the break at the end
// yields no further line.
std::vector<std::string> SuiteLines() {
  std::vector<std::string> lines;
  std::istringstream in(SuiteText);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every depth of a line whose count stays within the budget of one position.
void CheckSuiteLine(const std::string& line) {
  // The largest count that is still run, applied to each depth by itself. For the start position
  // 20000000 admits depths 1 to 5 (4865609) and leaves out depth 6 (119060324); 2000000 stops at
  // depth 4 (197281).
  const int64_t budget = Sanitized ? 2000000 : 20000000;
  // The first semicolon parts the FEN from the counts. One must be present: with npos the
  // substr(semi) below would throw std::out_of_range. The FEN keeps the blank that stands before
  // the semicolon.
  const size_t semi = line.find(';');
  const std::string fen = line.substr(0, semi);
  TBoard b;
  Load(b, fen);
  std::istringstream in(line.substr(semi));
  std::string tag;
  int64_t nodes;
  int checked = 0;
  // Reads pairs split at white space, such as ";D4" and "197281", until the text runs out. The
  // prefix check catches a pair that has slipped out of step, and substr(2) turns ";D4" into "4"
  // for the depth.
  while (in >> tag >> nodes) {
    ASSERT_EQ(tag.substr(0, 2), ";D") << line;
    // Goes on instead of stopping, so the loop does not depend on the counts of a line rising with
    // depth.
    if (nodes > budget) continue;
    EXPECT_EQ(Count(b, std::stoi(tag.substr(2))), nodes) << fen << " " << tag;
    checked++;
  }
  // Keeps a line that parsed to little or nothing from passing unnoticed. The tightest case is the
  // second line of the table under the small budget: 48, 2039 and 97862 fit, 4085603 does not, so
  // exactly three depths are checked.
  EXPECT_GE(checked, 3) << fen;
}

// The number of tests the suite is split into, used both as the stride through the lines and as
// the end of the parameter range. The two uses must agree, or lines would be skipped or run twice.
constexpr int SuiteShards = 8;

class PerftSuite : public testing::TestWithParam<int> {};

TEST_P(PerftSuite, MatchesEveryPositionWithinBudget) {
  const std::vector<std::string> lines = SuiteLines();
  // Pins the table's size, so a line lost in an edit is noticed. It is fatal and comes first, so
  // nothing is counted on a table of the wrong length.
  ASSERT_EQ(lines.size(), 126u);
  for (size_t i = GetParam(); i < lines.size(); i += SuiteShards) CheckSuiteLine(lines[i]);
}

INSTANTIATE_TEST_SUITE_P(Shards, PerftSuite, testing::Range(0, SuiteShards));

// Perft's last ply takes CountLegalMoves for the legal list's length, so the two must agree
// in every position: in and out of check, with pins, promotions, castling and en passant.
struct TCountTally {
  // Positions and InCheck count boards, while EnPassant and Promotions count moves. The tests
  // require the last three to end above zero, so a run that met no check, en passant or promotion
  // fails instead of proving less than it seems to.
  int64_t Positions = 0, InCheck = 0, EnPassant = 0, Promotions = 0;
};

// Compares the quick count with n, the length of the list just generated for b, and then tallies
// what kind of position it was. It must run before a move of the list is made, since the tally
// looks at the squares of b. Callers have to ask HasFatalFailure, as the assertion ends just this
// function.
void ExpectCountMatchesList(const TBoard& b, TMoveList& list, int32_t n, TCountTally& tally) {
  ASSERT_EQ(CountLegalMoves(b), n) << testkit::BoardToFen(b);
  tally.Positions++;
  tally.InCheck += b.Checkers != 0;
  for (int32_t i = 0; i < n; i++) {
    const int32_t m = list[i].Move;
    if (MovePromotion(m)) tally.Promotions++;
    // En passant is the capture whose destination is empty, because the taken pawn stands beside
    // the capturer. With pawns on e5 and d5, e5 takes d6 and finds nothing on d6.
    if (MoveIsCapture(m) && b.Squares[MoveTo(m)] == 0) tally.EnPassant++;
  }
}

// Visits the tree below b in depth-first order and compares at each node, the leaves included, so
// depth 0 still checks one position. When it returns without a fatal failure, b has been taken
// back to the position it came with.
void CompareCountsOverTree(TBoard& b, int32_t depth, TCountTally& tally) {
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, b, list);
  ExpectCountMatchesList(b, list, n, tally);
  if (testing::Test::HasFatalFailure() || depth == 0) return;
  TCheckInfo info;
  // Check data and undo data are taken once, before the first move, and serve the whole loop,
  // because each UnmakeMove brings back this same position. Taken inside the loop after a MakeMove
  // they would describe the wrong board.
  FillCheckInfo(info, b);
  TUndo undo;
  SaveUndo(b, undo);
  for (int32_t i = 0; i < n; i++) {
    // GivesCheck is an argument, so it is worked out on the position before the move, which is the
    // one info was filled for.
    MakeMove(list[i].Move, b, undo, GivesCheck(list[i].Move, info, b));
    CompareCountsOverTree(b, depth - 1, tally);
    UnmakeMove(list[i].Move, b, undo);
    // Tested after the move has been taken back, so a failure deeper down ends the walk at once
    // instead of being repeated for the sibling moves.
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Pinned pawns that may only take their pinner (promoting or not), en passant that uncovers a
// king along the rank, that takes the checking pawn or that leaves a knight's check standing,
// a pinned piece that could take the checker, and a double check that pieces could half answer.
const char* const CountFixtures[] = {
    "2b4k/3P4/4K3/8/8/8/8/8 w - - 0 1",
    "7k/8/8/2b5/3P4/4K3/8/8 w - - 0 1",
    "4k3/8/8/q2pP2K/8/8/8/8 w - d6 0 1",
    "8/8/8/1k1pP1RK/8/8/8/8 w - d6 0 1",
    "4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1",
    "4k3/8/8/3pP3/8/5n2/8/4K3 w - d6 0 1",
    "4k3/8/8/8/1b2r3/8/3N4/4K3 w - - 0 1",
    "4r2k/8/8/8/Q7/3n4/2B5/4K3 w - - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
};

TEST(CountLegalMoves, EqualsTheLegalListOverSuiteTrees) {
  std::vector<std::string> fens = SuiteLines();
  // Cuts the counts off in place, leaving the FEN. The fixtures added next have no semicolon and
  // need no cutting.
  for (std::string& line : fens) line = line.substr(0, line.find(';'));
  fens.insert(fens.end(), std::begin(CountFixtures), std::end(CountFixtures));
  TCountTally tally;
  for (const std::string& fen : fens) {
    TBoard b;
    Load(b, fen);
    // Depth 3 compares four levels of nodes. From the start position that is 1 + 20 + 400 + 8902 =
    // 9323 boards, and with depth 2 it is 421.
    CompareCountsOverTree(b, Sanitized ? 2 : 3, tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.InCheck, 0);
  EXPECT_GT(tally.EnPassant, 0);
  EXPECT_GT(tally.Promotions, 0);
}

// Long random games reach what the short trees do not: late middlegames, many promoted pieces.
TEST(CountLegalMoves, EqualsTheLegalListOverRandomPlayouts) {
  const std::vector<std::string> lines = SuiteLines();
  // A fixed seed, and std::mt19937 has a sequence laid down by the standard, so a failing game
  // comes back on the next run. An extra draw anywhere in the loop changes all the games after it.
  std::mt19937 rng(4711);
  TCountTally tally;
  // Cheap even under the sanitizers; fewer games meet no en passant.
  for (int g = 0; g < 400; g++) {
    // 400 games over 126 lines start three times from each line and a fourth time from the first
    // 22. The generator runs on between games, so repeated starts need not play alike.
    const std::string& line = lines[g % lines.size()];
    TBoard b;
    Load(b, line.substr(0, line.find(';')));
    // Draw rules do not end a game here. It stops when the side to move has no legal move, or
    // after 300 plies.
    for (int ply = 0; ply < 300; ply++) {
      TMoveList list;
      const int32_t n = GenerateLegalMoves(0, b, list);
      ExpectCountMatchesList(b, list, n, tally);
      if (HasFatalFailure()) return;
      // Has to come before the random pick, which takes a remainder by n and would divide by zero.
      // The position without moves has already been compared by then.
      if (n == 0) break;
      // Captures and promotions first most of the time, so that games do not shuffle forever.
      int32_t pick = int32_t(rng() % n);
      // A draw is made before each list entry is looked at, and one time in four it ends the
      // search and leaves the random pick standing. A capture at the head of the list is thus
      // taken with chance 3/4, and a first capture in third place with 27/64.
      for (int32_t i = 0; i < n && rng() % 4 != 0; i++)
        if (MoveIsCapture(list[i].Move) || MovePromotion(list[i].Move)) {
          pick = i;
          break;
        }
      const int32_t m = list[pick].Move;
      TCheckInfo info;
      FillCheckInfo(info, b);
      TUndo undo;
      // The game just runs forward, so the undo record is needed for MakeMove alone and can be a
      // fresh one each ply.
      SaveUndo(b, undo);
      MakeMove(m, b, undo, GivesCheck(m, info, b));
    }
  }
  EXPECT_GT(tally.InCheck, 0);
  EXPECT_GT(tally.EnPassant, 0);
  EXPECT_GT(tally.Promotions, 0);
}

// Depths below 1 are treated as 1, so a caller gets the number of legal moves, 20 here, rather
// than 1 or 0. Depths 2 and 3 show that the same board still counts properly afterwards.
TEST(Perft, DepthZeroOrBelowCountsLikeDepthOne) {
  TBoard b;
  Load(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  for (int32_t depth : {1, 0, -1, -100}) EXPECT_EQ(Count(b, depth), 20) << depth;
  EXPECT_EQ(Count(b, 2), 400);
  EXPECT_EQ(Count(b, 3), 8902);
}

// The first position is checkmate and the second stalemate, so both reasons for having no move are
// covered. Depth 5 shows that a tree ending at its root gives 0 whatever depth was asked for.
TEST(Perft, PositionsWithoutMovesCountZero) {
  for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                          "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
    TBoard b;
    Load(b, fen);
    for (int32_t depth : {0, 1, 2, 5}) EXPECT_EQ(Count(b, depth), 0) << fen << " depth " << depth;
  }
}

TEST(Perft, LeavesCountersAndTheBoardAsFound) {
  TBoard b;
  Load(b, "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1");
  // Set after Load, which would wipe them. The odd values make a reset or an increment visible.
  // Count compares the whole board anyway; the separate checks below tell which field changed.
  b.Nodes = 987654321;
  b.TimeCheckCountdown = 4321;
  EXPECT_EQ(Count(b, 3), 9467);
  EXPECT_EQ(b.Nodes, 987654321);
  EXPECT_EQ(b.TimeCheckCountdown, 4321);
}

// The printed line: "Perft <depth> - <count> nodes. At <ms> msec.<rate> nodes per second".
void ExpectSummary(TBoard& b, int32_t depth, int64_t count) {
  // Flushed before the capture starts, so that text still waiting does not land in it, and again
  // before it ends, so that the summary does.
  FlushOutput();
  testing::internal::CaptureStdout();
  const int64_t n = Perft(true, b, depth, -123456789);
  FlushOutput();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(n, count);
  std::smatch m;
  // regex_match has to match the whole output, so a second line or stray text fails. The groups
  // are depth, count, milliseconds and rate, and the patterns for the last two refuse leading
  // zeros. The match holds iterators into out, which therefore must outlive it.
  ASSERT_TRUE(std::regex_match(out, m, std::regex("Perft (-?[0-9]+) - ([0-9]+) nodes\\. At (0|[1-9][0-9]*) "
                                                  "msec\\.(0|[1-9][0-9]*) nodes per second\n")))
      << out;
  EXPECT_EQ(std::stoi(m[1]), depth);
  EXPECT_EQ(std::stoll(m[2]), count);
  const int64_t ms = std::stoll(m[3]), rate = std::stoll(m[4]);
  // The rate is worked out in whole numbers, multiplying before dividing: 4865609 nodes in 250 ms
  // give 19462436. A time of 0 ms prints the count itself, which avoids a division by zero.
  EXPECT_EQ(rate, ms == 0 ? count : count * 1000 / ms) << out;
}

TEST(Perft, PrintsOneSummaryLine) {
  TBoard b;
  Load(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  // The summary shows the depth as it was asked for, 0, although the count of 20 is that of depth
  // 1.
  ExpectSummary(b, 0, 20);
  ExpectSummary(b, 4, 197281);
  // Long enough to take milliseconds, so that the rate is worked out from the time.
  if (!Sanitized) ExpectSummary(b, 5, 4865609);
}

}  // namespace
