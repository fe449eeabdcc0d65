#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "board/bitboard.h"
#include "board/fen.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "search/records.h"

namespace {

// Colour mirror of a FEN: ranks reversed, colours and side to move exchanged.
std::string MirrorFen(const std::string& fen) {
  const size_t space = fen.find(' ');
  std::string ranks[8];
  int r = 0;
  for (char c : fen.substr(0, space)) {
    if (c == '/')
      r++;
    else
      ranks[r] += char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  }
  std::string out;
  for (int i = 7; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  return out + (fen[space + 1] == 'w' ? " b" : " w") + " - - 0 1";
}

// FEN of pieces given as (letter, square).
std::string MakeFen(const std::vector<std::pair<char, int>>& pieces, char side) {
  char grid[64];
  for (char& c : grid) c = 0;
  for (const auto& [piece, sq] : pieces) grid[sq] = piece;
  std::string out;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const char c = grid[8 * rank + file];
      if (c == 0) {
        empty++;
        continue;
      }
      if (empty) out += char('0' + empty);
      empty = 0;
      out += c;
    }
    if (empty) out += char('0' + empty);
    if (rank) out += '/';
  }
  return out + ' ' + side + " - - 0 1";
}

TBoard Board(const std::string& fen) {
  TBoard b{};
  EXPECT_TRUE(SetFen(fen, b)) << fen;
  return b;
}

struct Scales {
  int32_t white, black;
};

template <typename Rule>
Scales Apply(Rule rule, const std::string& fen, Scales start = {64, 64}) {
  const TBoard b = Board(fen);
  rule(start.white, start.black, b);
  return start;
}

// The one-sided rules wrapped to the two-scale form.
void KPsK(int32_t& w, int32_t& b, const TBoard& board) {
  ScaleKPsKWhite(w, board);
  ScaleKPsKBlack(b, board);
}
// The others to the twin that the material table would choose.
void KBPsK(int32_t& w, int32_t& b, const TBoard& board) {
  if (board.PieceBB[1] & board.ColorBB[0])
    ScaleKBPsKWhite(w, board);
  else
    ScaleKBPsKBlack(b, board);
}
void KRPKB(int32_t& w, int32_t& b, const TBoard& board) {
  if (board.PieceBB[4] & board.ColorBB[0])
    ScaleKRPKBWhite(w, b, board);
  else
    ScaleKRPKBBlack(w, b, board);
}
void KRPPKRP(int32_t& w, int32_t& b, const TBoard& board) {
  if (BitCount(board.PieceBB[1] & board.ColorBB[0]) == 2)
    ScaleKRPPKRPWhite(w, b, board);
  else
    ScaleKRPPKRPBlack(w, b, board);
}

struct ScaleCase {
  const char* fen;
  Scales start, expected;
};

// Each case and its colour mirror (with the starting scales exchanged) must agree.
template <typename Rule>
void CheckScaleCases(Rule rule, const std::vector<ScaleCase>& cases) {
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.fen);
    const Scales s = Apply(rule, c.fen, c.start);
    EXPECT_EQ(s.white, c.expected.white);
    EXPECT_EQ(s.black, c.expected.black);
    const Scales m = Apply(rule, MirrorFen(c.fen), {c.start.black, c.start.white});
    EXPECT_EQ(m.white, c.expected.black);
    EXPECT_EQ(m.black, c.expected.white);
  }
}

