// The staged move pickers: hand-made positions for the stage rules, and walks over many
// positions in which every picker must hand out exactly the moves it promises, once each, in
// the order of its stages, whatever stored, killer and counter moves it is given.
#include "search/picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/see.h"
#include "search/history.h"
#include "search/records.h"
#include "tests/board_helpers.h"

namespace {

// Shared by the picker calls of the whole file, so what one test leaves behind is there for the
// next. The tests therefore begin with FreshStatistics, directly or through Score, or with
// RandomStatistics.
TSortUnit Sort;
Ttree Tree;
// The node the pickers are run at. It must be at least 4, because quiet scores read the tree
// entries 1, 2 and 4 plies back; with 7 these are entries 6, 5 and 3.
constexpr int32_t Ply = 7;

// Uses EXPECT because a function returning a value cannot use ASSERT. The board is
// value-initialised first, so a refused FEN does not leave stray values in it.
TBoard FromFen(const std::string& fen) {
  TBoard b{};
  EXPECT_TRUE(SetFen(fen, b)) << fen;
  return b;
}

// Numbers the squares from a1 = 0 along the ranks to h8 = 63: "e4" gives 4 + 8 * 3 = 28. It
// expects a lower-case file letter followed by a digit from 1 to 8.
int Sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// The capture flag is part of the code, so e4 to d5 with and without it are two different moves,
// and the tests use the unflagged one as an invalid move. Take is the short form for a capture
// without promotion.
int32_t Code(const char* from, const char* to, int promo = 0, bool capture = false) {
  return testkit::Code(Sq(from), Sq(to), promo, capture);
}
int32_t Take(const char* from, const char* to) { return Code(from, to, 0, true); }

struct Picked {
  int32_t Move;
  // By the time a move is returned the stage may already name the next step. The stored move is
  // seen with StageGenerateCaptures (StageGenerateEvasions in check), killer 1 with StageKiller2,
  // killer 2 with StageCounterMove and the counter move with StageGenerateQuiets.
  int32_t Stage;  // tree[ply].Stage right after the move was handed out
  int32_t See;    // tree[ply].PickedSee then
};

// Calls the picker until it returns 0, then once more to see that it stays at 0.
template <typename Next>
std::vector<Picked> Drain(Next next) {
  // Stage 0 is what starts a picker afresh. The move list and the stored moves live with the
  // caller's lambda and must last from one call to the next.
  Tree[Ply].Stage = 0;
  std::vector<Picked> out;
  // A bound so that a picker which never returns 0 fails the test instead of hanging it. It lies
  // well above the 218 moves of the most crowded positions used here.
  for (int guard = 0; guard < 600; guard++) {
    const int32_t m = next();
    if (m == 0) {
      EXPECT_EQ(next(), 0) << "picker came back to life";
      return out;
    }
    out.push_back({m, Tree[Ply].Stage, Tree[Ply].PickedSee});
  }
  ADD_FAILURE() << "picker never ends";
  return out;
}

std::vector<int32_t> Moves(const std::vector<Picked>& picked) {
  std::vector<int32_t> v;
  for (const Picked& p : picked) v.push_back(p.Move);
  return v;
}

// Joins moves as text so that a failed comparison can be read directly. A capture is written like
// a quiet move, "e4d5", so checks that care about the flag compare the codes instead.
std::string Texts(const std::vector<int32_t>& moves) {
  std::string s;
  for (int32_t m : moves) {
    if (!s.empty()) s += ' ';
    s += MoveToText(m);
  }
  return s;
}

// Takes just the first n entries, since the lists come in uninitialised and the generator fills no
// more than it reports.
std::vector<int32_t> Generated(int32_t n, const TMoveList& list) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < n; i++) v.push_back(list[i].Move);
  return v;
}
// The last argument limits the destination squares: enemy pieces here, empty squares in Quiets and
// QuietChecks.
std::vector<int32_t> Captures(const TBoard& b) {
  TMoveList l;
  return Generated(GenerateCaptures(0, b, l, b.ColorBB[b.SideToMove ^ 1]), l);
}
std::vector<int32_t> Quiets(const TBoard& b) {
  TMoveList l;
  return Generated(GenerateQuiets(0, b, l, ~b.AllPieces), l);
}
// Meant for positions in check; Observe calls it when b.Checkers is set and uses Captures and
// Quiets otherwise.
std::vector<int32_t> Evasions(const TBoard& b) {
  TMoveList l;
  return Generated(GenerateEvasions(0, b, l), l);
}
// info must have been filled for this same board, as the generator depends on it to tell which
// moves give check.
std::vector<int32_t> QuietChecks(const TBoard& b, const TCheckInfo& info) {
  TMoveList l;
  return Generated(GenerateQuietChecks(0, b, info, l, ~b.AllPieces), l);
}
std::vector<int32_t> Legal(const TBoard& b) {
  TMoveList l;
  return Generated(GenerateLegalMoves(0, b, l), l);
}

