// The "info" lines of the search: the four kinds of report, the quiet first quarter second,
// score texts at the mate boundary, the node count over all threads, and the line text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "search/records.h"
#include "search/report.h"
#include "stdio_helpers.h"

namespace {

using testkit::CaptureLines;

// Moves e2e4, e7e5 and g1f3, and the capture e4xd5 with its flag set (negative as int16).
constexpr int32_t E2E4 = 12 | (28 << 6);
constexpr int32_t E7E5 = 52 | (36 << 6);
constexpr int32_t G1F3 = 6 | (21 << 6);
constexpr int32_t E4D5 = 28 | (35 << 6) | 32768;
constexpr int32_t A7A8Q = 48 | (56 << 6) | (5 << 12);

void SetPv(TPv& pv, std::initializer_list<int32_t> moves, int length = -1) {
  pv[0] = int16_t(length >= 0 ? length : int(moves.size()));
  int i = 1;
  for (int32_t m : moves) pv[i++] = int16_t(m & 0xFFFF);
}

class ReportTest : public testing::Test {
 protected:
  void SetUp() override {
    savedThreadCount = Game.ThreadCount;
    savedStartTime = Game.StartTime;
    for (int t = 1; t <= 4; t++) savedNodes[t] = SearchThreads[t].Board.Nodes;
    Game.ThreadCount = 1;
    Game.StartTime = 100000;
    SearchThreads[1].Board.Nodes = 10000;
    SetPv(pv, {E2E4, E7E5});
  }
  void TearDown() override {
    Game.ThreadCount = savedThreadCount;
    Game.StartTime = savedStartTime;
    for (int t = 1; t <= 4; t++) SearchThreads[t].Board.Nodes = savedNodes[t];
  }
  // The lines of one report made elapsed milliseconds after the start.
  std::vector<std::string> Report(int32_t depth, int32_t score, uint32_t elapsed, int32_t mode) {
    return CaptureLines([&] { PrintSearchInfo(depth, score, pv, Game.StartTime + elapsed, mode); });
  }
  std::string OneLine(int32_t depth, int32_t score, uint32_t elapsed, int32_t mode) {
    std::vector<std::string> lines = Report(depth, score, elapsed, mode);
    EXPECT_EQ(lines.size(), 1u) << "mode " << mode;
    return lines.empty() ? std::string() : lines[0];
  }