TEST(EndgameTables, EdgesCornersAndCloseness) {
  EXPECT_EQ(PushToEdges[56], 100);  // a8
  EXPECT_EQ(PushToEdges[27], 20);   // d4
  EXPECT_EQ(PushToEdges[49], 70);   // b7
  for (int s = 0; s < 64; s++) {
    EXPECT_EQ(PushToEdges[s], PushToEdges[s ^ 56]);
    EXPECT_EQ(PushToEdges[s], PushToEdges[s ^ 7]);
    // Mirroring the board exchanges the colour of the corners.
    EXPECT_EQ(PushToCorners[0][s], PushToCorners[1][s ^ 56]);
  }
  const int lightRank1[8] = {20, 30, 40, 50, 60, 70, 80, 100};
  const int darkRank1[8] = {100, 80, 70, 60, 50, 40, 30, 20};
  for (int f = 0; f < 8; f++) {
    EXPECT_EQ(PushToCorners[0][f], lightRank1[f]);
    EXPECT_EQ(PushToCorners[1][f], darkRank1[f]);
  }
  EXPECT_EQ(PushToCorners[0][56], 100);  // a8
  EXPECT_EQ(PushToCorners[1][63], 100);  // h8
  EXPECT_EQ(PushClose[2], 50);
  EXPECT_EQ(PushClose[7], 5);
  EXPECT_EQ(KrppkrpScale[5], 32);
}

TEST(EvalKPK, WorkedPassesAndDraws) {
  struct Case {
    const char* fen;
    int expected;
  };
  const Case cases[] = {
      {"3k4/8/3K4/3P4/8/8/8/8 w - - 0 1", 475},   // pass 5, pawn side to move
      {"3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", -520},  // pass 4, lone king to move
      {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 475},   // the same on the e-file
      {"1k6/8/1PK5/8/8/8/8/8 w - - 0 1", 485},    // pass 3
      {"k7/8/8/8/8/8/P7/1K6 w - - 0 1", 0},       // rook pawn, king in the corner
      {"8/8/3k4/8/3PK3/8/8/8 b - - 0 1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvalKPK(Board(c.fen)), c.expected) << c.fen;
    EXPECT_EQ(EvalKPK(Board(MirrorFen(c.fen))), c.expected) << c.fen;
  }
}

// Every placement agrees with its colour mirror and its file mirror.
TEST(EvalKPK, MirrorAndFileSymmetry) {
  int checked = 0, wins = 0;
  for (int pawn = 8; pawn < 56; pawn++)
    for (int wk = 0; wk < 64; wk++)
      for (int bk = wk % 5; bk < 64; bk += 5) {
        if (wk == bk || wk == pawn || bk == pawn || Distance[wk][bk] <= 1) continue;
        for (char side : {'w', 'b'}) {
          // The side not to move may not stand in check.
          if (side == 'w' && (PawnAttacks[0][pawn] & SquareBB[bk])) continue;
          const std::string fen = MakeFen({{'K', wk}, {'k', bk}, {'P', pawn}}, side);
          const std::string flipped = MakeFen({{'K', wk ^ 7}, {'k', bk ^ 7}, {'P', pawn ^ 7}}, side);
          TBoard b{}, m{}, f{};
          ASSERT_TRUE(SetFen(fen, b)) << fen;
          ASSERT_TRUE(SetFen(MirrorFen(fen), m)) << fen;
          ASSERT_TRUE(SetFen(flipped, f)) << fen;
          const int32_t v = EvalKPK(b);
          ASSERT_EQ(EvalKPK(m), v) << fen;
          ASSERT_EQ(EvalKPK(f), v) << fen;
          checked++;
          wins += v != 0;
        }
      }
  EXPECT_GT(checked, 50000);
  EXPECT_GT(wins, checked / 3);
}

TEST(EvalMatingNets, EdgeAndCornerBonuses) {
  // Rook: a8 gives 100, the kings seven apart 5.
  EXPECT_EQ(EvalKXK(560, Board("k7/8/8/8/8/8/7R/4K3 w - - 0 1")), 665);
  EXPECT_EQ(EvalKXK(560, Board("k7/8/8/8/8/8/7R/4K3 b - - 0 1")), -665);
  EXPECT_EQ(EvalKXK(-560, Board(MirrorFen("k7/8/8/8/8/8/7R/4K3 b - - 0 1"))), -665);
  // Knight and bishop: the corners of the bishop's colour are worth 100, the others 20.
  EXPECT_EQ(EvalKBNK(0, Board("8/8/8/8/8/2K5/8/k1B1N3 w - - 0 1")), 150);  // dark, a1
  EXPECT_EQ(EvalKBNK(0, Board("8/8/8/8/8/2K5/8/k2BN3 w - - 0 1")), 70);   // light, a1
  EXPECT_EQ(EvalKBNK(0, Board("k7/8/2K5/8/8/8/8/2B1N3 w - - 0 1")), 70);  // dark, a8
  EXPECT_EQ(EvalKBNK(0, Board("7k/8/5K2/8/8/8/8/2B1N3 w - - 0 1")), 150); // dark, h8
  EXPECT_EQ(EvalKBNK(0, Board("7k/8/5K2/8/8/8/8/2B1N3 b - - 0 1")), -150);
  // Queen against rook: the rook side's king is the one pushed.
  EXPECT_EQ(EvalKQKR(410, Board("r7/8/8/3Q4/8/8/8/k3K3 w - - 0 1")), 410 + 100 + 30);
  EXPECT_EQ(EvalKNNK(), 0);
}

TEST(EvalKRKP, EachRule) {
  struct Case {
    const char* fen;
    int expected;
  };
  const Case cases[] = {
      // 1: the rook side's king stands in front of the pawn.
      {"7R/8/8/k7/4p3/8/4K3/8 w - - 0 1", 508},
      {"7R/8/8/k7/4p3/8/4K3/8 b - - 0 1", -508},
      // 2: the pawn's king and the rook are both far away.
      {"7k/8/8/p7/8/8/8/1R4K1 w - - 0 1", 504},
      // 3: the pawn's king supports it from its side, the other king is behind.
      {"7R/8/6K1/8/8/2p5/3k4/8 w - - 0 1", 20},
      {"7R/8/6K1/8/8/2p5/3k4/8 b - - 0 1", -16},
      // 4: a race of the kings to the square in front of the pawn.
      {"7R/8/8/8/4K3/2p5/3k4/8 w - - 0 1", 84},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvalKRKP(Board(c.fen)), c.expected) << c.fen;
    EXPECT_EQ(EvalKRKP(Board(MirrorFen(c.fen))), c.expected) << c.fen;
  }
}

