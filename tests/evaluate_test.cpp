// Worked values of the static evaluation: early returns, piece terms, king danger, threats,
// space, scaling and the final blend. Most cases are tiny positions whose terms can be
// counted by hand; the working set of the call is read back through EvaluateInto.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/fen.h"
#include "eval/evaluate.h"
#include "eval/tables.h"
#include "search/records.h"
#include "uci/program.h"

namespace {

class EvaluateTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Game.ThreadCount < 1) Game.ThreadCount = 1;
    ResizeHashTables(16);
  }

  TBoard& Set(const std::string& fen) {
    EXPECT_TRUE(SetFen(fen, board_)) << fen;
    return board_;
  }
  int32_t Full(const std::string& fen) { return Evaluate(Set(fen), 1, -InfiniteValue, InfiniteValue); }
  int32_t NullWindow(const std::string& fen) { return Evaluate(Set(fen), 1, 99, 100); }
  TEvalState Terms(const std::string& fen) {
    TEvalState st;
    result_ = EvaluateInto(Set(fen), 1, -InfiniteValue, InfiniteValue, st);
    return st;
  }

  TBoard board_{};
  int32_t result_ = 0;
};

constexpr const char* Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST_F(EvaluateTest, StartPositionScoresTheTempoOnly) {
  EXPECT_EQ(Full(Start), 8);
  EXPECT_EQ(NullWindow(Start), 8);
  const TEvalState st = Terms(Start);
  EXPECT_EQ(st.MgTotal, 0);
  EXPECT_EQ(st.EgTotal, 0);
  EXPECT_EQ(st.Phase, 32);
}

TEST_F(EvaluateTest, SpecialisedEndgameIsReturnedWithoutTempoOrScaling) {
  // Rook against a lone king: ValueEg 560, PushToEdges[a8] 100, PushClose[7] 5.
  EXPECT_EQ(Full("k7/8/8/8/8/8/7R/4K3 w - - 0 1"), 665);
  EXPECT_EQ(Full("k7/8/8/8/8/8/7R/4K3 b - - 0 1"), -665);
  // Two knights: exactly 0, not the tempo.
  EXPECT_EQ(Full("8/8/8/4k3/8/8/8/2NNK3 w - - 0 1"), 0);
  EXPECT_EQ(NullWindow("8/8/8/4k3/8/8/8/2NNK3 b - - 0 1"), 0);
}