  TPv pv{};
  int32_t savedThreadCount = 1;
  uint32_t savedStartTime = 0;
  int64_t savedNodes[5] = {};
};

TEST_F(ReportTest, EachModeWritesItsLine) {
  EXPECT_EQ(OneLine(7, 0, 500, ReportDepth), "info depth 7");
  EXPECT_EQ(OneLine(7, 0, 500, ReportIteration), "info depth 7 time 500 nodes 10000 nps 20000");
  EXPECT_EQ(OneLine(7, 35, 500, ReportFull), "info depth 7 score cp 35 time 500 nodes 10000 nps 20000 pv  e2e4 e7e5");
  EXPECT_EQ(OneLine(7, -35, 500, ReportLowerBound),
            "info depth 7 score cp -35 lowerbound time 500 nodes 10000 nps 20000 pv  e2e4 e7e5");
  // Other modes never occur; they write nothing.
  EXPECT_TRUE(Report(7, 35, 500, 4).empty());
  EXPECT_TRUE(Report(7, 35, 500, -1).empty());
}

TEST_F(ReportTest, NothingIsWrittenInTheFirstQuarterSecond) {
  for (int32_t mode : {ReportFull, ReportDepth, ReportIteration, ReportLowerBound}) {
    EXPECT_TRUE(Report(3, 10, 0, mode).empty()) << mode;
    EXPECT_TRUE(Report(3, 10, 249, mode).empty()) << mode;
    EXPECT_EQ(Report(3, 10, 250, mode).size(), 1u) << mode;
  }
  // Elapsed time is an unsigned 32-bit difference: a clock that wrapped still counts forward.
  Game.StartTime = 0xFFFFFF00u;
  EXPECT_EQ(OneLine(2, 0, 1000, ReportIteration), "info depth 2 time 1000 nodes 10000 nps 10000");
}

TEST_F(ReportTest, ScoresAtTheMateBoundary) {
  struct Case {
    int32_t score;
    const char* text;
  };
  const Case cases[] = {
      {0, " score cp 0 "},
      {32573, " score cp 32573 "},
      {-32573, " score cp -32573 "},
      {32574, " score mate 63 "},
      {-32574, " score mate -63 "},
      {3 - 32700, " score mate -1 "},  // mated at ply 3, after one move of the opponent
      {32700 - 2, " score mate 1 "},
      {32700 - 4, " score mate 2 "},
      {32700 - 5, " score mate 2 "},
      {5 - 32700, " score mate -2 "},
  };
  for (const Case& c : cases) {
    const std::string line = OneLine(9, c.score, 1000, ReportFull);
    EXPECT_NE(line.find(c.text), std::string::npos) << c.score << ": " << line;
  }
  // A fail-high line is written for centipawn scores only.
  EXPECT_EQ(OneLine(9, 32573, 1000, ReportLowerBound),
            "info depth 9 score cp 32573 lowerbound time 1000 nodes 10000 nps 10000 pv  e2e4 e7e5");
  EXPECT_EQ(OneLine(9, -32573, 1000, ReportLowerBound),
            "info depth 9 score cp -32573 lowerbound time 1000 nodes 10000 nps 10000 pv  e2e4 e7e5");
  EXPECT_TRUE(Report(9, 32574, 1000, ReportLowerBound).empty());
  EXPECT_TRUE(Report(9, -32574, 1000, ReportLowerBound).empty());
}

TEST_F(ReportTest, NodesOfAllConfiguredThreadsAreCounted) {
  Game.ThreadCount = 4;
  for (int t = 1; t <= 4; t++) SearchThreads[t].Board.Nodes = 1000 * t;
  EXPECT_EQ(OneLine(5, 12, 500, ReportFull), "info depth 5 score cp 12 time 500 nodes 10000 nps 20000 pv  e2e4 e7e5");
  // Threads above the configured count are idle; whatever their counters hold is not counted.
  Game.ThreadCount = 1;
  EXPECT_EQ(OneLine(5, 0, 500, ReportIteration), "info depth 5 time 500 nodes 1000 nps 2000");
  // Counts beyond 32 bits are written whole.
  SearchThreads[1].Board.Nodes = int64_t(5) << 32;
  EXPECT_EQ(OneLine(5, 0, 100000, ReportIteration), "info depth 5 time 100000 nodes 21474836480 nps 214748364");
}

TEST_F(ReportTest, LinesOfTheVariation) {
  SetPv(pv, {});
  EXPECT_EQ(OneLine(1, 5, 300, ReportFull), "info depth 1 score cp 5 time 300 nodes 10000 nps 33333 pv ");
  // A move code of 0 ends the line early.
  SetPv(pv, {E2E4, E7E5, 0, G1F3}, 4);
  EXPECT_EQ(OneLine(1, 5, 300, ReportFull), "info depth 1 score cp 5 time 300 nodes 10000 nps 33333 pv  e2e4 e7e5");
  // The capture flag makes the stored entry negative; promotions keep their letter.
  SetPv(pv, {E4D5, A7A8Q});
  EXPECT_EQ(OneLine(1, 5, 300, ReportFull), "info depth 1 score cp 5 time 300 nodes 10000 nps 33333 pv  e4d5 a7a8q");
  // The report works on its own copy: the caller's line is not shortened.
  SetPv(pv, {E2E4, 0, G1F3}, 3);
  Report(1, 5, 300, ReportFull);
  EXPECT_EQ(pv[0], 3);
}

TEST(PvToText, ShortensTheLineAtTheFirstEmptyMove) {
  TPv pv{};
  std::string text = "left over";
  SetPv(pv, {E2E4, E7E5, 0, G1F3}, 4);
  PvToText(pv, text);
  EXPECT_EQ(text, " e2e4 e7e5");
  EXPECT_EQ(pv[0], 2);
  SetPv(pv, {G1F3});
  PvToText(pv, text);
  EXPECT_EQ(text, " g1f3");
  EXPECT_EQ(pv[0], 1);
  SetPv(pv, {});
  PvToText(pv, text);
  EXPECT_EQ(text, "");
}

}  // namespace