TEST(EvalKQKP, SeventhRankRookAndBishopPawns) {
  struct Case {
    const char* fen;
    int expected;
  };
  const Case cases[] = {
      {"7K/8/8/8/6Q1/8/2p5/1k6 w - - 0 1", 5},     // c-pawn, king beside: closeness only
      {"7K/8/8/8/6Q1/8/2p5/1k6 b - - 0 1", -5},
      {"7K/8/8/8/6Q1/8/3p4/2k5 w - - 0 1", 875},   // d-pawn wins
      {"7K/8/8/8/6Q1/2p5/8/1k6 w - - 0 1", 875},   // not yet on the seventh
      {"7K/8/8/8/6Q1/8/p7/2k5 b - - 0 1", -875},   // king not beside the pawn
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvalKQKP(Board(c.fen)), c.expected) << c.fen;
    EXPECT_EQ(EvalKQKP(Board(MirrorFen(c.fen))), c.expected) << c.fen;
  }
}

TEST(ScaleRules, RookPawnsOnly) {
  CheckScaleCases(KPsK, {
                            {"8/k7/8/P7/P7/8/8/7K w - - 0 1", {80, 0}, {0, 0}},
                            {"8/8/1k6/P7/P7/8/8/7K b - - 0 1", {80, 0}, {0, 0}},  // beside a6
                            {"8/8/8/P7/P1k5/8/8/7K w - - 0 1", {80, 0}, {80, 0}},  // not above
                            {"8/8/8/Pk6/8/8/8/7K w - - 0 1", {48, 0}, {48, 0}},    // level, not above
                            {"7k/8/8/7P/8/8/8/K7 w - - 0 1", {48, 0}, {0, 0}},     // h8
                            {"k7/8/8/P7/1P6/8/8/7K w - - 0 1", {80, 0}, {80, 0}},  // two files
                            {"3k4/8/8/8/P7/8/8/7K w - - 0 1", {48, 0}, {48, 0}},
                            {"8/8/8/k7/P7/8/8/7K w - - 0 1", {48, 0}, {0, 0}},  // in front
                        });
}