// The score formulas, written out here from the piece values.
constexpr int32_t Value[7] = {0, 100, 300, 300, 500, 900, 0};
int32_t Mvv(const TBoard& b, int32_t m) {
  // The victim counts sixteenfold, so it decides first and the attacker breaks ties. A pawn taking
  // a queen scores 14400 - 100 = 14300, a queen taking a pawn 1600 - 900 = 700. A king as attacker
  // subtracts 0, and a capture onto an empty square has a victim worth 0.
  return 16 * Value[std::abs(b.Squares[MoveTo(m)])] - Value[std::abs(b.Squares[MoveFrom(m)])];
}
int32_t QuietValue(const TBoard& b, int32_t m, int32_t ply) {
  // Pieces are signed by colour, so adding 6 moves -6 to 6 onto the rows 0 to 12. The score is the
  // plain history plus the continuation tables of 1, 2 and 4 plies back; 3 plies back is left out.
  // Those three pointers must be set, which CheckPickers does before this is called.
  const int32_t p = b.Squares[MoveFrom(m)] + 6, to = MoveTo(m);
  return Sort.History[p][to] + (*Tree[ply - 1].ContHistory)[p][to] + (*Tree[ply - 2].ContHistory)[p][to] +
         (*Tree[ply - 4].ContHistory)[p][to];
}
int32_t EvasionValue(const TBoard& b, int32_t m) {
  // Sorts evasions into three bands, with the exchange tested first so that a losing capture also
  // falls to the bottom. A loss of 800 scores -800 - 1048576 = -1049376, a pawn taking a queen
  // 14300 + 1048576 = 1062876, and other moves keep their history score in between. The bands stay
  // apart as long as history values are small beside 1048576.
  const int32_t see = SeeSign(m, b);
  if (see < 0) return see - 1048576;
  if (MoveIsCapture(m)) return Mvv(b, m) + 1048576;
  return Sort.History[b.Squares[MoveFrom(m)] + 6][MoveTo(m)];
}

void FreshStatistics() {
  ClearHistory(Sort, Tree);
}

// The four stored moves are passed by reference because the picker sets those it refuses to 0, and
// the tests look at what is left. The list is declared outside the lambda, since the picker comes
// back to it on later calls.
std::vector<Picked> RunNextMove(const TBoard& b, int32_t& tt, int32_t& k1, int32_t& k2, int32_t& cm,
                                int32_t depth = 5, bool skip = false) {
  TMoveList list;
  return Drain([&] { return NextMove(list, b, Sort, Tree, tt, k1, k2, cm, Ply, depth, skip); });
}

// ---------------------------------------------------------------------------------------
// Stage rules of the main-search picker, in hand-made positions.

TEST(NextMove, StoredMoveComesFirstWhenValidAndIsClearedOtherwise) {
  FreshStatistics();
  const TBoard b = FromFen("4k3/8/8/3p4/4P3/8/8/4K1N1 w - - 0 1");
  const struct {
    int32_t tt;
    bool given;
  } cases[] = {
      {Take("e4", "d5"), true},  // a capture: first, and not again in the capture stage
      {Code("g1", "f3"), true},  // a quiet move: first, and not again among the quiet moves
      {Code("e4", "d5"), false}, // the capture without its flag
      {Code("e2", "e4"), false}, // no piece there
      {Code("g1", "g3"), false},
      {Take("d5", "e4"), false}, // the other side's move
      {0, false},
  };
  const std::vector<int32_t> all = Captures(b);
  for (const auto& c : cases) {
    int32_t tt = c.tt, k1 = 0, k2 = 0, cm = 0;
    const std::vector<Picked> picked = RunNextMove(b, tt, k1, k2, cm);
    const std::vector<int32_t> moves = Moves(picked);
    // A refused stored move must be cleared, so that the caller cannot mistake it for one that was
    // handed out.
    EXPECT_EQ(tt, c.given ? c.tt : 0) << MoveToText(c.tt);
    if (c.given) {
      EXPECT_EQ(moves[0], c.tt);
    }
    // The total stays the same in all cases: a valid stored move is given once and not repeated
    // later, and an invalid one takes no place. The set below then rules out a repeat that hides a
    // missing move.
    EXPECT_EQ(moves.size(), Captures(b).size() + Quiets(b).size()) << Texts(moves);
    EXPECT_EQ(std::set<int32_t>(moves.begin(), moves.end()).size(), moves.size()) << Texts(moves);
  }
}

// Runs one position with different stored moves and checks three things: the values left to the
// caller, the moves given between the captures and the quiet moves, and that nothing is lost or
// given twice.
TEST(NextMove, KillersAndCounterMoveAfterTheCaptures) {
  FreshStatistics();
  const TBoard b = FromFen("4k3/8/8/3p4/4P3/8/8/4K1N1 w - - 0 1");
  const int32_t nf3 = Code("g1", "f3"), nh3 = Code("g1", "h3"), ke2 = Code("e1", "e2"), exd5 = Take("e4", "d5");
  const struct {
    int32_t tt, k1, k2, cm;
    int32_t want1, want2, wantCm;  // the values the caller is left with
    std::vector<int32_t> head;     // what comes after the stored move and the captures
  } cases[] = {
      {0, nf3, nh3, ke2, nf3, nh3, ke2, {nf3, nh3, ke2}},
      {nf3, nf3, nh3, ke2, 0, nh3, ke2, {nh3, ke2}},            // killer 1 is the stored move
      {0, Code("e4", "d5"), nh3, ke2, 0, nh3, ke2, {nh3, ke2}}, // destination occupied
      {0, nf3, nf3, ke2, nf3, 0, ke2, {nf3, ke2}},              // killer 2 repeats killer 1
      {0, nf3, nh3, nh3, nf3, nh3, 0, {nf3, nh3}},              // counter move repeats a killer
      {0, Code("e4", "e6"), Code("e1", "e3"), 0, 0, 0, 0, {}},  // not moves of this position
      {0, exd5, 0, exd5, 0, 0, 0, {}},                          // captures are never killers
      {0, 0, Code("e4", "e5"), 0, 0, Code("e4", "e5"), 0, {Code("e4", "e5")}},
  };
  for (const auto& c : cases) {
    int32_t tt = c.tt, k1 = c.k1, k2 = c.k2, cm = c.cm;
    const std::vector<Picked> picked = RunNextMove(b, tt, k1, k2, cm);
    EXPECT_EQ(k1, c.want1);
    EXPECT_EQ(k2, c.want2);
    EXPECT_EQ(cm, c.wantCm);
    std::vector<int32_t> head;
    // The stage has moved on when a move is returned, so the range from StageKiller2 to
    // StageGenerateQuiets covers killer 1, killer 2 and the counter move.
    for (const Picked& p : picked)
      if (p.Stage >= StageKiller2 && p.Stage <= StageGenerateQuiets) head.push_back(p.Move);
    EXPECT_EQ(Texts(head), Texts(c.head));
    // The captures come before, the quiet moves after, and nothing twice.
    const size_t first = c.tt ? 1 : 0;
    // The position has a single capture, so exd5 stands at index 0, or at 1 behind a stored move.
    // With Nf3 stored and two moves in head, the first ordinary quiet move is then at 1 + 1 + 2 =
    // 4.
    EXPECT_EQ(picked[first].Move, exd5);
    EXPECT_EQ(picked[first + 1 + head.size()].Stage, StageBestQuiets);
    const std::vector<int32_t> moves = Moves(picked);
    EXPECT_EQ(std::set<int32_t>(moves.begin(), moves.end()).size(), moves.size()) << Texts(moves);
    // One capture and nine quiet moves make ten, however many of the quiet ones were handed out
    // early.
    EXPECT_EQ(moves.size(), 1 + Quiets(b).size());
  }
}

