#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "board/fen.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "search/records.h"

namespace {

// Colour mirror of a FEN: ranks reversed, colours and side to move exchanged.
std::string MirrorFen(const std::string& fen) {
  const size_t space = fen.find(' ');
  const std::string placement = fen.substr(0, space);
  std::string ranks[8];
  int r = 0;
  for (char c : placement) {
    if (c == '/')
      r++;
    else
      ranks[r] += char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  }
  std::string out;
  for (int i = 7; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  const char side = fen[space + 1] == 'w' ? 'b' : 'w';
  return out + ' ' + side + " - - 0 1";
}

class MaterialTest : public testing::Test {
 protected:
  void SetUp() override {
    savedThreads_ = Game.ThreadCount;
    Game.ThreadCount = 1;
    AllocMaterialTables(16);
  }
  void TearDown() override {
    Game.ThreadCount = savedThreads_ >= 1 ? savedThreads_ : 1;
    AllocMaterialTables(16);
    Game.ThreadCount = savedThreads_;
  }

  TMatEntry Probe(const std::string& fen) {
    EXPECT_TRUE(SetFen(fen, board_)) << fen;
    return SearchThreads[1].MaterialTable[ProbeMaterial(board_, 1)];
  }

  TBoard board_{};
  int32_t savedThreads_ = 0;
};

struct EntryCase {
  const char* name;
  const char* fen;
  int mg, eg, scaleWhite, scaleBlack, evalId, scaleId, phase;
};

// Hand-worked entries, one per rule that sets a scale, an EvalId or a ScaleId.
const EntryCase EntryCases[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0, 64, 64, 0, 0, 32},
    {"bare kings", "8/8/8/4k3/8/8/8/4K3 w - - 0 1", 0, 0, 0, 0, 0, 5, 0},
    // 640 >= 500 but two knights come first: 640 - 50 + surplus 15 / 620 - 50 + 30.
    {"KNNK", "8/8/8/4k3/8/8/8/1NN1K3 w - - 0 1", 605, 600, 64, 0, 2, 0, 2},
    {"KBNK", "8/8/8/4k3/8/8/8/1NB1K3 w - - 0 1", 635, 635, 64, 0, 3, 0, 2},
    {"KRK", "8/8/8/4k3/8/8/8/R3K3 w - - 0 1", 550, 560, 64, 0, 1, 0, 3},
    {"KQK black", "8/8/8/4k3/8/8/8/q3K3 w - - 0 1", -960, -970, 0, 64, 1, 0, 6},
    {"KBK no id", "8/8/8/4k3/8/8/8/1B2K3 w - - 0 1", 325, 320, 0, 0, 0, 0, 1},
    {"KNK no id", "8/8/8/4k3/8/8/8/4K1n1 w - - 0 1", -295, -285, 0, 0, 0, 0, 1},
    {"KQKR", "8/8/8/4k3/8/8/Q7/4K2r w - - 0 1", 410, 410, 64, 12, 4, 0, 9},
    {"KPK", "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 80, 100, 48, 0, 9, 0, 0},
    {"KPPKP pawns only", "8/5p2/8/4k3/8/8/3PP3/4K3 w - - 0 1", 80, 100, 80, 48, 0, 5, 0},
    {"KPPK", "8/8/8/4k3/8/8/3PP3/4K3 w - - 0 1", 160, 200, 80, 0, 0, 5, 0},
    // 175 <= 325 with npmW >= 500: 4 against one minor, 12 against two.
    {"KRKB", "8/8/8/4k3/8/8/2b5/R3K3 w - - 0 1", 225, 240, 4, 0, 0, 0, 4},
    {"KRKNB", "8/8/8/4k3/8/8/2bn4/R3K3 w - - 0 1", -85, -75, 12, 12, 0, 0, 5},
    {"KRPKR", "8/8/8/4k3/8/4P3/2r5/R3K3 w - - 0 1", 70, 90, 48, 12, 0, 0, 6},
    {"KRKP", "8/8/8/4k3/8/4p3/8/R3K3 w - - 0 1", 470, 460, 64, 48, 10, 0, 3},
    {"KPKR", "8/8/8/4k3/8/4P3/8/r3K3 w - - 0 1", -470, -460, 48, 64, 10, 0, 3},
    {"KQKP", "8/8/8/4k3/8/4p3/Q7/4K3 w - - 0 1", 880, 870, 64, 48, 11, 0, 6},
    {"KPKQ", "8/8/8/4k3/8/4P3/8/q3K3 w - - 0 1", -880, -870, 48, 64, 11, 0, 6},
    {"KQKRPP", "8/8/8/4k3/3pp3/8/2r5/Q3K3 w - - 0 1", 270, 230, 64, 64, 0, 12, 9},
    {"KRPPKQ", "8/4k3/8/8/3PP3/8/2R5/q3K3 w - - 0 1", -270, -230, 64, 64, 0, 12, 9},
    {"KRPKB white", "8/8/8/4k3/8/P7/2b5/R3K3 w - - 0 1", 295, 330, 48, 0, 0, 13, 4},
    {"KBKRP black", "8/8/8/4k3/8/p7/2B5/r3K3 w - - 0 1", -295, -330, 0, 48, 0, 14, 4},
    {"KRPPKRP", "8/5p2/8/4k3/8/3PP3/2r5/R3K3 w - - 0 1", 70, 90, 64, 48, 0, 15, 6},
    {"KRPKRPP", "8/4pp2/8/4k3/8/3P4/2r5/R3K3 w - - 0 1", -70, -90, 48, 64, 0, 16, 6},
    {"KBPK white", "8/8/8/4k3/8/3P4/2B5/4K3 w - - 0 1", 405, 420, 48, 0, 0, 7, 1},
    {"KBPK black", "8/8/8/4k3/8/3p4/2b5/4K3 w - - 0 1", -405, -420, 0, 48, 0, 8, 1},
    // Both sides qualify and the black rule is tested last.
    {"KBPKBP", "8/8/8/4k3/8/3p4/2b2PB1/4K3 w - - 0 1", 0, 0, 48, 48, 0, 8, 2},
};

TEST_F(MaterialTest, EntriesOfWorkedConfigurations) {
  for (const EntryCase& c : EntryCases) {
    SCOPED_TRACE(c.name);
    const TMatEntry e = Probe(c.fen);
    EXPECT_EQ(e.Key, board_.MaterialKey);
    EXPECT_EQ(e.ValueMg, c.mg);
    EXPECT_EQ(e.ValueEg, c.eg);
    EXPECT_EQ(e.ScaleWhite, c.scaleWhite);
    EXPECT_EQ(e.ScaleBlack, c.scaleBlack);
    EXPECT_EQ(e.EvalId, c.evalId);
    EXPECT_EQ(e.ScaleId, c.scaleId);
    EXPECT_EQ(e.Phase, c.phase);
  }
}

// The colour mirror negates the balance and exchanges the scales; every id but the
// one-bishop pair (which favours black's code when both apply) stays.
TEST_F(MaterialTest, MirrorExchangesColours) {
  for (const EntryCase& c : EntryCases) {
    if (std::string(c.name) == "KBPKBP") continue;
    SCOPED_TRACE(c.name);
    const TMatEntry e = Probe(c.fen);
    const TMatEntry m = Probe(MirrorFen(c.fen));
    EXPECT_EQ(m.ValueMg, -e.ValueMg);
    EXPECT_EQ(m.ValueEg, -e.ValueEg);
    EXPECT_EQ(m.ScaleWhite, e.ScaleBlack);
    EXPECT_EQ(m.ScaleBlack, e.ScaleWhite);
    EXPECT_EQ(m.EvalId, e.EvalId);
    EXPECT_EQ(m.Phase, e.Phase);
    const int twin = e.ScaleId == 7 || e.ScaleId == 13 || e.ScaleId == 15 ? e.ScaleId + 1
                     : e.ScaleId == 8 || e.ScaleId == 14 || e.ScaleId == 16 ? e.ScaleId - 1
                                                                              : e.ScaleId;
    EXPECT_EQ(m.ScaleId, twin);
  }
}

TEST_F(MaterialTest, PhaseIsCappedAt32) {
  // White: eight promoted queens and the original one, full black army.
  EXPECT_EQ(Probe("rnbqkbnr/pppppppp/8/8/8/8/QQQQQQQQ/RNBQKBNR w - - 0 1").Phase, 32);
  EXPECT_EQ(Probe("4k3/8/8/8/8/8/8/RNBQKBNR w - - 0 1").Phase, 16);
}

TEST_F(MaterialTest, BalanceAdjustments) {
  struct Case {
    int wP, bP, wN, bN, wB, bB, wR, bR, wQ, bQ, mg, eg;
  };
  const Case cases[] = {
      // Pawn-count terms, bishop pair, redundant rooks and majors.
      {6, 4, 1, 2, 2, 0, 2, 1, 1, 0, 1951, 1997},
      // Bishop pair against no minor pieces, plus the minor surplus.
      {4, 5, 0, 0, 2, 0, 0, 1, 0, 0, 135, 125},
      // The extra pair bonus needs the other side without knights and bishops.
      {0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 365, 370},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t mg = 1, eg = 1;
    MaterialBalance(mg, eg, c.wP, c.bP, c.wN, c.bN, c.wB, c.bB, c.wR, c.bR, c.wQ, c.bQ);
    EXPECT_EQ(mg, c.mg);
    EXPECT_EQ(eg, c.eg);
    MaterialBalance(mg, eg, c.bP, c.wP, c.bN, c.wN, c.bB, c.wB, c.bR, c.wR, c.bQ, c.wQ);
    EXPECT_EQ(mg, -c.mg);
    EXPECT_EQ(eg, -c.eg);
  }
  // The probe computes the same numbers.
  const TMatEntry e = Probe("1n2k1n1/pppp4/8/8/8/8/PPPPPP2/RB1QKBR1 w - - 0 1");
  int32_t mg, eg;
  MaterialBalance(mg, eg, 6, 4, 0, 2, 2, 0, 2, 0, 1, 0);
  EXPECT_EQ(e.ValueMg, mg);
  EXPECT_EQ(e.ValueEg, eg);
}

TEST_F(MaterialTest, HitReturnsStoredSlotWithoutRecomputing) {
  ASSERT_TRUE(SetFen("8/8/8/4k3/8/8/8/R3K3 w - - 0 1", board_));
  const int64_t slot = ProbeMaterial(board_, 1);
  SearchThreads[1].MaterialTable[slot].ValueMg = 1234;
  // Same material, other squares and side to move.
  ASSERT_TRUE(SetFen("7R/8/8/8/1k6/8/8/6K1 b - - 0 1", board_));
  EXPECT_EQ(ProbeMaterial(board_, 1), slot);
  EXPECT_EQ(SearchThreads[1].MaterialTable[slot].ValueMg, 1234);
  // A different configuration landing on the slot overwrites it.
  SearchThreads[1].MaterialTable[slot].Key ^= 1;
  EXPECT_EQ(ProbeMaterial(board_, 1), slot);
  EXPECT_EQ(SearchThreads[1].MaterialTable[slot].ValueMg, 550);
}

TEST_F(MaterialTest, AllocationSharesAndClears) {
  Game.ThreadCount = 3;
  AllocMaterialTables(128);
  for (int t = 1; t <= 3; t++) {
    ASSERT_NE(SearchThreads[t].MaterialTable, nullptr);
    EXPECT_EQ(SearchThreads[t].MaterialMask, 87380);  // 262,144 / 3 - 1
  }
  EXPECT_EQ(SearchThreads[4].MaterialTable, nullptr);
  ASSERT_TRUE(SetFen("8/8/8/4k3/8/8/8/R3K3 w - - 0 1", board_));
  const int64_t slot = ProbeMaterial(board_, 3);
  EXPECT_LT(slot, 87381);
  EXPECT_EQ(SearchThreads[3].MaterialTable[slot].Key, board_.MaterialKey);

  // Fewer threads: the third record loses its table, the others are cleared.
  Game.ThreadCount = 2;
  AllocMaterialTables(16);
  EXPECT_EQ(SearchThreads[3].MaterialTable, nullptr);
  EXPECT_EQ(SearchThreads[3].MaterialMask, 0);
  for (int t = 1; t <= 2; t++) {
    EXPECT_EQ(SearchThreads[t].MaterialMask, 16383);
    bool clear = true;
    for (int64_t i = 0; i <= SearchThreads[t].MaterialMask; i++) {
      const TMatEntry& e = SearchThreads[t].MaterialTable[i];
      clear = clear && e.Key == 0 && e.ValueMg == 0 && e.ValueEg == 0 && e.ScaleWhite == 0 && e.ScaleBlack == 0 &&
              e.EvalId == 0 && e.ScaleId == 0 && e.Phase == 0;
    }
    EXPECT_TRUE(clear);
  }

  // No threads configured: nothing happens.
  Game.ThreadCount = 0;
  AllocMaterialTables(16);
  EXPECT_NE(SearchThreads[1].MaterialTable, nullptr);
}

TEST_F(MaterialTest, NeverWithoutATable) {
  ASSERT_TRUE(SetFen("8/8/8/4k3/8/8/8/R3K3 w - - 0 1", board_));
  // A size of zero or below still gives every thread one slot.
  for (int32_t mb : {0, -5}) {
    AllocMaterialTables(mb);
    EXPECT_EQ(SearchThreads[1].MaterialMask, 0);
    EXPECT_EQ(ProbeMaterial(board_, 1), 0);
    EXPECT_EQ(SearchThreads[1].MaterialTable[0].EvalId, 1);
  }
  // A released table is replaced on the next probe instead of being read.
  FreeMaterialTable(SearchThreads[1]);
  EXPECT_EQ(SearchThreads[1].MaterialTable, nullptr);
  EXPECT_EQ(ProbeMaterial(board_, 1), 0);
  EXPECT_EQ(SearchThreads[1].MaterialTable[0].Key, board_.MaterialKey);
  FreeMaterialTable(SearchThreads[1]);
  FreeMaterialTable(SearchThreads[1]);
  EXPECT_EQ(SearchThreads[1].MaterialTable, nullptr);
}

TEST_F(MaterialTest, DispatchersFollowTheIds) {
  // EvalId 1 through the entry: KXK with the lone king in the corner.
  const TMatEntry e = Probe("k7/8/8/8/8/8/7R/4K3 w - - 0 1");
  EXPECT_EQ(EvaluateEndgame(e.EvalId, e.ValueEg, board_), 560 + 100 + 5);
  EXPECT_EQ(EvaluateEndgame(EvalIdKNNK, 999, board_), 0);
  for (uint8_t id : {0, 5, 6, 8, 12, 255}) EXPECT_EQ(EvaluateEndgame(id, 560, board_), 0) << int(id);

  // ScaleId 5 runs both pawn routines: white a-pawns stopped, black h-pawn stopped.
  ASSERT_TRUE(SetFen("8/7p/k7/8/P7/8/8/6K1 w - - 0 1", board_));
  int32_t sw = 64, sb = 64;
  ScaleEndgame(ScaleIdKPsK, sw, sb, board_);
  EXPECT_EQ(sw, 0);
  EXPECT_EQ(sb, 0);
  for (uint8_t id : {0, 1, 6, 9, 11, 17, 255}) {
    sw = 64, sb = 64;
    ScaleEndgame(id, sw, sb, board_);
    EXPECT_EQ(sw, 64) << int(id);
    EXPECT_EQ(sb, 64) << int(id);
  }
}

}  // namespace