TEST_F(EvaluateTest, LazyExitReturnsTheBaseAverageInNullWindowsOnly) {
  // Black's queen missing: material 960 / 970, the white queen's d1 entries 0 / -10.
  const std::string queenUp = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  EXPECT_EQ(NullWindow(queenUp), 960);
  EXPECT_EQ(NullWindow("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), -960);
  const int32_t full = Full(queenUp);
  EXPECT_NE(full, 960);
  EXPECT_EQ(Evaluate(Set(queenUp), 1, 98, 100), full) << "a window of two is not a null window";
  EXPECT_EQ(Evaluate(Set(queenUp), 1, -InfiniteValue, -InfiniteValue + 1), 960);

  // Black queen on b6, white's gone: mg -962, eg -965; the average truncates toward zero.
  EXPECT_EQ(NullWindow("rnb1kbnr/pppppppp/1q6/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1"), -963);

  // Black has no pawns, so its scale is 0: no lazy exit however large the lead.
  const std::string scaled = "4k3/8/8/8/8/8/PPPPPPPP/3QK3 w - - 0 1";
  EXPECT_EQ(NullWindow(scaled), Full(scaled));
  // Near equality the null window evaluates fully.
  EXPECT_EQ(NullWindow(Start), Full(Start));
}

// Evaluate may answer a position it met before from memory, but only where the answer cannot
// have changed: without pawns the shelter a king reads depends on what the cleared pawn table
// still holds (a king on a1 reads the zeros of the cleared slot until another pawnless position
// writes it), so the same position evaluates differently before and after.
TEST_F(EvaluateTest, RepeatedPositionsEvaluateAsAFreshEvaluationWould) {
  const char* const sequence[] = {
      "3q1r1k/8/8/8/8/8/8/K2Q1R2 w - - 0 1",  // white king on a1: the cleared slot's cached shelter
      "3q1r1k/8/8/8/8/8/8/1K1Q1R2 w - - 0 1",  // another king square: the slot is written
      "3q1r1k/8/8/8/8/8/8/K2Q1R2 w - - 0 1",  // the first position again: its shelter is computed
      "r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1",
      "r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1",
  };
  std::vector<int32_t> fresh, remembered;
  for (int pass = 0; pass < 2; pass++) {
    // Fresh tables for each pass, so that both meet the same table states in the same order.
    ResizeHashTables(16);
    for (const char* fen : sequence) {
      TEvalState st;
      if (pass == 0) fresh.push_back(EvaluateInto(Set(fen), 1, -InfiniteValue, InfiniteValue, st));
      else remembered.push_back(Full(fen));
    }
  }
  EXPECT_NE(fresh[0], fresh[2]) << "the case no longer shows the table-state dependence";
  EXPECT_EQ(remembered, fresh);
}

TEST_F(EvaluateTest, AttackSetsPinsAndMobility) {
  // Knight e2 pinned by the rook on e8: no attacks, mobility entry 0 (-30 / -30).
  TEvalState st = Terms("k3r3/8/8/8/8/8/4N3/4K3 w - - 0 1");
  EXPECT_EQ(st.PinnedPieces[0], SquareBB[12]);
  EXPECT_EQ(st.Attacks[0][2], 0u);
  EXPECT_EQ(st.MobilityMg[0], -30);
  EXPECT_EQ(st.MobilityEg[0], -30);
  // Not pinned: six squares (6 / 4).
  st = Terms("k2r4/8/8/8/8/8/4N3/4K3 w - - 0 1");
  EXPECT_EQ(st.PinnedPieces[0], 0u);
  EXPECT_EQ(st.MobilityMg[0], 6);
  EXPECT_EQ(st.MobilityEg[0], 4);

  // Bishop c3 pinned by the bishop on e5 keeps b2, a1, d4, e5; a1 is its king's square.
  st = Terms("k7/8/8/4b3/8/2B5/8/K7 w - - 0 1");
  EXPECT_EQ(st.Attacks[0][3], SquareBB[0] | SquareBB[9] | SquareBB[27] | SquareBB[36]);
  EXPECT_EQ(st.MobilityMg[0], 0);  // three squares

  // A bishop sees through its own queen; the queen sees through nothing (the pawn only
  // keeps the material away from the lone-king endgame).
  st = Terms("k7/8/8/8/3Q4/8/1B5P/K7 w - - 0 1");
  EXPECT_EQ(st.Attacks[0][3], SquareBB[0] | SquareBB[18] | SquareBB[27] | SquareBB[36] | SquareBB[45] |
                                  SquareBB[54] | SquareBB[63] | SquareBB[16] | SquareBB[2]);
  EXPECT_EQ(st.MobilityMg[0] - QueenMobility[0][BitCount(st.Attacks[0][5] & st.MobilityArea[0])], 25);
  EXPECT_TRUE(st.Attacks[0][5] & SquareBB[9]);
  EXPECT_FALSE(st.Attacks[0][5] & SquareBB[0]);

  // A queen does not count the squares the knight on c3 covers: 11 of 15 remain.
  st = Terms("6k1/8/8/8/8/2n5/8/Q6K w - - 0 1");
  EXPECT_EQ(st.MobilityMg[0], 20);
  EXPECT_EQ(st.MobilityEg[0], 41);
}

// White's midgame and endgame terms in positions where white's only other midgame term is
// half the shelter value of the black king (no queen, empty black king zone).
struct TermCase {
  const char* name;
  const char* fen;
  int32_t mg;
  int32_t eg;
};

const TermCase PieceTermCases[] = {
    {"knight outpost defended", "7k/8/8/3N4/2P5/8/8/7K w - - 0 1", 15, 25},
    {"knight outpost undefended", "7k/8/8/3N4/1P6/8/8/7K w - - 0 1", 4, 6},
    {"knight outpost covered by an enemy pawn", "7k/8/2p5/3N4/2P5/8/8/7K w - - 0 1", 0, 0},
    {"knight on the a-file", "7k/8/8/N7/1P6/8/8/7K w - - 0 1", 0, 0},
    {"knight behind a pawn", "7k/8/8/8/3p4/3N4/8/7K w - - 0 1", 5, 0},
    {"knight on the fifth before a pawn", "7k/8/3p4/3N4/8/8/8/7K w - - 0 1", 4, 6},
    // Outpost 6 / 8 less one own pawn on the bishop's (light) squares, 3 / 5.
    {"bishop outpost defended", "7k/8/8/3B4/2P5/8/8/7K w - - 0 1", 3, 3},
    {"rook on an open file", "7k/8/8/8/8/8/P7/3R3K w - - 0 1", 16, 8},
    {"rook on a half-open file", "7k/4p3/3p4/8/8/8/8/3R3K w - - 0 1", 8, 4},
    {"rook behind its own pawn", "7k/8/8/8/8/8/3P4/3R3K w - - 0 1", 0, 0},
    {"rook shut in by its king", "7k/8/8/8/8/8/6PP/5K1R w - - 0 1", -35, 0},
    {"rook shut in with three squares", "7k/8/8/8/7P/8/6P1/6KR w - - 0 1", -35, 0},
    {"rook beside a king that may castle", "7k/8/8/8/8/8/6PP/4K2R w K - 0 1", 0, 0},
    {"rook beside a king that may not castle", "7k/8/8/8/8/8/6PP/4K2R w - - 0 1", -35, 0},
    // Half-open 8 / 4 and two defended enemy pawns on its lines, 10 each in the endgame.
    {"rook on the fifth among enemy pawns", "7k/4p3/1p1p4/p2R4/8/8/8/7K w - - 0 1", 8, 24},
    // On the fourth rank the enemy pawns on its lines do not count.
    {"rook on the fourth among enemy pawns", "7k/4p3/3p4/1p6/p2R4/8/8/7K w - - 0 1", 8, 4},
    // Open 16 / 8 and the seventh rank 25 / 45.
    {"rook on the seventh", "6k1/R7/8/8/8/8/1P6/7K w - - 0 1", 41, 53},
    {"rook on the seventh, king off the eighth", "8/R7/6k1/8/8/8/1P6/7K w - - 0 1", 16, 8},
    // Threats: an undefended rook attacked by a knight (25 / 40) and hanging (15 / 10).
    {"knight attacks a hanging rook", "k7/8/8/3r4/8/4N3/8/K7 w - - 0 1", 40, 50},
    // A pawn check by a defended pawn: 65 / 65; by a pawn the king can take: 25 / 25.
    {"safe pawn check", "8/6k1/5P2/4P3/8/8/8/K7 b - - 0 1", 65, 65},
    {"unsafe pawn check", "8/6k1/5P2/8/8/8/P7/K7 b - - 0 1", 25, 25},
    // Knights on e5 (by the safe d4 pawn, 65) and h5 (by the unsafe g4 pawn, 25), both hanging.
    {"pawns attack two knights", "k7/8/8/4n2n/3P2P1/2P5/8/7K w - - 0 1", 120, 110},
    // A hanging pawn next to the king: 15 / 10 and 25 in the endgame for the king's attack;
    // two of them 40.
    {"king attacks a hanging pawn", "k7/8/8/8/8/7P/1p6/K7 w - - 0 1", 15, 35},
    {"king attacks two hanging pawns", "k7/8/8/8/8/8/pp6/K7 w - - 0 1", 30, 60},
    // A rook on an open file (16 / 8) against a queen that a pawn defends: 15 / 20; the
    // rook also stands in its king's zone, which the queen opens: 4.
    {"rook attacks a defended queen", "k7/p7/1q6/8/8/8/1R6/K7 w - - 0 1", 35, 28},
};

TEST_F(EvaluateTest, PieceTermsAndThreatsOfWhite) {
  for (const TermCase& c : PieceTermCases) {
    const TEvalState st = Terms(c.fen);
    EXPECT_EQ(st.KingZone[1], 0u) << c.name;
    EXPECT_EQ(st.ScoreMg[0] - st.Shelter[1] / 2, c.mg) << c.name;
    EXPECT_EQ(st.ScoreEg[0], c.eg) << c.name;
  }
}

TEST_F(EvaluateTest, KingZoneNeedsAQueensWorthOfEnemyPieces) {
  // Rook and bishop (825): no zone, no attackers counted, no defender bonus.
  TEvalState st = Terms("1k5r/1b6/8/8/8/8/5N2/6K1 w - - 0 1");
  EXPECT_EQ(st.KingZone[0], 0u);
  EXPECT_EQ(st.AttackerCount[1], 0);
  const int32_t withoutZone = st.ScoreMg[0];

  // Two rooks (1000): the king set and the rank above it; both rooks reach the zone, and
  // the knight on f2 earns its defender bonus.
  st = Terms("1k5r/8/8/8/8/8/r4N2/6K1 w - - 0 1");
  const TBitboard kingSet = KingAttacks[6] | SquareBB[6];
  EXPECT_EQ(st.KingZone[0], kingSet | (kingSet << 8));
  EXPECT_EQ(st.AttackerCount[1], 2);
  EXPECT_EQ(st.AttackUnits[1], 50);
  // The knight f2 is attacked by the a2 rook either way; only the zone bonus differs.
  EXPECT_EQ(st.ScoreMg[0], withoutZone + 2);
}

TEST_F(EvaluateTest, KingDanger) {
  // One queen reaching h7: units 45, KingDangerTable[1] x 45 div 8 = 5 on top of the bare
  // king's shelter value 120.
  TEvalState st = Terms("6k1/8/8/8/8/3Q4/P7/K7 w - - 0 1");
  EXPECT_EQ(st.Shelter[1], 120);
  EXPECT_EQ(st.AttackerCount[0], 1);
  EXPECT_EQ(st.AttackUnits[0], 45);
  EXPECT_EQ(st.ScoreMg[0], 125);

  // Queen and knight: 45 + 15 from the pieces, then shelter 15 div 4 = 3, undefended f7 and
  // h7 2 x 15, a supported queen contact on h7 25, a safe queen check on d8 20 (no flight
  // bonus: f8 is free). Danger 15 + 4 x 138 div 8 = 84.
  st = Terms("6k1/5ppp/8/6N1/8/3Q4/8/6K1 w - - 0 1");
  EXPECT_EQ(st.Shelter[1], 15);
  EXPECT_EQ(st.AttackerCount[0], 2);
  EXPECT_EQ(st.AttackUnits[0], 138);
  EXPECT_EQ(st.ScoreMg[0], 84);
  EXPECT_EQ(st.ScoreEg[0], 20);  // the knight threatens f7 and h7, 10 each

  // Queen and a knight that reaches only the zone's outer rank (count 2, no units): shelter
  // above 100 gives 25, undefended h7 15, safe checks by the queen on g6 20 and the knight
  // on e7 15. Danger 120 + 4 x (45 + 75) div 8 = 180, the knight's outpost 4 / 6.
  st = Terms("6k1/8/8/3N4/8/3Q4/P7/K7 w - - 0 1");
  EXPECT_EQ(st.Shelter[1], 120);
  EXPECT_EQ(st.AttackerCount[0], 2);
  EXPECT_EQ(st.AttackUnits[0], 120);
  EXPECT_EQ(st.ScoreMg[0], 184);
  EXPECT_EQ(st.ScoreEg[0], 6);

  // Shelter 50 gives 12; no flight square 25; undefended g8 15; the queen's check squares g8
  // and b8 are covered (nothing); a safe knight check on f7 15; the rook's check on f8 is
  // covered by the knight on d7 only, 5 / 5 instead. Danger 50 + 4 x (45 + 67) div 8 = 106;
  // the rest: open f-file 16 / 8, knight outpost 4 / 6, the knight's threat on d7 15 / 15
  // and the hanging d7 knight 15 / 10.
  st = Terms("7k/3n2pp/8/4N3/8/1Q6/8/K4R2 w - - 0 1");
  EXPECT_EQ(st.Shelter[1], 50);
  EXPECT_EQ(st.AttackerCount[0], 2);
  EXPECT_EQ(st.AttackUnits[0], 112);
  EXPECT_EQ(st.ScoreMg[0], 161);
  EXPECT_EQ(st.ScoreEg[0], 44);

  // Two rooks and no queen: no extra units, danger (15 + 4 x 50 div 8) div 2 = 20, plus the
  // open a-file 16 and the half-open h-file 8.
  st = Terms("6k1/R4ppp/8/8/8/8/8/6KR w - - 0 1");
  EXPECT_EQ(st.AttackerCount[0], 2);
  EXPECT_EQ(st.AttackUnits[0], 50);
  EXPECT_EQ(st.ScoreMg[0], 44);
}

TEST_F(EvaluateTest, AttackerCountsBeyondTheTableReadItsLastEntry) {
  // Fourteen pieces, a pawn and the king against a lone king: 16 attackers.
  const std::string fen = "QB1R1R1Q/8/Q6Q/4k1N1/Q6Q/3K1P2/2N4B/Q6Q b - - 0 1";
  const TEvalState st = Terms(fen);
  EXPECT_EQ(st.AttackerCount[0], 16);
  // Every other term of white's here is a bonus, so the danger of count 15 is a lower bound.
  EXPECT_GE(st.ScoreMg[0], st.Shelter[1] + KingDangerTable[15] * st.AttackUnits[0] / 8);
  EXPECT_LT(result_, -5000);
  EXPECT_GT(result_, -InfiniteValue);
}

TEST_F(EvaluateTest, SpaceCountsSafeCentralSquaresInTheMidgameOnly) {
  TEvalState st = Terms(Start);
  st.ScoreMg[0] = st.ScoreMg[1] = st.ScoreEg[0] = st.ScoreEg[1] = 0;
  SpaceScore(0, board_, st);
  SpaceScore(1, board_, st);
  // Eight safe squares, none behind a pawn; 16 pieces: 8 x 256 div 50.
  EXPECT_EQ(st.ScoreMg[0], 40);
  EXPECT_EQ(st.ScoreMg[1], 40);
  EXPECT_EQ(st.ScoreEg[0], 0);

  // After d4 and e4: eight safe squares, four of them behind the pawns: 12 x 256 div 50.
  st = Terms("rnbqkbnr/pppppppp/8/8/3PP3/8/PPP2PPP/RNBQKBNR b KQkq - 0 2");
  st.ScoreMg[0] = 0;
  SpaceScore(0, board_, st);
  EXPECT_EQ(st.ScoreMg[0], 61);

  // Pawns on the fifth: all twelve squares safe and behind them, capped at 16: 16 x 256 div 50.
  st = Terms("rnbqkbnr/pppppppp/8/2PPPP2/8/8/PP4PP/RNBQKBNR b KQkq - 0 1");
  st.ScoreMg[0] = 0;
  SpaceScore(0, board_, st);
  EXPECT_EQ(st.ScoreMg[0], 81);

  // A white knight on b1 raises the phase from 26 to 27 and touches none of black's terms:
  // black's space appears, eight safe squares and fourteen pieces, 8 x 196 div 50.
  const TEvalState phase26 = Terms("r1bqkb1r/pppppppp/8/8/8/8/PPPPPPPP/R2QK2R w KQkq - 0 1");
  const TEvalState phase27 = Terms("r1bqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RN1QK2R w KQkq - 0 1");
  EXPECT_EQ(phase26.Phase, 26);
  EXPECT_EQ(phase27.Phase, 27);
  EXPECT_EQ(phase27.ScoreMg[1] - phase26.ScoreMg[1], 31);
  EXPECT_EQ(phase27.ScoreEg[1], phase26.ScoreEg[1]);
}

TEST_F(EvaluateTest, BlendByPhase) {
  // Phase 32: the midgame total alone.
  TEvalState st = Terms("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(st.Phase, 32);
  EXPECT_EQ(result_, -st.MgTotal + 8);
  // Phase 0, white ahead with two pawns: scale 80 makes the endgame total 25 % larger.
  st = Terms("4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1");
  EXPECT_EQ(st.Phase, 0);
  EXPECT_EQ(st.ScaleWhite, 80);
  EXPECT_GT(st.EgTotal, 0);
  EXPECT_EQ(result_, 80 * st.EgTotal / 64 + 8);
}

TEST_F(EvaluateTest, ScaleZeroLeavesTheTempo) {
  for (const char* fen : {"8/8/8/4k3/8/8/8/2B1K3 w - - 0 1", "8/8/8/4k3/8/8/8/2B1K3 b - - 0 1",
                          "8/8/8/4k3/8/8/8/4K3 w - - 0 1", "8/8/8/4k3/8/8/8/4K3 b - - 0 1"}) {
    EXPECT_EQ(Full(fen), 8) << fen;
    EXPECT_EQ(NullWindow(fen), 8) << fen;
  }
}

struct ScaleCase {
  const char* name;
  const char* fen;
  int32_t phase;
  int32_t scaleWhite;
  int32_t scaleBlack;
};

const ScaleCase ScaleCases[] = {
    // Black's pawns all in front of the white king: 48 becomes 36, 64 becomes 52.
    {"rook and pawn each", "8/6k1/8/3p4/8/8/P2K4/r6R w - - 0 1", 6, 48, 36},
    {"knight and two pawns each", "k7/8/2p1p3/8/8/3K4/6PP/n6N w - - 0 1", 2, 64, 52},
    // Not with an endgame total of 300 or more, nor above phase 20.
    {"a rook ahead", "k7/8/2p1p3/8/8/3K4/6PP/n5RN w - - 0 1", 5, 64, 64},
    {"phase 21", "3qr3/3n2k1/ppp5/p1p5/6PP/8/1K1N4/3QRB2 w - - 0 1", 21, 64, 64},
    // 80 and 0 are left alone.
    {"pawn ending", "4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1", 0, 80, 0},
    // Opposite bishops with knights: 64 x 48 div 64.
    {"opposite bishops", "k7/pp6/3b1n2/8/8/2N5/4B1PP/7K w - - 0 1", 4, 48, 48},
    {"bishops of one colour", "k7/pp1b4/5n2/8/8/2N5/4B1PP/7K w - - 0 1", 4, 64, 64},
};

TEST_F(EvaluateTest, EndgameScaleRefinements) {
  for (const ScaleCase& c : ScaleCases) {
    const TEvalState st = Terms(c.fen);
    EXPECT_EQ(st.Phase, c.phase) << c.name;
    EXPECT_EQ(st.ScaleWhite, c.scaleWhite) << c.name;
    EXPECT_EQ(st.ScaleBlack, c.scaleBlack) << c.name;
  }
}

}  // namespace