TEST(ScaleRules, BishopAndPawns) {
  CheckScaleCases(KBPsK, {
                             // Wrong bishop for the a-pawn, king near a8.
                             {"8/1k6/8/P7/8/8/8/2B1K3 w - - 0 1", {48, 0}, {0, 0}},
                             {"8/1k6/8/P7/8/8/8/3BK3 w - - 0 1", {48, 0}, {48, 0}},
                             {"6k1/8/8/7P/8/8/8/3BK3 w - - 0 1", {48, 0}, {0, 0}},
                             {"6k1/8/8/7P/8/8/8/2B1K3 w - - 0 1", {48, 0}, {48, 0}},
                             // Any bishop on a dark square counts, also the defender's.
                             {"8/1k6/8/P7/8/8/8/2b1KB2 w - - 0 1", {48, 0}, {0, 0}},
                             // Against a knight: the king blockades the pawn.
                             {"8/8/4k3/8/4P3/8/8/2B1K1n1 w - - 0 1", {48, 0}, {0, 0}},
                             {"8/4k3/8/8/4P3/8/8/2B1K1n1 w - - 0 1", {48, 0}, {48, 0}},
                             {"8/4k3/8/8/4P3/8/8/3BK1n1 w - - 0 1", {48, 0}, {0, 0}},
                             {"8/8/8/8/4P3/4k3/8/3BK1n1 w - - 0 1", {48, 0}, {48, 0}},
                         });
}

TEST(ScaleRules, QueenAgainstRookFortress) {
  CheckScaleCases(ScaleKQKRPs, {
                                   {"6k1/6p1/5r2/8/8/8/8/Q3K3 w - - 0 1", {64, 64}, {0, 64}},
                                   {"6k1/6p1/5r2/2K5/8/8/8/Q7 w - - 0 1", {64, 64}, {0, 64}},
                                   {"6k1/2K3p1/5r2/8/8/8/8/Q7 w - - 0 1", {64, 64}, {64, 64}},
                                   {"6k1/7p/5r2/8/8/8/8/Q3K3 w - - 0 1", {64, 64}, {64, 64}},
                                   {"6k1/6p1/8/5r2/8/8/8/Q3K3 w - - 0 1", {64, 64}, {64, 64}},
                               });
}

TEST(ScaleRules, RookPawnAgainstBishop) {
  CheckScaleCases(KRPKB, {
                             {"3k4/4b3/8/P7/8/8/8/4K2R w - - 0 1", {64, 0}, {48, 0}},
                             {"8/1k2b3/8/P7/8/8/8/4K2R w - - 0 1", {64, 0}, {24, 0}},
                             {"1k6/4b3/K7/P7/8/8/8/7R w - - 0 1", {64, 0}, {24, 0}},  // a6 counts at a8 only
                             {"k7/4b3/K7/P7/8/8/8/7R w - - 0 1", {64, 0}, {48, 0}},
                             {"k7/4b3/8/P7/8/8/8/4K2R w - - 0 1", {64, 0}, {24, 0}},
                             {"3k4/3b4/8/P7/8/8/8/4K2R w - - 0 1", {64, 0}, {64, 0}},  // light bishop
                             {"1k6/8/P7/8/3b4/8/8/4K2R w - - 0 1", {64, 0}, {12, 0}},
                             {"1k6/8/Pb6/8/8/8/8/4K2R w - - 0 1", {64, 0}, {64, 0}},   // bishop too close
                             {"6k1/3b4/8/7P/8/8/8/R3K3 w - - 0 1", {64, 0}, {24, 0}},
                             {"6k1/8/7P/8/4b3/8/8/R3K3 w - - 0 1", {64, 0}, {12, 0}},
                         });
}