// White: king a1 and pawn a2, four quiet moves in the order Kb1, Kb2, a3, a4.
struct QuietOrder : testing::Test {
  TBoard b = FromFen("7k/8/8/8/8/8/P7/K7 w - - 0 1");
  const int32_t kb1 = Code("a1", "b1"), kb2 = Code("a1", "b2"), a3 = Code("a2", "a3"), a4 = Code("a2", "a4");
  // Clears the statistics first, so scores of an earlier run do not add to these. The history row
  // is the piece plus 6, which makes 12 the white king and 7 the white pawn.
  void Score(int32_t sb1, int32_t sb2, int32_t s3, int32_t s4) {
    FreshStatistics();
    Sort.History[6 + 6][Sq("b1")] = sb1;
    Sort.History[6 + 6][Sq("b2")] = sb2;
    Sort.History[1 + 6][Sq("a3")] = s3;
    Sort.History[1 + 6][Sq("a4")] = s4;
  }
  // With nothing stored, and no capture on the board, all four moves come through the quiet
  // stages, so their order depends on Score, depth and skip alone.
  std::vector<Picked> Run(int32_t depth, bool skip) {
    int32_t tt = 0, k1 = 0, k2 = 0, cm = 0;
    return RunNextMove(b, tt, k1, k2, cm, depth, skip);
  }
};

TEST_F(QuietOrder, BestFirstUntilTheFirstScoreNotAboveZero) {
  ASSERT_EQ(Texts(Quiets(b)), Texts({kb1, kb2, a3, a4}));
  // Kb1 with 5 and a3 with 3 are picked best first. Kb2 is the next best, and its 0 ends that part
  // while still being handed out by it, so a4 with -2 is left for the remaining moves.
  Score(5, 0, 3, -2);
  const std::vector<Picked> picked = Run(5, false);
  ASSERT_EQ(Texts(Moves(picked)), Texts({kb1, a3, kb2, a4}));
  EXPECT_EQ(picked[2].Stage, StageBestQuiets);  // the 0 still comes from the best-first part
  EXPECT_EQ(picked[3].Stage, StageRemainingQuiets);
}

TEST_F(QuietOrder, RemainingMovesKeepTheirPlaceNearTheHorizonOrWhenSkipped) {
  // a3 with 4 comes first, then Kb1 with -1 closes the best-first part. At depth 3 the rest is
  // still sorted, a4 with -3 before Kb2 with -5; at depth 2, or when skipping, it keeps the order
  // it has in the list.
  Score(-1, -5, 4, -3);
  EXPECT_EQ(Texts(Moves(Run(3, false))), Texts({a3, kb1, a4, kb2}));
  // The list order left by the two picks before: the pick of Kb1 moved Kb2 behind it.
  EXPECT_EQ(Texts(Moves(Run(2, false))), Texts({a3, kb1, kb2, a4}));
  EXPECT_EQ(Texts(Moves(Run(3, true))), Texts({a3, kb1, kb2, a4}));
}

TEST(NextMove, EqualScoresGoInListOrder) {
  FreshStatistics();
  // Three pawn captures of equal value: generation order decides.
  const TBoard b = FromFen("4k3/8/8/2p1p1p1/1P1P1P2/8/8/4K3 w - - 0 1");
  int32_t tt = 0, k1 = 0, k2 = 0, cm = 0;
  const std::vector<Picked> picked = RunNextMove(b, tt, k1, k2, cm);
  std::vector<int32_t> captures;
  for (const Picked& p : picked)
    if (p.Stage == StageGoodCaptures) captures.push_back(p.Move);
  EXPECT_EQ(Texts(captures), Texts(Captures(b)));
  // These are b4 and d4 taking c5, d4 and f4 taking e5, and f4 taking g5. A pawn takes a pawn each
  // time, so they all score 1600 - 100 = 1500 and nothing but the list order can separate them.
  EXPECT_EQ(captures.size(), 5u);
}

// Captures are tried by victim and attacker score: Rxd5 with 1600 - 500 = 1100 before Qxh5 with
// 1600 - 900 = 700. Both lose material and are put aside in that order, and then come out in
// reverse after the quiet moves.
TEST(NextMove, LosingCapturesComeLastTheLastPutAsideFirst) {
  FreshStatistics();
  // Rxd5 (-400, the higher victim-attacker score) is put aside before Qxh5 (-800).
  const TBoard b = FromFen("4k3/8/4p1p1/3p3p/8/8/7Q/K2R4 w - - 0 1");
  const int32_t rxd5 = Take("d1", "d5"), qxh5 = Take("h2", "h5");
  int32_t tt = 0, k1 = 0, k2 = 0, cm = 0;
  const std::vector<Picked> picked = RunNextMove(b, tt, k1, k2, cm);
  ASSERT_EQ(picked.size(), Quiets(b).size() + 2);
  EXPECT_EQ(picked[picked.size() - 2].Move, qxh5);
  EXPECT_EQ(picked.back().Move, rxd5);
  EXPECT_EQ(picked.back().Stage, StageBadCaptures);
  // Written as i + 2 < size, because size - 2 would wrap round for a list with fewer than two
  // moves.
  for (size_t i = 0; i + 2 < picked.size(); i++) EXPECT_FALSE(MoveIsCapture(picked[i].Move));
}

