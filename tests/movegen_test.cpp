#include "board/movegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "tests/board_helpers.h"

namespace {

TBoard FromFen(const std::string& fen) {
  TBoard b{};
  EXPECT_TRUE(SetFen(fen, b)) << fen;
  return b;
}

int Sq(const std::string& name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// Move codes from coordinate texts, the capture flag taken from the board: set when the
// destination is occupied or a pawn changes file (en passant).
std::vector<int32_t> Codes(const TBoard& b, const std::string& texts) {
  std::vector<int32_t> codes;
  std::istringstream in(texts);
  std::string t;
  while (in >> t) {
    const int from = Sq(t.substr(0, 2)), to = Sq(t.substr(2, 2));
    int promo = 0;
    if (t.size() == 5) promo = std::string(".pnbrq").find(t[4]);
    const bool capture = b.Squares[to] != 0 || (std::abs(b.Squares[from]) == 1 && (from - to) % 8 != 0);
    codes.push_back(testkit::Code(from, to, promo, capture));
  }
  return codes;
}

std::string Texts(const std::vector<int32_t>& codes) {
  std::string s;
  for (int32_t m : codes) {
    if (!s.empty()) s += ' ';
    s += MoveToText(m);
  }
  return s;
}

// Runs a generator on a list whose other entries hold sentinels, and checks that it wrote the
// Move fields of its own entries only.
template <typename Gen>
std::vector<int32_t> Generated(Gen gen, int32_t start = 3) {
  TMoveList list;
  for (int i = 0; i < MoveListSize; i++) list[i] = {-7, -9};
  const int32_t n = gen(start, list);
  std::vector<int32_t> codes;
  for (int i = 0; i < MoveListSize; i++) {
    if (i >= start && i < start + n) {
      codes.push_back(list[i].Move);
      EXPECT_EQ(list[i].Score, -9) << "score written at " << i;
    } else {
      EXPECT_EQ(list[i].Move, -7) << "entry " << i << " outside the output written";
      EXPECT_EQ(list[i].Score, -9);
    }
  }
  return codes;
}

std::vector<int32_t> Quiets(const TBoard& b) {
  return Generated([&](int32_t s, TMoveList& l) { return GenerateQuiets(s, b, l, ~b.AllPieces); });
}
std::vector<int32_t> Captures(const TBoard& b) {
  return Generated([&](int32_t s, TMoveList& l) { return GenerateCaptures(s, b, l, b.ColorBB[b.SideToMove ^ 1]); });
}
std::vector<int32_t> Evasions(const TBoard& b) {
  return Generated([&](int32_t s, TMoveList& l) { return GenerateEvasions(s, b, l); });
}
std::vector<int32_t> QuietChecks(const TBoard& b) {
  TCheckInfo info;
  FillCheckInfo(info, b);
  return Generated([&](int32_t s, TMoveList& l) { return GenerateQuietChecks(s, b, info, l, ~b.AllPieces); });
}
std::vector<int32_t> Legal(const TBoard& b) {
  return Generated([&](int32_t s, TMoveList& l) { return GenerateLegalMoves(s, b, l); });
}

void ExpectOrder(const TBoard& b, const std::vector<int32_t>& got, const std::string& expected) {
  EXPECT_EQ(Texts(got), expected);
  EXPECT_EQ(got, Codes(b, expected)) << "flags or promotion bits differ";
}

// ---------------------------------------------------------------------------------------
// Generation order, checked by hand against the order each generator prescribes.

struct TOrderCase {
  const char* Name;
  const char* Fen;
  std::vector<int32_t> (*Generator)(const TBoard&);
  const char* Expected;
};

const TOrderCase OrderCases[] = {
    {"start position quiets", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Quiets,
     "b1a3 b1c3 g1f3 g1h3 a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 a2a4 b2b4 c2c4 d2d4 e2e4 f2f4 g2g4 h2h4"},
    {"start position captures", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Captures, ""},
    // Knight, bishop, rooks by from-square, queen, king, castling king side first, pushes,
    // double pushes, under-promotions knight-rook-bishop.
    {"quiets by piece kind", "4k3/1P6/8/8/8/1Q5N/B3P3/R3K2R w KQ - 0 1", Quiets,
     "h3g1 h3f2 h3f4 h3g5 a2b1 a1b1 a1c1 a1d1 h1f1 h1g1 h1h2 b3b1 b3d1 b3b2 b3c2 b3a3 b3c3 b3d3 b3e3 b3f3 "
     "b3g3 b3a4 b3b4 b3c4 b3b5 b3d5 b3b6 b3e6 b3f7 b3g8 e1d1 e1f1 e1d2 e1f2 e1g1 e1c1 e2e3 e2e4 b7b8n b7b8r "
     "b7b8b"},
    {"black quiets", "r3k2r/p6p/8/8/8/8/8/4K3 b kq - 0 1", Quiets,
     "a8b8 a8c8 a8d8 h8f8 h8g8 e8d7 e8e7 e8f7 e8d8 e8f8 e8g8 e8c8 a7a6 h7h6 a7a5 h7h5"},
    // Pieces, pawn captures toward the a-file (en passant included) then the h-file,
    // capturing promotions queen-knight-rook-bishop, the queen push-promotion without flag.
    {"captures", "r1n1k3/1P6/8/3pP3/2P2N2/8/8/3RK3 w - d6 0 1", Captures,
     "f4d5 d1d5 e5d6 c4d5 b7a8q b7a8n b7a8r b7a8b b7c8q b7c8n b7c8r b7c8b b7b8q"},
    {"black captures", "4k3/8/8/8/3pP3/8/6p1/4K2R b K e3 0 1", Captures, "d4e3 g2h1q g2h1n g2h1r g2h1b g2g1q"},
    // King moves, then blocks and captures by knights, bishops, queens, then pawn pushes,
    // double pushes, pawn captures of the checker.
    {"evasions from a rook", "3Q4/8/8/8/r6K/1P4P1/3N1P2/k4B2 w - - 0 1", Evasions,
     "h4h3 h4g5 h4h5 d2c4 d2e4 f1c4 d8d4 b3b4 g3g4 f2f4 b3a4"},
    // The checker came with a double push: the pawn beside it takes en passant.
    {"evasions with en passant", "7k/8/8/3pP3/4KN2/8/8/8 w - d6 0 1", Evasions,
     "e4d3 e4e3 e4f3 e4d4 e4d5 e4f5 f4d5 e5d6"},
    // The double push uncovered the rook: taking the pawn en passant would not help.
    {"no en passant against a discovered check", "8/r6K/8/3pP3/8/8/8/k7 w - d6 0 1", Evasions,
     "h7g6 h7h6 h7g8 h7h8"},
    {"evasions by promotion", "r6K/1P6/8/8/8/8/8/k7 w - - 0 1", Evasions,
     "h8g7 h8h7 b7a8q b7a8n b7a8r b7a8b b7b8q b7b8n b7b8r b7b8b"},
    // Double check: king moves only, none along the rook's file.
    {"evasions in double check", "4r2k/8/8/8/8/3n4/8/4KB2 w - - 0 1", Evasions, "e1d1 e1d2 e1f2"},
    {"legal moves in double check", "4r2k/8/8/8/8/3n4/8/4KB2 w - - 0 1", Legal, "e1d1 e1d2"},
    // Candidate knight first with every move, then direct checks by knight and bishop, then
    // the pawn pushes: the candidate pawn leaving the diagonal and the direct check.
    {"quiet checks", "4k3/8/2P2P2/7N/B3N3/7B/8/4R2K w - - 0 1", QuietChecks,
     "e4d2 e4f2 e4c3 e4g3 e4c5 e4g5 e4d6 h5g7 h3d7 c6c7 f6f7"},
    {"quiet checks with castling", "5k2/8/8/8/8/8/8/R3K2R w KQ - 0 1", QuietChecks, "a1a8 h1f1 h1h8 e1g1"},
    // The king is the candidate: it may not stay on a line through the enemy king; the rook of
    // the long castling checks along the rank through the vacated e1.
    {"quiet checks by king and castling", "8/8/8/8/8/8/8/R3K2k w Q - 0 1", QuietChecks, "e1d2 e1e2 e1f2 e1c1"},
    // A pawn in front of its rook on the enemy king's file stays on that file when pushed.
    {"no quiet check along the file", "4k3/8/8/4P3/8/8/8/4R1K1 w - - 0 1", QuietChecks, ""},
    {"no quiet checks after 1. e4 e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
     QuietChecks, ""},
    {"black quiet checks", "3r3k/8/8/8/8/5p2/8/4K3 b - - 0 1", QuietChecks, "d8d1 d8e8 f3f2"},
};

void PrintTo(const TOrderCase& c, std::ostream* os) { *os << c.Fen; }

class GenerationOrder : public testing::TestWithParam<TOrderCase> {};

TEST_P(GenerationOrder, FollowsTheOrderOfItsSteps) {
  const TOrderCase& c = GetParam();
  const TBoard b = FromFen(c.Fen);
  ExpectOrder(b, c.Generator(b), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Hand, GenerationOrder, testing::ValuesIn(OrderCases),
                         [](const testing::TestParamInfo<TOrderCase>& p) {
                           std::string name = p.param.Name;
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

TEST(GenerateLegalMoves, KeepsCapturesThenQuietsAndDropsIllegalMoves) {
  // 29 moves after 1. e4 e5, none of them a capture.
  TBoard b = FromFen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2");
  std::vector<int32_t> legal = Legal(b);
  EXPECT_EQ(legal.size(), 29u);
  EXPECT_EQ(legal, Quiets(b));

  // The en-passant capture would open the rank to the king.
  b = FromFen("8/8/8/KPp4r/8/8/8/7k w - c6 0 1");
  legal = Legal(b);
  EXPECT_EQ(std::count(legal.begin(), legal.end(), Codes(b, "b5c6")[0]), 0);
  EXPECT_EQ(std::count(legal.begin(), legal.end(), Codes(b, "b5b6")[0]), 1);

  // The pinned rook keeps to its file; f2 and the castling onto g1 are attacked by the bishop.
  b = FromFen("1k2r3/8/8/2b5/8/8/4R3/R3K2R w KQ - 0 1");
  ExpectOrder(b, Legal(b),
              "e2e8 a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 a1a8 h1f1 h1g1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 "
              "h1h8 e2e3 e2e4 e2e5 e2e6 e2e7 e1d1 e1f1 e1d2 e1c1");
}

TEST(GenerateLegalMoves, MateAndStalemateGiveNothing) {
  for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                          "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "k7/8/1Q6/8/8/8/8/7K b - - 0 1"}) {
    const TBoard b = FromFen(fen);
    EXPECT_TRUE(Legal(b).empty()) << fen;
  }
}

TEST(GenerateLegalMoves, StopsAtTheEndOfTheList) {
  const TBoard b = FromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const std::vector<int32_t> all = Legal(b);
  const std::vector<int32_t> tail = Generated([&](int32_t s, TMoveList& l) { return GenerateLegalMoves(s, b, l); }, 250);
  EXPECT_EQ(tail, std::vector<int32_t>(all.begin(), all.begin() + 7));
}

// ---------------------------------------------------------------------------------------
// Move sets against the rules written out independently in the test kit, over every
// position of short perft walks.

std::set<int32_t> AsSet(const std::vector<int32_t>& v) { return std::set<int32_t>(v.begin(), v.end()); }

bool LeavesKingSafe(const testkit::TPos& p, int32_t m) {
  const testkit::TPos n = testkit::Apply(p, m);
  return !testkit::Attacked(n, testkit::KingOf(n, p.Side), p.Side ^ 1);
}

bool Checks(const testkit::TPos& p, int32_t m) {
  const testkit::TPos n = testkit::Apply(p, m);
  return testkit::Attacked(n, testkit::KingOf(n, p.Side ^ 1), p.Side);
}

// The quiet checks the generator promises: every quiet, non-promoting move that checks, but
// for king moves onto a line through the enemy king, and castling counts only when its rook
// gives the check.
std::set<int32_t> ExpectedQuietChecks(const TBoard& b, const testkit::TPos& p) {
  std::set<int32_t> want;
  const int e = b.KingSquare[b.SideToMove ^ 1];
  for (int32_t m : testkit::PseudoMoves(p)) {
    if (m & 0xF000) continue;
    const int from = m & 63, to = (m >> 6) & 63;
    if (from == b.KingSquare[b.SideToMove]) {
      if (std::abs(to - from) == 2) {
        const testkit::TPos n = testkit::Apply(p, m);
        const int rookTo = to > from ? from + 1 : from - 1;
        if (testkit::SlowPieceAttacks(n.Sq[rookTo], rookTo, testkit::Occupancy(n)) & SquareBB[e]) want.insert(m);
        continue;
      }
      if (QueenLines[e] & SquareBB[to]) continue;
    }
    if (Checks(p, m)) want.insert(m);
  }
  return want;
}

void CheckGenerators(const TBoard& b) {
  const testkit::TPos p = testkit::PosFromBoard(b);
  const std::string fen = testkit::PosToFen(p);
  const std::vector<int32_t> pseudo = testkit::PseudoMoves(p);
  std::set<int32_t> legalWant;
  for (int32_t m : pseudo)
    if (LeavesKingSafe(p, m)) legalWant.insert(m);

  const std::vector<int32_t> legal = Legal(b);
  ASSERT_EQ(AsSet(legal), legalWant) << fen;
  ASSERT_EQ(AsSet(legal).size(), legal.size()) << "duplicates in " << fen;

  // The legal list keeps the order of the pseudo-legal lists it filters.
  std::vector<int32_t> source;
  if (b.Checkers) {
    source = Evasions(b);
    const std::set<int32_t> evasions = AsSet(source);
    ASSERT_EQ(evasions.size(), source.size()) << fen;
    const std::set<int32_t> all = AsSet(pseudo);
    ASSERT_TRUE(std::includes(all.begin(), all.end(), evasions.begin(), evasions.end())) << fen;
    ASSERT_TRUE(std::includes(evasions.begin(), evasions.end(), legalWant.begin(), legalWant.end())) << fen;
  } else {
    const std::vector<int32_t> captures = Captures(b), quiets = Quiets(b);
    for (int32_t m : captures) ASSERT_TRUE((m & 32768) || (m & 0xF000) == 0x5000) << MoveToText(m) << " " << fen;
    for (int32_t m : quiets) ASSERT_FALSE((m & 32768) || (m & 0xF000) == 0x5000) << MoveToText(m) << " " << fen;
    source = captures;
    source.insert(source.end(), quiets.begin(), quiets.end());
    ASSERT_EQ(AsSet(source), AsSet(pseudo)) << fen;
    ASSERT_EQ(source.size(), pseudo.size()) << "duplicates in " << fen;
    const std::vector<int32_t> checks = QuietChecks(b);
    ASSERT_EQ(AsSet(checks), ExpectedQuietChecks(b, p)) << fen;
    ASSERT_EQ(AsSet(checks).size(), checks.size()) << "duplicates in " << fen;
  }
  std::vector<int32_t> kept;
  for (int32_t m : source)
    if (legalWant.count(m)) kept.push_back(m);
  ASSERT_EQ(legal, kept) << fen;
}

void Walk(TBoard& b, int depth) {
  CheckGenerators(b);
  if (testing::Test::HasFatalFailure() || depth == 0) return;
  TCheckInfo info;
  FillCheckInfo(info, b);
  TUndo undo;
  SaveUndo(b, undo);
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, b, list);
  for (int32_t i = 0; i < n; i++) {
    MakeMove(list[i].Move, b, undo, GivesCheck(list[i].Move, info, b));
    Walk(b, depth - 1);
    UnmakeMove(list[i].Move, b, undo);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(Generators, MatchTheRulesOverPerftWalks) {
  std::vector<std::string> fens;
  for (const auto& c : testkit::PerftCases()) fens.push_back(c.Fen);
  // Pins, checks and promotions in one place.
  fens.push_back("r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1");
  fens.push_back("4k3/8/8/q2pP2K/8/8/8/8 w - d6 0 1");
  const int depth = 2;
  for (const std::string& fen : fens) {
    TBoard b = FromFen(fen);
    Walk(b, depth);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
