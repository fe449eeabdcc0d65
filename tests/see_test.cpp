#include "board/see.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "tests/board_helpers.h"
#include "tests/playouts.h"

namespace {

int Sq(const std::string& name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// Coordinate text to a code, the capture flag taken from the board (an occupied destination,
// or a pawn changing file).
int32_t CodeOf(const TBoard& b, const std::string& text) {
  const int from = Sq(text.substr(0, 2)), to = Sq(text.substr(2, 2));
  const int promo = text.size() == 5 ? int(std::string(".pnbrq").find(text[4])) : 0;
  const bool capture = b.Squares[to] != 0 || (std::abs(b.Squares[from]) == 1 && (from - to) % 8 != 0);
  return testkit::Code(from, to, promo, capture);
}

struct TSeeCase {
  const char* Name;
  const char* Fen;
  const char* Move;
  int32_t Exchange;
  int32_t Sign;
};

const TSeeCase SeeCases[] = {
    {"PawnTakesQueenDefendedByRook", "3r3k/8/8/3q4/4P3/8/8/7K w - - 0 1", "e4d5", 800, 10000},
    {"KnightToSquareAPawnGuards", "7k/8/8/8/4p3/8/8/K5N1 w - - 0 1", "g1f3", -300, -300},
    {"KnightToUnattackedSquare", "7k/8/8/8/4p3/8/8/K5N1 w - - 0 1", "g1h3", 0, 0},
    // The mover's colour comes from its piece, not from the side to move.
    {"PieceOfTheSideNotToMove", "7k/8/8/8/4p3/8/8/K5N1 b - - 0 1", "g1f3", -300, -300},
    {"RookTakesPawnTheKingGuards", "8/8/4k3/3p4/8/8/3R4/K7 w - - 0 1", "d2d5", -400, -400},
    {"SecondRookKeepsTheKingOff", "8/8/4k3/3p4/8/8/3R4/K2R4 w - - 0 1", "d2d5", 100, 100},
    {"BlackRookTakesPawnTheKingGuards", "k7/3r4/8/8/3P4/4K3/8/8 b - - 0 1", "d7d4", -400, -400},
    {"EnPassantUnanswered", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 100, 100},
    {"EnPassantKnightRetakes", "4k3/1n6/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0, 0},
    {"Castling", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0, 10000},
    {"KingTakesRookAPawnGuards", "4k3/8/8/8/8/3p4/4r3/4K3 w - - 0 1", "e1e2", 500, 10000},
    {"QuietPromotionIntoRook", "7r/1P6/8/8/8/8/8/K6k w - - 0 1", "b7b8q", -100, -100},
    // A promoting capture is valued as a pawn move: the rook retakes a pawn.
    {"PromotionCaptureRetaken", "1n5r/P7/8/8/8/8/8/K6k w - - 0 1", "a7b8q", 200, 10000},
    {"KnightIntoDoubledRooks", "3r3k/3r4/8/3p4/8/2N5/8/3R3K w - - 0 1", "c3d5", -200, -200},
    {"KnightIntoOneRook", "7k/3r4/8/3p4/8/2N5/8/3R3K w - - 0 1", "c3d5", 100, 100},
    {"EqualTradeDefended", "7k/8/4p3/3b4/8/2N5/8/K7 w - - 0 1", "c3d5", 0, 10000},
    {"QueenTakesGuardedKnight", "7k/8/4p3/3n4/8/8/Q7/K7 w - - 0 1", "a2d5", -600, -600},
    // The bishop behind the queen joins once the queen has gone.
    {"BishopBehindQueenRetakes", "7k/8/4p3/3n4/8/1Q6/B7/K7 w - - 0 1", "b3d5", -500, -500},
};

class SeeWorkedValues : public testing::TestWithParam<TSeeCase> {};

TEST_P(SeeWorkedValues, MatchTheExchange) {
  const TSeeCase& c = GetParam();
  TBoard b{};
  ASSERT_TRUE(SetFen(c.Fen, b)) << c.Fen;
  const int32_t move = CodeOf(b, c.Move);
  EXPECT_EQ(StaticExchange(move, b), c.Exchange) << c.Fen << " " << c.Move;
  EXPECT_EQ(SeeSign(move, b), c.Sign) << c.Fen << " " << c.Move;
}

INSTANTIATE_TEST_SUITE_P(Cases, SeeWorkedValues, testing::ValuesIn(SeeCases),
                         [](const testing::TestParamInfo<TSeeCase>& c) { return std::string(c.param.Name); });

TEST(NextLeastAttacker, TakesTheCheapestAndUncoversItsLine) {
  // White attackers of d4: rook d1 behind rook d2, queen a1 behind bishop b2, knight f3.
  TBoard b{};
  ASSERT_TRUE(SetFen("7k/8/8/8/3p4/5N2/1B1R4/Q2R3K w - - 0 1", b));
  const int32_t to = Sq("d4");
  TBitboard occ = b.AllPieces;
  TBitboard attackers = AttackersTo(to, b, occ);
  const TBitboard white = b.ColorBB[0];
  EXPECT_EQ(attackers & white, SquareBB[Sq("f3")] | SquareBB[Sq("b2")] | SquareBB[Sq("d2")]);

  EXPECT_EQ(NextLeastAttacker(to, occ, attackers, attackers & white, b), 2);
  EXPECT_EQ(attackers & white, SquareBB[Sq("b2")] | SquareBB[Sq("d2")]);
  EXPECT_EQ(NextLeastAttacker(to, occ, attackers, attackers & white, b), 3);
  EXPECT_EQ(attackers & white, SquareBB[Sq("a1")] | SquareBB[Sq("d2")]);
  EXPECT_EQ(NextLeastAttacker(to, occ, attackers, attackers & white, b), 4);
  EXPECT_EQ(attackers & white, SquareBB[Sq("a1")] | SquareBB[Sq("d1")]);
  EXPECT_EQ(occ, b.AllPieces & ~(SquareBB[Sq("f3")] | SquareBB[Sq("b2")] | SquareBB[Sq("d2")]));

  // Only the king left: nothing changes.
  TBoard k{};
  ASSERT_TRUE(SetFen("7k/8/8/8/3p4/4K3/8/8 w - - 0 1", k));
  occ = k.AllPieces;
  attackers = AttackersTo(to, k, occ);
  const TBitboard before = attackers;
  EXPECT_EQ(NextLeastAttacker(to, occ, attackers, attackers & k.ColorBB[0], k), 6);
  EXPECT_EQ(occ, k.AllPieces);
  EXPECT_EQ(attackers, before);
}

// ---------------------------------------------------------------------------------------
// Against an exchange written as a search on a plain square array: each side takes with its
// least valuable attacker (lowest square among equals) or stops; attackers are found by
// walking rays over what is left, so x-rays come out by themselves. The king takes only when
// the other side then has no attacker, judged with the king still on its square.

int LeastAttacker(const testkit::TPos& p, int to, int side) {
  const TBitboard all = testkit::SlowAttackers(p, to);
  int best = -1;
  for (TBitboard bb = all; bb; bb &= bb - 1) {
    const int s = BitScanForward(bb);
    if ((p.Sq[s] > 0 ? 0 : 1) != side) continue;
    if (best < 0 || std::abs(p.Sq[s]) < std::abs(p.Sq[best])) best = s;
  }
  return best;
}

int BestRecapture(testkit::TPos p, int to, int side, int onTo) {
  const int s = LeastAttacker(p, to, side);
  if (s < 0) return 0;
  if (std::abs(p.Sq[s]) == 6) return LeastAttacker(p, to, side ^ 1) >= 0 ? 0 : onTo;
  const int value = SeeValue[std::abs(p.Sq[s])];
  p.Sq[to] = p.Sq[s];
  p.Sq[s] = 0;
  return std::max(0, onTo - BestRecapture(p, to, side ^ 1, value));
}

int ReferenceExchange(const TBoard& b, int32_t move) {
  testkit::TPos p = testkit::PosFromBoard(b);
  const int from = move & 63, to = (move >> 6) & 63;
  const int piece = p.Sq[from], side = piece > 0 ? 0 : 1;
  if (std::abs(piece) == 6 && std::abs(from - to) == 2) return 0;
  int gain = SeeValue[std::abs(p.Sq[to])];
  if (std::abs(piece) == 1 && (move & 32768) && p.Sq[to] == 0) {
    p.Sq[to + (side == 0 ? -8 : 8)] = 0;
    gain = SeeValue[1];
  }
  p.Sq[to] = piece;  // a promoting pawn is still worth a pawn
  p.Sq[from] = 0;
  return gain - BestRecapture(p, to, side ^ 1, SeeValue[std::abs(piece)]);
}

std::vector<TBoard> PlayoutPositions(int games, int plies) {
  return testkit::PlayoutPositions({"r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 1",
                                    "2r2rk1/1b1nqppp/p2bpn2/1p6/3P4/P1NBPN2/1BQ2PPP/2R2RK1 b - - 0 1"},
                                   20240611, games, plies);
}

TEST(StaticExchange, MatchesAnExchangeSearchOverPlayouts) {
#ifdef CORVANE_SANITIZED
  const std::vector<TBoard> positions = PlayoutPositions(1, 12);
#else
  const std::vector<TBoard> positions = PlayoutPositions(8, 30);
#endif
  int captures = 0;
  for (const TBoard& b : positions) {
    const std::string fen = testkit::BoardToFen(b);
    for (int32_t m : testkit::PseudoMoves(testkit::PosFromBoard(b))) {
      const int32_t see = StaticExchange(m, b);
      ASSERT_EQ(see, ReferenceExchange(b, m)) << fen << " " << MoveToText(m);
      // The shortcut stands only for exchanges that cannot lose.
      const int32_t sign = SeeSign(m, b);
      const int to = (m >> 6) & 63, from = m & 63;
      if (SeeValue[TypeOf[b.Squares[to]]] >= SeeValue[TypeOf[b.Squares[from]]]) {
        ASSERT_EQ(sign, 10000) << fen << " " << MoveToText(m);
        ASSERT_GE(see, 0) << fen << " " << MoveToText(m);
      } else {
        ASSERT_EQ(sign, see) << fen << " " << MoveToText(m);
      }
      captures += (m & 32768) != 0;
    }
  }
  EXPECT_GT(captures, 0);
}

}  // namespace