TEST(NextMove, InCheckStoredMoveThenEvasionsBestFirst) {
  FreshStatistics();
  // The queen takes the checking rook, or blocks on d1 where the rook takes her.
  const TBoard b = FromFen("4k3/8/8/8/3Q4/8/8/r3K3 w - - 0 1");
  // The history scores separate the king moves: Kf2 with 40 goes before Kd2 with -40. The winning
  // capture on a1 stands above both and the losing block on d1 below them, whatever their history
  // says.
  Sort.History[6 + 6][Sq("f2")] = 40;
  Sort.History[6 + 6][Sq("d2")] = -40;
  // Killer 1 is a real evasion on purpose. It must come out at the place its history score gives
  // it, not earlier, and the variable must keep its value.
  int32_t tt = Code("e1", "e2"), k1 = Code("e1", "f2"), k2 = 0, cm = 0;
  const std::vector<Picked> picked = RunNextMove(b, tt, k1, k2, cm);
  EXPECT_EQ(Texts(Moves(picked)), "e1e2 d4a1 e1f2 e1d2 d4d1");
  EXPECT_EQ(picked[0].Stage, StageGenerateEvasions);
  EXPECT_EQ(picked[1].Stage, StageEvasions);
  EXPECT_EQ(k1, Code("e1", "f2"));  // killers are not consulted in check

  // A single evasion is handed out as generated, without a score.
  const TBoard one = FromFen("k7/8/8/8/3R4/8/5PPP/r5K1 w - - 0 1");
  TMoveList list;
  // Fills the scores with a marker, so that the last check can tell whether the picker wrote a
  // score for the single move.
  for (Tmove& m : list) m = {0, 4242};
  tt = 0;
  // Done by hand because this part calls the picker without Drain, and the stage still stands
  // where the previous run ended.
  Tree[Ply].Stage = 0;
  EXPECT_EQ(NextMove(list, one, Sort, Tree, tt, k1, k2, cm, Ply, 5, false), Code("d4", "d1"));
  EXPECT_EQ(NextMove(list, one, Sort, Tree, tt, k1, k2, cm, Ply, 5, false), 0);
  EXPECT_EQ(list[0].Score, 4242);
}

// ---------------------------------------------------------------------------------------
// Quiescence and ProbCut pickers.

TEST(NextQuiescenceMove, QuietChecksAtDepthZeroRecapturesOnlyFromDepthMinusFive) {
  FreshStatistics();
  // Captures exd5 and exf5; quiet checks by the rook.
  const TBoard b = FromFen("4k3/8/8/3p1p2/4P3/8/8/R3K3 w - - 0 1");
  TCheckInfo info;
  FillCheckInfo(info, b);
  // The previous move matters through its destination alone: from depth -5 downwards just captures
  // on f5 are given, which leaves exf5.
  const int32_t prev = Code("g6", "f5");
  const std::string checks = Texts(QuietChecks(b, info));
  // If the rook had no quiet check, the expected text for depth 0 would match that for depth -1
  // and the case would show nothing.
  ASSERT_FALSE(checks.empty());
  const struct {
    int32_t depth;
    std::string want;
  } cases[] = {
      {0, "e4d5 e4f5 " + checks}, {-1, "e4d5 e4f5"}, {-4, "e4d5 e4f5"}, {-5, "e4f5"}, {-9, "e4f5"},
  };
  for (const auto& c : cases) {
    TMoveList list;
    int32_t tt = 0;
    const std::vector<Picked> picked =
        Drain([&] { return NextQuiescenceMove(list, b, Sort, Tree, info, tt, Ply, c.depth, prev); });
    EXPECT_EQ(Texts(Moves(picked)), c.want) << "depth " << c.depth;
  }
}

TEST(NextProbCutMove, OnlyCapturesThatReachTheThreshold) {
  FreshStatistics();
  const TBoard b = FromFen("4k3/8/4p1p1/3p3p/8/8/7Q/K2R4 w - - 0 1");  // Rxd5 -400, Qxh5 -800
  const int32_t rxd5 = Take("d1", "d5"), qxh5 = Take("h2", "h5");
  // The threshold itself counts as reached: -400 lets Rxd5 through and 0 does not. A stored
  // capture that qualifies goes first even with the lower value, as Qxh5 does at -800; at -700 it
  // falls short and is cleared.
  const struct {
    int32_t tt, threshold;
    std::string want;
    int32_t ttLeft;
  } cases[] = {
      {0, 0, "", 0},
      {Code("d1", "d4"), 0, "", 0},  // a quiet stored move is never a ProbCut move
      {0, -400, "d1d5", 0},
      {0, -401, "d1d5", 0},
      {qxh5, -800, "h2h5 d1d5", qxh5},
      {qxh5, -700, "d1d5", 0},
      {rxd5, -1000, "d1d5 h2h5", rxd5},
  };
  for (const auto& c : cases) {
    TMoveList list;
    int32_t tt = c.tt;
    const std::vector<Picked> picked =
        Drain([&] { return NextProbCutMove(list, b, Tree, tt, Ply, c.threshold); });
    EXPECT_EQ(Texts(Moves(picked)), c.want) << MoveToText(c.tt) << " " << c.threshold;
    EXPECT_EQ(tt, c.ttLeft);
  }
}

// ---------------------------------------------------------------------------------------
// Walks: every picker against the generators, the exchange values and the legal move list.

std::mt19937 Rng(20240611);