TEST(ScaleRules, RookAndTwoPawnsAgainstRookAndPawn) {
  CheckScaleCases(KRPPKRP, {
                               {"8/6k1/6p1/6P1/5P2/8/r7/R3K3 w - - 0 1", {64, 48}, {32, 48}},
                               {"8/8/6p1/6P1/5Pk1/8/r7/R3K3 w - - 0 1", {64, 48}, {64, 48}},
                               {"8/6k1/6p1/6P1/P7/8/r7/R3K3 w - - 0 1", {64, 48}, {64, 48}},  // a-pawn passed
                               {"8/4k3/8/4p3/3PP3/8/r7/R3K3 w - - 0 1", {64, 48}, {24, 48}},
                               {"8/2k5/8/4p3/3PP3/8/r7/R3K3 w - - 0 1", {64, 48}, {64, 48}},  // king too far
                           });
}

TEST(ScaleRules, OppositeAndSameColouredBishops) {
  CheckScaleCases(ScaleBishops, {
                                    // Opposite colours, bishops only.
                                    {"8/8/4k3/8/8/2b5/8/3B2K1 w - - 0 1", {64, 64}, {32, 32}},
                                    {"8/8/4k3/8/8/2b5/8/3B2K1 w - - 0 1", {12, 80}, {12, 32}},
                                    {"8/8/4k3/4P3/8/2b5/8/3B2K1 w - - 0 1", {64, 64}, {0, 12}},
                                    {"4k3/8/4P3/8/8/2b5/8/3B2K1 w - - 0 1", {64, 64}, {0, 12}},
                                    {"8/8/k3P3/8/3b4/8/7K/3B4 w - - 0 1", {64, 64}, {12, 12}},
                                    {"8/8/k3P3/8/8/b7/7K/3B4 w - - 0 1", {64, 64}, {0, 12}},
                                    {"8/8/k3P3/6b1/8/8/7K/3B4 w - - 0 1", {64, 64}, {12, 12}},  // near enough
                                    {"8/8/k3P3/8/8/8/1b5K/3B4 w - - 0 1", {64, 64}, {12, 12}},
                                    {"8/8/k3P3/2K5/8/b7/8/3B4 w - - 0 1", {64, 64}, {12, 12}},
                                    {"8/8/4k3/3pP3/8/2b5/8/3B2K1 w - - 0 1", {48, 48}, {32, 32}},
                                    // Other pieces on the board: three quarters.
                                    {"8/8/4k3/8/8/2b5/8/3BN1K1 w - - 0 1", {64, 12}, {48, 9}},
                                    // Same colours: only the blockade of a lone pawn.
                                    {"8/8/4k3/8/4P3/2b5/8/2B3K1 w - - 0 1", {48, 0}, {0, 0}},
                                    {"8/4k3/8/8/4P3/2b5/8/2B3K1 w - - 0 1", {48, 0}, {48, 0}},
                                    {"4k3/8/4P3/8/8/2b5/8/2B3K1 w - - 0 1", {48, 0}, {0, 0}},
                                    {"8/8/4k3/8/4P3/2b5/3N4/2B3K1 w - - 0 1", {64, 0}, {64, 0}},
                                });
}

