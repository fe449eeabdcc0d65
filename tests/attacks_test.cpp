#include "board/attacks.h"

#include <gtest/gtest.h>

#include "board/fen.h"
#include "tests/board_helpers.h"

namespace {

using testkit::TPos;

TBoard FromFen(const std::string& fen) {
  TBoard b{};
  EXPECT_TRUE(SetFen(fen, b)) << fen;
  return b;
}

int Sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

int32_t Move(const char* from, const char* to, int promo = 0, bool capture = false) {
  return testkit::Code(Sq(from), Sq(to), promo, capture);
}

TBitboard Pinned(const TBoard& b) {
  TCheckInfo info;
  FillCheckInfo(info, b);
  return info.Pinned;
}

bool Gives(const TBoard& b, int32_t move) {
  TCheckInfo info;
  FillCheckInfo(info, b);
  return GivesCheck(move, info, b);
}

// Whether the callers may hand the move over: in check only evasions (a king move off the
// checking lines, or with one checker a capture of it or a block), otherwise everything.
bool HandedOver(const TBoard& b, int32_t move) {
  const int from = move & 63, to = (move >> 6) & 63;
  const int k = b.KingSquare[b.SideToMove];
  if (from == k) {
    for (TBitboard c = b.Checkers; c; c &= c - 1) {
      const int s = BitScanForward(c);
      if (TypeOf[b.Squares[s]] >= 3 && TypeOf[b.Squares[s]] <= 5 && (Line[s][from] & SquareBB[to])) return false;
    }
    return true;
  }
  if (!b.Checkers) return true;
  if (b.Checkers & (b.Checkers - 1)) return false;
  const int checker = BitScanForward(b.Checkers);
  const bool enPassant = (move & 32768) && b.Squares[to] == 0;
  const int taken = enPassant ? to - PawnPush[b.SideToMove] : to;
  return taken == checker || (Between[k][checker] & SquareBB[to]);
}

struct TWalkStats {
  int64_t Nodes = 0;
  int64_t Moves = 0;
};

// Walks the tree of legal moves, checking at every inner node the attack sets and, against the
// position after the move, IsLegalMove for every pseudo-legal move the callers may pass and
// GivesCheck for every legal one.
int64_t CheckedPerft(const TPos& pos, int depth, TWalkStats& stats, bool fullAttackers) {
  TBoard b{};
  const std::string fen = testkit::PosToFen(pos);
  if (!SetFen(fen, b)) {
    ADD_FAILURE() << "rejected " << fen;
    return 0;
  }
  EXPECT_TRUE(BoardIsConsistent(b)) << fen;
  stats.Nodes++;
  const int us = pos.Side, them = us ^ 1;
  EXPECT_EQ(b.Checkers, testkit::SlowAttackers(pos, b.KingSquare[us]) & b.ColorBB[them]) << fen;
  if (fullAttackers)
    for (int s = 0; s < 64; s++) {
      EXPECT_EQ(AttackersTo(s, b, b.AllPieces), testkit::SlowAttackers(pos, s)) << fen << " " << s;
      if (::testing::Test::HasFailure()) return 0;
    }
  TCheckInfo info;
  FillCheckInfo(info, b);
  int64_t count = 0;
  for (int32_t move : testkit::PseudoMoves(pos)) {
    const TPos next = testkit::Apply(pos, move);
    const bool legal = !testkit::Attacked(next, testkit::KingOf(next, us), them);
    const bool check = testkit::Attacked(next, testkit::KingOf(next, them), us);
    stats.Moves++;
    if (HandedOver(b, move)) {
      EXPECT_EQ(IsLegalMove(move, b, info.Pinned), legal) << fen << " " << MoveToText(move);
    }
    if (::testing::Test::HasFailure()) return 0;
    if (!legal) continue;
    EXPECT_EQ(GivesCheck(move, info, b), check) << fen << " " << MoveToText(move);
    if (::testing::Test::HasFailure()) return 0;
    count += depth > 1 ? CheckedPerft(next, depth - 1, stats, false) : 1;
  }
  return count;
}

TEST(Attacks, PublishedTreesAgreeWithBruteForce) {
  const int maxDepth = 3;
  TWalkStats stats;
  for (const auto& c : testkit::PerftCases()) {
    TBoard b = FromFen(c.Fen);
    const TPos root = testkit::PosFromBoard(b);
    for (int d = 1; d <= maxDepth; d++) {
      if (c.Nodes[d - 1] < 0) break;
      ASSERT_EQ(CheckedPerft(root, d, stats, d == 1), c.Nodes[d - 1]) << c.Fen << " depth " << d;
    }
  }
  EXPECT_GT(stats.Moves, 100000);
}

TEST(Attacks, AttackersRespectTheOccupancyGiven) {
  // White rook a1, white queen a3 behind a white pawn a2; black rook a8.
  TBoard b = FromFen("r3k3/8/8/8/8/Q7/P7/R3K3 w - - 0 1");
  const TBitboard a4 = Sq("a4");
  EXPECT_EQ(AttackersTo(a4, b, b.AllPieces), SquareBB[Sq("a3")] | SquareBB[Sq("a8")]);
  // With the queen taken out of the occupancy the pawn still blocks the rook; without both
  // the rook behind them attacks through (x-ray).
  EXPECT_EQ(AttackersTo(a4, b, b.AllPieces & ~SquareBB[Sq("a3")]), SquareBB[Sq("a8")]);
  EXPECT_EQ(AttackersTo(a4, b, b.AllPieces & ~SquareBB[Sq("a3")] & ~SquareBB[Sq("a2")]),
            SquareBB[Sq("a1")] | SquareBB[Sq("a8")]);
  // Kings and pawns of both colours.
  TBoard k = FromFen("8/8/8/3pk3/2P1P3/3K4/8/8 w - - 0 1");
  EXPECT_EQ(AttackersTo(Sq("d5"), k, k.AllPieces),
            SquareBB[Sq("c4")] | SquareBB[Sq("e4")] | SquareBB[Sq("e5")]);
  EXPECT_EQ(AttackersTo(Sq("d4"), k, k.AllPieces),
            SquareBB[Sq("d3")] | SquareBB[Sq("e5")]);
  EXPECT_EQ(AttackersTo(Sq("e4"), k, k.AllPieces),
            SquareBB[Sq("d5")] | SquareBB[Sq("d3")] | SquareBB[Sq("e5")]);
}

TEST(Attacks, PinsAndDiscoveryCandidates) {
  // Knight e2 pinned by the rook e8, pawn d2 by the bishop a5; the rook on h1 pins nothing
  // through two pieces (f1, g1). Two blockers, or an enemy blocker, make no pin either.
  TBoard b = FromFen("4r1k1/8/8/b7/8/8/3PN3/4KBNr w - - 0 1");
  EXPECT_EQ(Pinned(b), SquareBB[Sq("e2")] | SquareBB[Sq("d2")]);
  TBoard two = FromFen("4r1k1/8/8/8/4p3/8/4N3/4K3 w - - 0 1");
  EXPECT_EQ(Pinned(two), 0u);
  TBoard enemy = FromFen("4r1k1/8/8/8/8/8/4n3/4K3 w - - 0 1");
  EXPECT_EQ(Pinned(enemy), 0u);
  // White rook a8 behind the white bishop c8 x-rays the black king on h8 only through d8..g8.
  TBoard disc = FromFen("R1B4k/8/8/8/8/8/8/4K3 w - - 0 1");
  TCheckInfo info;
  FillCheckInfo(info, disc);
  EXPECT_EQ(info.DiscoveredCandidates, SquareBB[Sq("c8")]);
  EXPECT_EQ(info.Pinned, 0u);
  EXPECT_EQ(info.EnemyKingSquare, Sq("h8"));
  EXPECT_EQ(info.CheckSquares[6], 0u);
  EXPECT_EQ(info.CheckSquares[2], KnightAttacks[Sq("h8")]);
  EXPECT_EQ(info.CheckSquares[1], SquareBB[Sq("g7")]);
  EXPECT_EQ(SliderBlockers(1, 1, disc), 0u);
  EXPECT_EQ(SliderBlockers(0, 1, disc), SquareBB[Sq("c8")]);
}

TEST(Attacks, EnPassantAlongARankIsIllegal) {
  TBoard b = FromFen("8/8/8/KPp4r/8/8/8/7k w - c6 0 1");
  ASSERT_EQ(b.EpSquare, Sq("c6"));
  EXPECT_EQ(Pinned(b), 0u);
  EXPECT_FALSE(IsLegalMove(Move("b5", "c6", 0, true), b, Pinned(b)));
  EXPECT_TRUE(IsLegalMove(Move("b5", "b6"), b, Pinned(b)));
  // With the rook gone the same capture is fine.
  TBoard open = FromFen("8/8/8/KPp5/8/8/8/7k w - c6 0 1");
  EXPECT_TRUE(IsLegalMove(Move("b5", "c6", 0, true), open, Pinned(open)));
}

TEST(Attacks, GivesCheckSpecialMoves) {
  struct Case {
    const char* Fen;
    int32_t Move;
    bool Check;
  };
  const Case cases[] = {
      // Castling: the rook arriving on f1 checks along the f-file unless something blocks.
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", Move("e1", "g1"), true},
      {"5k2/8/8/5p2/8/8/8/4K2R w K - 0 1", Move("e1", "g1"), false},
      {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", Move("e1", "c1"), true},
      {"r3k3/8/8/8/8/8/8/3K4 b q - 0 1", Move("e8", "c8"), true},
      // The king leaves the rank that the rook on d1 then sees along to h1.
      {"8/8/8/8/8/8/8/R3K2k w Q - 0 1", Move("e1", "c1"), true},
      {"k7/8/8/8/8/8/8/4K2R w K - 0 1", Move("e1", "g1"), false},
      // Promotions: from the square reached, with the pawn's own square left open.
      {"8/4P3/8/8/8/8/4k3/K7 w - - 0 1", Move("e7", "e8", 5), true},
      {"8/4P3/8/4p3/8/8/4k3/K7 w - - 0 1", Move("e7", "e8", 5), false},
      {"8/4P3/5k2/8/8/8/8/K7 w - - 0 1", Move("e7", "e8", 2), true},
      {"8/4P3/4k3/8/8/8/8/K7 w - - 0 1", Move("e7", "e8", 2), false},
      {"3r4/4P3/8/8/8/8/8/K2k4 w - - 0 1", Move("e7", "d8", 4, true), true},
      {"5b2/4P3/8/8/8/1k6/8/K7 w - - 0 1", Move("e7", "f8", 3, true), false},
      // En passant that opens a line to the enemy king through both pawns' squares.
      {"8/8/8/1k1pP2R/8/8/8/4K3 w - d6 0 1", Move("e5", "d6", 0, true), true},
      {"7k/8/8/3pP3/8/8/8/B3K3 w - d6 0 1", Move("e5", "d6", 0, true), true},
      {"6k1/8/8/3pP3/8/8/8/B3K3 w - d6 0 1", Move("e5", "d6", 0, true), false},
      {"6k1/8/8/3pP3/8/1B6/8/4K3 w - d6 0 1", Move("e5", "d6", 0, true), true},
      {"6k1/8/8/3Pp3/8/8/B7/4K3 w - e6 0 1", Move("d5", "e6", 0, true), false},
      // Direct and discovered checks of ordinary moves.
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", Move("a1", "a8"), true},
      {"4k3/8/8/8/8/8/4N3/4RK2 w - - 0 1", Move("e2", "c3"), true},
      {"4k3/4p3/8/8/4R3/8/8/4RK2 w - - 0 1", Move("e4", "e6"), false},
      {"4k3/8/8/8/4B3/8/8/4RK2 w - - 0 1", Move("e4", "b7"), true},
      {"4k3/4p3/8/8/4R3/8/8/4RK2 w - - 0 1", Move("e4", "a4"), false},
      {"4k3/4p3/8/8/4R3/8/8/4RK2 w - - 0 1", Move("e4", "e2"), false},
      // A pawn pushed away from the enemy king stays on the line of the rook behind it.
      {"4R2K/8/8/4P3/8/8/8/4k3 w - - 0 1", Move("e5", "e6"), false},
      {"7K/8/8/3k4/8/8/6P1/7B w - - 0 1", Move("g2", "g3"), true},
  };
  for (const Case& c : cases) {
    TBoard b = FromFen(c.Fen);
    EXPECT_EQ(Gives(b, c.Move), c.Check) << c.Fen << " " << MoveToText(c.Move);
  }
}

TEST(Attacks, ColorOfPiece) {
  EXPECT_EQ(ColorOfPiece(0), 1);
  for (int code = 1; code <= 6; code++) {
    EXPECT_EQ(ColorOfPiece(code), 0);
    EXPECT_EQ(ColorOfPiece(-code), 1);
  }
}

}  // namespace