// An empty list gives 0, which stands for no move. The test also keeps the remainder from dividing
// by zero, for instance when the quiet list is empty in check.
int32_t Pick(const std::vector<int32_t>& v) { return v.empty() ? 0 : v[Rng() % v.size()]; }

// Mostly small multiples of 100, so that quiet scores of exactly 0 are common.
void RandomStatistics() {
  ClearHistory(Sort, Tree);
  // A third of the values are 0 outright and the rest are drawn from -200, -100, 0, 100 and 200,
  // so 0 comes up 7 times in 15. The cast comes before the subtraction because the draw is
  // unsigned and 0 - 2 would wrap round.
  auto value = [] { return Rng() % 3 == 0 ? 0 : (int32_t(Rng() % 5) - 2) * 100; };
  for (auto& row : Sort.History)
    for (int32_t& e : row) e = value();
  for (auto& bySquare : Sort.ContinuationHistory)
    for (auto& slice : bySquare)
      for (auto& row : slice)
        for (int32_t& e : row) e = value();
}

// A stored, killer or counter move: none, a random code, a move of the position, or a repeat.
int32_t Candidate(const std::vector<int32_t>& pseudo, const std::vector<int32_t>& quiets, int32_t repeat) {
  // The default covers two of the six outcomes, so a third of the candidates come from the last
  // list and a sixth from each other source. Random 16-bit codes are there to be refused by the
  // picker's own validity tests.
  switch (Rng() % 6) {
    case 0: return 0;
    case 1: return int32_t(Rng() & 0xFFFF);
    case 2: return Pick(pseudo);
    case 3: return repeat;
    default: return Pick(quiets);
  }
}

// What the checks need to know about one position, worked out once by the generators and then
// compared with several picker runs. Either EvasionList is filled or CaptureList and QuietList
// are, depending on whether the side to move is in check; Pseudo holds whichever applies.
struct Oracle {
  std::string Fen;
  std::vector<int32_t> CaptureList, QuietList, EvasionList;
  std::set<int32_t> Pseudo, Legal;
  TBitboard Pinned;
  TCheckInfo Info;
};

Oracle Observe(const TBoard& b) {
  Oracle o;
  o.Fen = testkit::BoardToFen(b);
  if (b.Checkers) {
    o.EvasionList = Evasions(b);
    o.Pseudo.insert(o.EvasionList.begin(), o.EvasionList.end());
  } else {
    o.CaptureList = Captures(b);
    o.QuietList = Quiets(b);
    o.Pseudo.insert(o.CaptureList.begin(), o.CaptureList.end());
    o.Pseudo.insert(o.QuietList.begin(), o.QuietList.end());
  }
  const std::vector<int32_t> legal = Legal(b);
  o.Legal.insert(legal.begin(), legal.end());
  // The side to move is passed twice, so this asks for the pieces that shield its own king. The
  // result goes to IsLegalMove for each move handed out.
  o.Pinned = SliderBlockers(b.SideToMove, b.SideToMove, b);
  FillCheckInfo(o.Info, b);
  return o;
}

// Every move handed out once, each a pseudo-legal move of the position, and the legal ones
// among them exactly the legal moves in want (all of them when want is null).
void CheckOnceAndLegal(const TBoard& b, const Oracle& o, const std::vector<Picked>& picked,
                       const std::set<int32_t>& want, const std::string& what) {
  // seen collects the moves handed out, legal those among them that pass the quick legality test.
  // The assertions are fatal but leave only this function, so the callers ask HasFatalFailure
  // before they go on.
  std::set<int32_t> seen, legal;
  for (const Picked& p : picked) {
    ASSERT_TRUE(seen.insert(p.Move).second) << what << ": " << MoveToText(p.Move) << " twice in " << o.Fen;
    ASSERT_TRUE(o.Pseudo.count(p.Move)) << what << ": " << MoveToText(p.Move) << " is no move of " << o.Fen;
    if (IsLegalMove(p.Move, b, o.Pinned)) legal.insert(p.Move);
  }
  // Compares whole sets, so a move that is missing is found as well as one too many.
  ASSERT_EQ(seen, want) << what << " in " << o.Fen << "\n  got " << Texts(Moves(picked));
  std::set<int32_t> wantLegal;
  for (int32_t m : want)
    if (o.Legal.count(m)) wantLegal.insert(m);
  ASSERT_EQ(legal, wantLegal) << what << ": the legality test does not leave the legal moves in " << o.Fen;
  for (int32_t m : legal) ASSERT_TRUE(o.Legal.count(m)) << what << ": " << MoveToText(m) << " " << o.Fen;
  // Stage values rise in the order the stages run, so comparing neighbours is enough to show that
  // no earlier stage was entered again.
  for (size_t i = 1; i < picked.size(); i++)
    ASSERT_LE(picked[i - 1].Stage, picked[i].Stage) << what << ": stages out of order in " << o.Fen;
}

// Scores of consecutive moves with the given stage do not rise.
template <typename ScoreFn>
void CheckBestFirst(const std::vector<Picked>& picked, int32_t stage, ScoreFn score, const std::string& what) {
  // A flag marks the first move, since scores may be negative and no starting value for last would
  // suit them all. Equal scores pass, and moves of other stages are stepped over without breaking
  // the comparison.
  bool have = false;
  int32_t last = 0;
  for (const Picked& p : picked) {
    if (p.Stage != stage) continue;
    const int32_t s = score(p.Move);
    if (have) {
      ASSERT_LE(s, last) << what << ": " << MoveToText(p.Move) << " out of order in stage " << stage;
    }
    have = true;
    last = s;
  }
}