// The whole chain (material entry, the dispatchers, the bishop rule) gives mirrored results.
class EndgameChain : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = Game.ThreadCount;
    Game.ThreadCount = 1;
    AllocMaterialTables(16);
  }
  void TearDown() override { Game.ThreadCount = saved_; }

  struct Outcome {
    int evalId, score, scaleWhite, scaleBlack;
  };
  Outcome RunChain(const std::string& fen) {
    const TBoard b = Board(fen);
    const TMatEntry e = SearchThreads[1].MaterialTable[ProbeMaterial(b, 1)];
    Outcome o{e.EvalId, 0, e.ScaleWhite, e.ScaleBlack};
    if (e.EvalId != 0) {
      o.score = EvaluateEndgame(e.EvalId, e.ValueEg, b);
      return o;
    }
    ScaleEndgame(e.ScaleId, o.scaleWhite, o.scaleBlack, b);
    if (BitCount(b.PieceBB[3] & b.ColorBB[0]) == 1 && BitCount(b.PieceBB[3] & b.ColorBB[1]) == 1)
      ScaleBishops(o.scaleWhite, o.scaleBlack, b);
    return o;
  }

  int32_t saved_ = 0;
};

TEST_F(EndgameChain, MirroredPositionsMirrorTheResult) {
  const char* fens[] = {
      "3k4/8/3K4/3P4/8/8/8/8 b - - 0 1",        "k7/8/8/8/8/8/7R/4K3 w - - 0 1",
      "8/8/8/8/8/2K5/8/k1B1N3 w - - 0 1",       "8/8/3k4/8/8/1N6/8/1N2K3 b - - 0 1",
      "r7/8/8/3Q4/8/8/8/k3K3 w - - 0 1",        "7R/8/6K1/8/8/2p5/3k4/8 b - - 0 1",
      "7K/8/8/8/6Q1/8/2p5/1k6 w - - 0 1",       "8/k7/8/P7/P7/8/8/7K w - - 0 1",
      "8/7p/k7/8/P7/8/8/6K1 w - - 0 1",         "8/1k6/8/P7/8/8/8/2B1K3 w - - 0 1",
      "8/4k3/8/8/4P3/8/8/3BK1n1 w - - 0 1",     "6k1/6p1/5r2/8/8/8/8/Q3K3 w - - 0 1",
      "k7/4b3/8/P7/8/8/8/4K2R w - - 0 1",       "1k6/8/P7/8/3b4/8/8/4K2R w - - 0 1",
      "8/6k1/6p1/6P1/5P2/8/r7/R3K3 w - - 0 1",  "8/8/k3P3/8/8/b7/7K/3B4 w - - 0 1",
      "8/8/4k3/8/8/2b5/8/3BN1K1 w - - 0 1",     "8/8/4k3/8/4P3/2b5/8/2B3K1 w - - 0 1",
      "8/8/4k3/3pP3/8/2b5/8/3B2K1 w - - 0 1",   "8/8/8/4k3/8/8/8/4K3 w - - 0 1",
      "8/8/3k4/8/8/8/8/1Q2K3 b - - 0 1",        "8/3k4/8/8/8/8/8/1NB1K3 b - - 0 1",
      "8/8/2k5/8/3r4/8/8/4K2Q b - - 0 1",       "7K/8/8/8/6Q1/8/3p4/2k5 w - - 0 1",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    const Outcome o = RunChain(fen), m = RunChain(MirrorFen(fen));
    EXPECT_EQ(m.evalId, o.evalId);
    EXPECT_EQ(m.score, o.score);
    EXPECT_EQ(m.scaleWhite, o.scaleBlack);
    EXPECT_EQ(m.scaleBlack, o.scaleWhite);
  }
}

// When both sides have one bishop and pawns the black rule overwrites the white one, so
// white's wrong-bishop draw is missed while its mirror is found.
TEST_F(EndgameChain, BothBishopRulesKeepOnlyBlacksCode) {
  const std::string fen = "8/1k5p/8/P7/8/8/8/2B1K1b1 w - - 0 1";
  const Outcome o = RunChain(fen), m = RunChain(MirrorFen(fen));
  EXPECT_EQ(o.scaleWhite, 48);
  EXPECT_EQ(m.scaleBlack, 0);
}

}  // namespace