void CheckNextMove(const TBoard& b, const Oracle& o) {
  const std::vector<int32_t> pseudo(o.Pseudo.begin(), o.Pseudo.end());
  // Each candidate may repeat one chosen before it: killer 1 the stored move, killer 2 killer 1,
  // the counter move either killer. This brings up the duplicates that the picker has to drop.
  const int32_t tt0 = Candidate(pseudo, pseudo, 0);
  const int32_t k10 = Candidate(pseudo, o.QuietList, tt0);
  const int32_t k20 = Candidate(pseudo, o.QuietList, k10);
  const int32_t cm0 = Candidate(pseudo, o.QuietList, Rng() % 2 ? k10 : k20);
  // Depths 1 to 6 lie on both sides of the limit at 2, up to which the remaining quiet moves are
  // left unsorted.
  const int32_t depth = 1 + int32_t(Rng() % 6);
  const bool skip = Rng() % 3 == 0;
  // The picker overwrites its copies when it refuses a move, so the values as given are kept for
  // the comparisons below and for the failure text.
  int32_t tt = tt0, k1 = k10, k2 = k20, cm = cm0;
  const std::vector<Picked> picked = RunNextMove(b, tt, k1, k2, cm, depth, skip);
  const std::string what = "NextMove tt " + MoveToText(tt0) + " killers " + MoveToText(k10) + " " +
                           MoveToText(k20) + " counter " + MoveToText(cm0) + " depth " + std::to_string(depth) +
                           (skip ? " skipping" : "");
  CheckOnceAndLegal(b, o, picked, o.Pseudo, what);
  if (testing::Test::HasFatalFailure()) return;

  // The capture stages hand their exchange values on; nothing else claims one.
  for (const Picked& p : picked) {
    const bool judged = p.Stage == StageGoodCaptures || p.Stage == StageBadCaptures;
    ASSERT_EQ(p.See, judged ? SeeSign(p.Move, b) : SeeUnknown) << what << " " << MoveToText(p.Move);
  }

  const bool inCheck = b.Checkers != 0;
  // The stored move is known by its stage, the generating one that follows it, and not by
  // comparing it with tt, which the picker may have cleared.
  const bool ttGiven = !picked.empty() && picked[0].Stage == (inCheck ? StageGenerateEvasions : StageGenerateCaptures);
  ASSERT_EQ(tt, ttGiven ? tt0 : 0) << what;
  if (ttGiven) {
    ASSERT_EQ(picked[0].Move, tt0) << what;
  }
  // A legal stored move must be handed out. One that is pseudo-legal but leaves the king in check
  // may go either way, so nothing is demanded for it here.
  if (o.Legal.count(tt0)) {
    ASSERT_TRUE(ttGiven) << what << " " << o.Fen;
  }

  if (inCheck) {
    ASSERT_TRUE(k1 == k10 && k2 == k20 && cm == cm0) << what;
    // ttGiven counts as 0 or 1, so the loop starts behind the stored move when there is one.
    for (size_t i = ttGiven; i < picked.size(); i++) ASSERT_EQ(picked[i].Stage, StageEvasions) << what;
    if (o.EvasionList.size() > 1)
      CheckBestFirst(picked, StageEvasions, [&](int32_t m) { return EvasionValue(b, m); }, what);
    return;
  }

  // Killers and counter move: handed out by their own stage exactly when usable.
  const auto usable = [&](int32_t m) {
    // The conditions under which a killer or counter move has to be given: it is there, is not the
    // stored move, has none of the bits in 0xF000 set, goes to an empty square and is legal. Moves
    // that are only pseudo-legal are left open, as for the stored move.
    return m != 0 && m != tt && (m & 0xF000) == 0 && b.Squares[MoveTo(m)] == 0 && o.Legal.count(m);
  };
  // The later candidates are compared with k1 and k2 as the picker left them. A refused killer has
  // become 0 and so no longer counts as a duplicate; whether its twin may be given is then up to
  // usable.
  const struct {
    int32_t given, left, stage;
    bool distinct;
  } stored[] = {
      {k10, k1, StageKiller2, true},
      {k20, k2, StageCounterMove, k20 != k1},
      {cm0, cm, StageGenerateQuiets, cm0 != k1 && cm0 != k2},
  };
  for (const auto& s : stored) {
    bool given = false;
    for (const Picked& p : picked)
      if (p.Stage == s.stage) {
        ASSERT_FALSE(given) << what;
        ASSERT_EQ(p.Move, s.given) << what;
        ASSERT_EQ(p.Move & 0xF000, 0) << what;
        given = true;
      }
    ASSERT_EQ(s.left, given ? s.given : 0) << what << " " << o.Fen;
    if (s.distinct && usable(s.given)) {
      ASSERT_TRUE(given) << what << " " << MoveToText(s.given) << " " << o.Fen;
    }
  }

  const std::set<int32_t> captures(o.CaptureList.begin(), o.CaptureList.end());
  // Starts above any score that can occur here. The best-first moves come before the remaining
  // ones, so by the time a remaining move is compared this holds the lowest score of the
  // best-first part.
  int32_t lowestBest = 1 << 30;
  int32_t bestCount = 0, lastBest = 0;
  for (const Picked& p : picked) {
    const int32_t m = p.Move;
    switch (p.Stage) {
      case StageGoodCaptures:
        ASSERT_TRUE(captures.count(m) && SeeSign(m, b) >= 0) << what << " " << MoveToText(m);
        break;
      case StageBadCaptures:
        ASSERT_TRUE(captures.count(m) && SeeSign(m, b) < 0) << what << " " << MoveToText(m);
        break;
      case StageBestQuiets:
      case StageRemainingQuiets:
        ASSERT_FALSE(captures.count(m)) << what << " " << MoveToText(m);
        if (p.Stage == StageBestQuiets) {
          lastBest = QuietValue(b, m, Ply);
          lowestBest = std::min(lowestBest, lastBest);
          bestCount++;
        } else {
          ASSERT_LE(QuietValue(b, m, Ply), lowestBest) << what << " " << MoveToText(m);
        }
        break;
      default:
        break;
    }
  }
  // Only the last move of the best-first part may score 0 or less.
  int32_t seenBest = 0;
  // The counter goes up only for best-first moves, because && skips it for the others. With
  // bestCount 3 the first two must score above 0, and the third, which may have ended that part,
  // is not tested.
  for (const Picked& p : picked)
    if (p.Stage == StageBestQuiets && ++seenBest < bestCount) {
      ASSERT_GT(QuietValue(b, p.Move, Ply), 0) << what;
    }
  CheckBestFirst(picked, StageGoodCaptures, [&](int32_t m) { return Mvv(b, m); }, what);
  // Negated because losing captures come out in the reverse of the order they were tried in, so
  // their scores must not fall.
  CheckBestFirst(picked, StageBadCaptures, [&](int32_t m) { return -Mvv(b, m); }, what);
  CheckBestFirst(picked, StageBestQuiets, [&](int32_t m) { return QuietValue(b, m, Ply); }, what);
  // Sorting of the remaining moves is promised for depth 3 and more without skipping; otherwise
  // they are in list order, and just the bound against lowestBest applies.
  if (depth > 2 && !skip)
    CheckBestFirst(picked, StageRemainingQuiets, [&](int32_t m) { return QuietValue(b, m, Ply); }, what);
}

void CheckQuiescence(const TBoard& b, const Oracle& o, int32_t prevMove) {
  const std::vector<int32_t> pseudo(o.Pseudo.begin(), o.Pseudo.end());
  // One depth from each range the picker treats differently: 0 with quiet checks, -1 to -4 with
  // captures, -5 to -8 with recaptures. Both random offsets are drawn whichever entry is used, so
  // the number of draws does not depend on the choice.
  const int32_t depths[] = {0, -1 - int32_t(Rng() % 4), -5 - int32_t(Rng() % 4)};
  const int32_t depth = depths[Rng() % 3];
  const int32_t tt0 = Candidate(pseudo, o.CaptureList, 0);
  int32_t tt = tt0;
  TMoveList list;
  const std::vector<Picked> picked =
      Drain([&] { return NextQuiescenceMove(list, b, Sort, Tree, o.Info, tt, Ply, depth, prevMove); });
  const std::string what = "NextQuiescenceMove tt " + MoveToText(tt0) + " depth " + std::to_string(depth) +
                           " after " + MoveToText(prevMove);

  const bool inCheck = b.Checkers != 0;
  const bool ttGiven = !picked.empty() && picked[0].Stage == (inCheck ? StageGenerateEvasions : StageGenerateCaptures);
  ASSERT_EQ(tt, ttGiven ? tt0 : 0) << what;
  if (o.Legal.count(tt0)) {
    ASSERT_TRUE(ttGiven) << what << " " << o.Fen;
  }

  // Builds the expected set from the rules. In check it is the evasions at any depth, and the
  // other lists stay out of it.
  std::set<int32_t> want(o.EvasionList.begin(), o.EvasionList.end());
  std::vector<int32_t> checks;
  if (!inCheck) {
    for (int32_t m : o.CaptureList)
      if (depth >= -4 || MoveTo(m) == MoveTo(prevMove)) want.insert(m);
    if (depth >= 0) checks = QuietChecks(b, o.Info);
    want.insert(checks.begin(), checks.end());
  }
  // An accepted stored move need not belong to the set for this depth; a quiet move, for instance,
  // is outside it at depth -1.
  if (ttGiven) want.insert(tt0);
  CheckOnceAndLegal(b, o, picked, want, what);
  if (testing::Test::HasFatalFailure()) return;

  CheckBestFirst(picked, StageGoodCaptures, [&](int32_t m) { return Mvv(b, m); }, what);
  if (inCheck && o.EvasionList.size() > 1)
    CheckBestFirst(picked, StageEvasions, [&](int32_t m) { return EvasionValue(b, m); }, what);
  // The quiet checks in generation order.
  std::vector<int32_t> gotChecks, wantChecks;
  for (const Picked& p : picked)
    if (p.Stage == StageQuietChecks) gotChecks.push_back(p.Move);
  // A quiet check that was already handed out as the stored move must not come again, so it is
  // taken out of the expected order. If the stored move was refused, the list stays whole.
  for (int32_t m : checks)
    if (m != tt0 || !ttGiven) wantChecks.push_back(m);
  ASSERT_EQ(Texts(gotChecks), Texts(wantChecks)) << what << " " << o.Fen;
}

void CheckProbCut(const TBoard& b, const Oracle& o) {
  if (b.Checkers) return;  // ProbCut runs only out of check
  const std::vector<int32_t> pseudo(o.Pseudo.begin(), o.Pseudo.end());
  // The value -300 also lets some losing captures through, 0 and 1 part even exchanges from
  // winning ones, and the larger values leave out small gains.
  const int32_t thresholds[] = {-300, 0, 1, 100, 250};
  const int32_t threshold = thresholds[Rng() % 5];
  const int32_t tt0 = Candidate(pseudo, o.CaptureList, 0);
  int32_t tt = tt0;
  TMoveList list;
  const std::vector<Picked> picked = Drain([&] { return NextProbCutMove(list, b, Tree, tt, Ply, threshold); });
  const std::string what = "NextProbCutMove tt " + MoveToText(tt0) + " threshold " + std::to_string(threshold);

  const bool ttGiven = !picked.empty() && picked[0].Stage == StageGenerateCaptures;
  ASSERT_EQ(tt, ttGiven ? tt0 : 0) << what;
  if (ttGiven) {
    ASSERT_TRUE(MoveIsCapture(tt0) && StaticExchange(tt0, b) >= threshold) << what;
  }
  // Together with the test above this works in both directions: what is given must qualify, and
  // what is legal and qualifies must be given.
  if (o.Legal.count(tt0) && MoveIsCapture(tt0) && StaticExchange(tt0, b) >= threshold) {
    ASSERT_TRUE(ttGiven) << what << " " << o.Fen;
  }
  std::set<int32_t> want;
  for (int32_t m : o.CaptureList)
    if (StaticExchange(m, b) >= threshold) want.insert(m);
  if (ttGiven) want.insert(tt0);
  CheckOnceAndLegal(b, o, picked, want, what);
  if (testing::Test::HasFatalFailure()) return;
  CheckBestFirst(picked, StageGoodCaptures, [&](int32_t m) { return Mvv(b, m); }, what);
}

void CheckPickers(const TBoard& b, int32_t prevMove) {
  // Kept for the comparison at the end, since the pickers work on b itself and must leave it as it
  // was.
  const TBoard before = b;
  const Oracle o = Observe(b);
  // The searches' shortcuts answer as the full tests do.
  for (int32_t m : o.Pseudo) {
    ASSERT_EQ(MoveGivesCheck(m, o.Info, b), GivesCheck(m, o.Info, b)) << o.Fen << " " << MoveToText(m);
    ASSERT_EQ(MoveIsLegal(m, b, o.Info.Pinned), IsLegalMove(m, b, o.Info.Pinned)) << o.Fen << " " << MoveToText(m);
  }
  // The node's continuation plies point at slices of random moves, or at none.
  for (int back : {1, 2, 4})
    Tree[Ply - back].ContHistory = Rng() % 4 == 0 ? NullContinuationSlice(Sort)
                                                  : ContinuationSlice(Sort, int32_t(Rng() % 13) - 6, Rng() % 64);
  // Several rounds per position, because each draws new stored moves, depth and skip flag. The
  // loops stop at the first fatal failure, so the report is not buried under later ones. The
  // continuation pointers set above stay the same through the rounds.
  for (int i = 0; i < 3 && !testing::Test::HasFatalFailure(); i++) CheckNextMove(b, o);
  for (int i = 0; i < 2 && !testing::Test::HasFatalFailure(); i++) CheckQuiescence(b, o, prevMove);
  if (!testing::Test::HasFatalFailure()) CheckProbCut(b, o);
  ASSERT_TRUE(testkit::SameBoard(b, before)) << "a picker changed the board";
}

// Checks the position before going down, so depth 0 still examines one board. The move just made
// is passed on, since the quiescence picker needs it to know a recapture.
void Walk(TBoard& b, int depth, int32_t prevMove) {
  CheckPickers(b, prevMove);
  if (testing::Test::HasFatalFailure() || depth == 0) return;
  TCheckInfo info;
  FillCheckInfo(info, b);
  // Saved once for the loop, as each UnmakeMove restores this position. A move is taken back even
  // when the walk below it failed, because the failure is tested at the top of the loop.
  TUndo undo;
  SaveUndo(b, undo);
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, b, list);
  for (int32_t i = 0; i < n && !testing::Test::HasFatalFailure(); i++) {
    MakeMove(list[i].Move, b, undo, GivesCheck(list[i].Move, info, b));
    Walk(b, depth - 1, list[i].Move);
    UnmakeMove(list[i].Move, b, undo);
  }
}

// The published perft positions, and the most crowded lists a game can reach: two placements
// with 218 legal moves, nine queens and every other piece besides.
const std::vector<std::string>& CrowdedFens() {
  // Static, so that each call returns the same vector. WalkFens takes begin() and end() from two
  // separate calls, which is valid only if both belong to one container.
  static const std::vector<std::string> fens = {
      "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
      "3Q4/1Q4Q1/4Q3/2Q4R/Q4Q2/3Q4/1Q4Rp/1K1BBNNk w - - 0 1",
  };
  return fens;
}

std::vector<std::string> WalkFens() {
  std::vector<std::string> fens;
  for (const auto& c : testkit::PerftCases()) fens.push_back(c.Fen);
  fens.insert(fens.end(), CrowdedFens().begin(), CrowdedFens().end());
  return fens;
}

TEST(Pickers, HandOutEveryMoveOnceOverPerftWalks) {
  RandomStatistics();
#ifdef CORVANE_SANITIZED
  const int depth = 1;
#else
  const int depth = 2;
#endif
  for (const auto& c : testkit::PerftCases()) {
    TBoard b = FromFen(c.Fen);
    Walk(b, depth, 0);
    if (HasFatalFailure()) return;
  }
  for (const std::string& fen : CrowdedFens()) {
    TBoard b = FromFen(fen);
    // One ply is enough here: with 218 legal moves at the root, 219 positions are checked for each
    // placement, against some 40,000 or more that a second ply could add at such widths.
    Walk(b, 1, 0);
    if (HasFatalFailure()) return;
  }
}

TEST(Pickers, HandOutEveryMoveOnceOverRandomPlayouts) {
  RandomStatistics();
#ifdef CORVANE_SANITIZED
  const int games = 2;
#else
  const int games = 8;
#endif
  // The statistics are drawn once for the whole test, while the continuation slices and stored
  // moves change with the positions. The random sequence runs on from game to game, so repeated
  // games from one FEN need not be alike.
  for (const std::string& fen : WalkFens())
    for (int g = 0; g < games; g++) {
      TBoard b = FromFen(fen);
      int32_t prev = 0;
      for (int ply = 0; ply < 120; ply++) {
        // Runs before the search for legal moves, so a final position of mate or stalemate is also
        // given to the pickers.
        CheckPickers(b, prev);
        if (HasFatalFailure()) return;
        const std::vector<int32_t> legal = Legal(b);
        // Pick would answer an empty list with 0, which is no move and must not reach MakeMove.
        if (legal.empty()) break;
        TCheckInfo info;
        FillCheckInfo(info, b);
        TUndo undo;
        SaveUndo(b, undo);
        // Set before the move is made and kept for the next ply, where it tells the quiescence
        // check which square counts as a recapture. The game only runs forward, so undo is never
        // used to go back.
        prev = Pick(legal);
        MakeMove(prev, b, undo, GivesCheck(prev, info, b));
      }
    }
}

}  // namespace
