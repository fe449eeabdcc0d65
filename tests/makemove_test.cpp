/*
 * Makes and unmakes chess moves on loaded positions and compares the board with worked values,
 * with from-scratch values and with a second, independent move applier. Load fills a zeroed board,
 * Make wraps the sequence SaveUndo, check test, MakeMove and consistency check, and the tests then
 * look at single fields or unmake and compare bytes. The check test and SaveUndo have to see the
 * position before the move, since MakeMove changes the board in place. Walk applies the same
 * checks recursively over whole move trees, with one undo record per level.
 */
#include "board/makemove.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/movegen.h"
#include "eval/tables.h"
#include "tests/board_helpers.h"

namespace {

// Zero-filled first, so that a byte compare also covers the padding.
void Load(TBoard& b, const std::string& fen) {
  std::memset(&b, 0, sizeof b);
  // A failed ASSERT returns from Load only, so the calling test runs on with whatever board is
  // there; the failure itself is still recorded.
  ASSERT_TRUE(SetFen(fen, b)) << fen;
}

// Squares count from a1 = 0 along the ranks: "e2" gives 4 + 8 * 1 = 12. The name is not checked,
// so it must be a lower-case file letter and a rank digit.
int Sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// The capture flag is not derived from a board, so the caller must pass it, also for en passant,
// where the destination is empty. Promotion codes are piece numbers: 2 knight, 5 queen.
int32_t Move(const char* from, const char* to, int promo = 0, bool capture = false) {
  return testkit::Code(Sq(from), Sq(to), promo, capture);
}

bool Gives(const TBoard& b, int32_t move) {
  TCheckInfo info;
  FillCheckInfo(info, b);
  return GivesCheck(move, info, b);
}

// Makes the move with a fresh undo record and checks the result against the from-scratch
// values; returns the record so that the caller can unmake.
TUndo Make(TBoard& b, int32_t move) {
  TUndo undo;
  std::memset(&undo, 0, sizeof undo);
  SaveUndo(b, undo);
  // Gives is evaluated as an argument, before MakeMove starts, so it still sees the position the
  // move is played from.
  MakeMove(move, b, undo, Gives(b, move));
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(BoardIsConsistent(b)) << MoveToText(move);
  return undo;
}

struct TMakeCase {
  const char* Name;
  const char* Fen;
  int32_t Move;
};

// GoogleTest finds this by argument lookup and prints the position and move of a failing case
// instead of raw bytes.
void PrintTo(const TMakeCase& c, std::ostream* os) { *os << c.Fen << " " << MoveToText(c.Move); }

class MakeAndUnmake : public testing::TestWithParam<TMakeCase> {};

TEST_P(MakeAndUnmake, KeepsEveryFieldAndRestoresTheBoard) {
  TBoard b, before;
  Load(b, GetParam().Fen);
  // Copied as bytes because plain assignment need not carry the padding over, and the memcmp below
  // compares that too.
  std::memcpy(&before, &b, sizeof b);
  const TUndo undo = Make(b, GetParam().Move);
  UnmakeMove(GetParam().Move, b, undo);
  EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
  EXPECT_TRUE(testkit::SameBoard(b, before));
}

// Castling is coded as the king's two-square step, with the rook's move left to MakeMove.
const TMakeCase MakeCases[] = {
    {"DoublePush", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", Move("e2", "e4")},
    {"ShortCastle", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", Move("e1", "g1")},
    {"LongCastleBlack", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", Move("e8", "c8")},
    {"RookTakesRook", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", Move("h1", "h8", 0, true)},
    {"EnPassant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", Move("e5", "d6", 0, true)},
    {"BlackEnPassant", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", Move("d4", "e3", 0, true)},
    {"Promotion", "8/4P3/8/8/8/8/k7/4K3 w - - 0 1", Move("e7", "e8", 5)},
    {"UnderPromotionCapture", "3r4/4P3/8/8/8/8/k7/4K3 w - - 0 1", Move("e7", "d8", 2, true)},
    {"BlackPromotionCapture", "4k3/8/8/8/8/8/6p1/4K2R b K - 0 1", Move("g2", "h1", 5, true)},
    {"DiscoveredCheck", "4k3/8/8/8/8/8/4N3/K3R3 w - - 0 1", Move("e2", "d4")},
    {"DoubleCheck", "4k3/8/8/8/4N3/8/8/K3R3 w - - 0 1", Move("e4", "d6")},
    {"KingTakes", "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", Move("e1", "d2", 0, true)},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Moves, MakeAndUnmake, testing::ValuesIn(MakeCases),
                         [](const testing::TestParamInfo<TMakeCase>& p) { return p.param.Name; });

TEST(MakeMove, DoublePushSetsTheEnPassantSquare) {
  TBoard b, before;
  Load(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  before = b;
  TUndo undo = Make(b, Move("e2", "e4"));
  EXPECT_EQ(b.EpSquare, 20);
  // The XOR of two keys cancels all unchanged terms and leaves what the move touched: the side,
  // the pawn leaving e2 (12) and arriving on e4 (28), and the en-passant square e3 (20). That
  // square is set although no black pawn stands ready to capture there.
  EXPECT_EQ(b.Key ^ before.Key, SideKey ^ PieceKeys[0][1][12] ^ PieceKeys[0][1][28] ^ EnPassantKeys[20]);
  EXPECT_EQ(b.PawnKey ^ before.PawnKey, PieceKeys[0][1][12] ^ PieceKeys[0][1][28]);
  EXPECT_EQ(b.Rule50, 0);
  EXPECT_EQ(b.PliesFromNull, 1);
  EXPECT_EQ(b.CapturedPiece, 0);
  EXPECT_EQ(b.Checkers, 0u);
  EXPECT_EQ(b.SideToMove, 1);
  EXPECT_FALSE(undo.IsCapture || undo.IsCastle || undo.IsEnPassant);

  // A quiet knight move takes the en-passant key out again and counts toward the 50 moves.
  const TBoard afterPush = b;
  Make(b, Move("g8", "f6"));
  EXPECT_EQ(b.EpSquare, -1);
  EXPECT_EQ(b.Key ^ afterPush.Key, SideKey ^ EnPassantKeys[20] ^ PieceKeys[1][2][62] ^ PieceKeys[1][2][45]);
  EXPECT_EQ(b.Rule50, 1);
  // Still 1 after Black's reply, since making a move does not advance the move number.
  EXPECT_EQ(b.MoveNumber, 1);
}

TEST(MakeMove, CastlingMovesTheRookAndDropsTheRights) {
  TBoard b, before;
  Load(b, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  before = b;
  // 388 is e1g1 written out: from-square 4 in the low six bits plus 6 * 64 for the to-square.
  const TUndo undo = Make(b, 388);
  EXPECT_TRUE(undo.IsCastle);
  EXPECT_EQ(b.Squares[Sq("f1")], 4);
  EXPECT_EQ(b.Squares[Sq("h1")], 0);
  EXPECT_EQ(b.KingSquare[0], Sq("g1"));
  EXPECT_EQ(b.CastleRights, 12);
  // Castling keys are indexed by the whole rights mask, so the term for 15 goes out and the one
  // for 12 comes in. King (6) and rook (4) each add a from and a to term.
  EXPECT_EQ(b.Key ^ before.Key, SideKey ^ CastleKeys[15] ^ CastleKeys[12] ^ PieceKeys[0][6][4] ^ PieceKeys[0][6][6] ^
                                    PieceKeys[0][4][7] ^ PieceKeys[0][4][5]);
  EXPECT_EQ(b.Rule50, 1);
}

TEST(MakeMove, CaptureOfARookTakesItsRightAndMaterial) {
  TBoard b, before;
  Load(b, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  before = b;
  const TUndo undo = Make(b, Move("h1", "h8", 0, true));
  EXPECT_TRUE(undo.IsCapture);
  EXPECT_FALSE(undo.IsEnPassant);
  // One move costs two rights: 0xFE clears bit 0 because the h1 rook left, 0xFB clears bit 2
  // because the h8 rook was taken, so 15 becomes 10.
  EXPECT_EQ(b.CastleRights, 15 & 0xFE & 0xFB);
  EXPECT_EQ(b.CapturedPiece, -4);
  EXPECT_EQ(b.NonPawnMaterial[1], before.NonPawnMaterial[1] - 500);
  // The last index is a piece count. Black goes from two rooks to one, so the key for two is
  // swapped for the key for one.
  EXPECT_EQ(b.MaterialKey ^ before.MaterialKey, MaterialKeys[1][4][2] ^ MaterialKeys[1][4][1]);
  EXPECT_EQ(b.Rule50, 0);
}

TEST(MakeMove, EnPassantTakesThePawnBehindTheDestination) {
  TBoard b, before;
  Load(b, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  before = b;
  const TUndo undo = Make(b, Move("e5", "d6", 0, true));
  EXPECT_TRUE(undo.IsEnPassant);
  EXPECT_EQ(b.Squares[Sq("d5")], 0);
  EXPECT_EQ(b.Squares[Sq("d6")], 1);
  EXPECT_EQ(b.CapturedPiece, -1);
  // The victim's term belongs to d5, not to the destination d6.
  EXPECT_EQ(b.PawnKey ^ before.PawnKey, PieceKeys[1][1][Sq("d5")] ^ PieceKeys[0][1][Sq("e5")] ^ PieceKeys[0][1][Sq("d6")]);
  EXPECT_EQ(b.MaterialKey ^ before.MaterialKey, MaterialKeys[1][1][1] ^ MaterialKeys[1][1][0]);
  UnmakeMove(Move("e5", "d6", 0, true), b, undo);
  EXPECT_EQ(b.Squares[Sq("d5")], -1);
  EXPECT_TRUE(testkit::SameBoard(b, before));
}

TEST(MakeMove, PromotionTradesThePawnForThePiece) {
  TBoard b, before;
  Load(b, "3r4/4P3/8/8/8/8/k7/4K3 w - - 0 1");
  before = b;
  Make(b, Move("e7", "e8", 5));
  EXPECT_EQ(b.Squares[Sq("e8")], 5);
  // The only pawn is gone, and the XOR over no pawns is zero.
  EXPECT_EQ(b.PawnKey, 0u);
  EXPECT_EQ(b.NonPawnMaterial[0], before.NonPawnMaterial[0] + 960);
  EXPECT_EQ(b.MaterialKey ^ before.MaterialKey,
            MaterialKeys[0][1][1] ^ MaterialKeys[0][1][0] ^ MaterialKeys[0][5][0] ^ MaterialKeys[0][5][1]);
  EXPECT_EQ(b.PsqMg, before.PsqMg - PstMg[0][1][Sq("e7")] + PstMg[0][5][Sq("e8")]);
  EXPECT_EQ(b.Rule50, 0);

  // Taking the rook as a knight removes the victim too.
  Load(b, "3r4/4P3/8/8/8/8/k7/4K3 w - - 0 1");
  Make(b, Move("e7", "d8", 2, true));
  EXPECT_EQ(b.Squares[Sq("d8")], 2);
  EXPECT_EQ(b.CapturedPiece, -4);
  // The saved values still apply, as the same position was loaded again.
  EXPECT_EQ(b.NonPawnMaterial[0], before.NonPawnMaterial[0] + 320);
  EXPECT_EQ(b.NonPawnMaterial[1], before.NonPawnMaterial[1] - 500);
}

TEST(MakeMove, CheckersFollowTheGivesCheckFlag) {
  struct {
    const char* Fen;
    int32_t Move;
    TBitboard Checkers;
  } cases[] = {
      // The knight uncovers the rook; then the knight checks as well.
      {"4k3/8/8/8/8/8/4N3/K3R3 w - - 0 1", Move("e2", "d4"), SquareBB[Sq("e1")]},
      {"4k3/8/8/8/4N3/8/8/K3R3 w - - 0 1", Move("e4", "d6"), SquareBB[Sq("e1")] | SquareBB[Sq("d6")]},
      {"4k3/8/8/8/8/8/8/K6R w - - 0 1", Move("a1", "b1"), 0},
  };
  for (const auto& c : cases) {
    TBoard b;
    Load(b, c.Fen);
    TUndo undo;
    SaveUndo(b, undo);
    EXPECT_EQ(Gives(b, c.Move), c.Checkers != 0) << c.Fen;
    // The flag is true even for the king move that gives no check, so the checkers have to come
    // from the board and turn out empty.
    MakeMove(c.Move, b, undo, true);
    EXPECT_EQ(b.Checkers, c.Checkers) << c.Fen;
    UnmakeMove(c.Move, b, undo);
    // The flag is trusted: without it the checkers are left empty.
    MakeMove(c.Move, b, undo, false);
    EXPECT_EQ(b.Checkers, 0u) << c.Fen;
  }
}

TEST(MakeNullMove, PassesTheTurnAndUnmakes) {
  TBoard b, before;
  Load(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  // The double push leaves an en-passant square, so the null move has a key term to remove.
  Make(b, Move("e2", "e4"));
  std::memcpy(&before, &b, sizeof b);
  TUndo undo;
  SaveUndo(b, undo);
  MakeNullMove(b);
  EXPECT_EQ(b.EpSquare, -1);
  EXPECT_EQ(b.Key ^ before.Key, EnPassantKeys[20] ^ SideKey);
  EXPECT_EQ(b.Rule50, before.Rule50 + 1);
  EXPECT_EQ(b.PliesFromNull, 0);
  EXPECT_EQ(b.SideToMove, 0);
  EXPECT_TRUE(BoardIsConsistent(b));
  UnmakeNullMove(b, undo);
  EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
}

TEST(MakeMove, NestedBracketsRestoreEachLevel) {
  TBoard b, start, afterFirst;
  Load(b, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  std::memcpy(&start, &b, sizeof b);
  const int32_t m1 = Move("e1", "c1"), m2 = Move("b4", "c3", 0, true);
  TUndo u1, u2;
  SaveUndo(b, u1);
  MakeMove(m1, b, u1, Gives(b, m1));
  std::memcpy(&afterFirst, &b, sizeof b);
  SaveUndo(b, u2);
  MakeMove(m2, b, u2, Gives(b, m2));
  EXPECT_TRUE(BoardIsConsistent(b));
  // Unmaking runs in reverse order, each move with its own record, because a record describes only
  // the position just before its move.
  UnmakeMove(m2, b, u2);
  EXPECT_EQ(std::memcmp(&b, &afterFirst, sizeof b), 0);
  UnmakeMove(m1, b, u1);
  EXPECT_EQ(std::memcmp(&b, &start, sizeof b), 0);
}

// ---------------------------------------------------------------------------------------
// The strong oracle: over every move of short perft walks, the incremental fields equal
// their from-scratch values, the placement equals the test kit's own move applier, and every
// unmake (of moves and null moves) gives back the board byte for byte.

// MakeMove<false> must give the full make's board but for the keys, sums and counters, which
// keep the parent's values.
void ExpectCountedChild(const TBoard& counted, const TBoard& full, const TBoard& parent, const std::string& what) {
  TBoard want;
  // Starting from the full child means that a field not listed below must match it exactly.
  std::memcpy(&want, &full, sizeof want);
  want.Key = parent.Key;
  want.PawnKey = parent.PawnKey;
  want.MaterialKey = parent.MaterialKey;
  want.NonPawnMaterial[0] = parent.NonPawnMaterial[0];
  want.NonPawnMaterial[1] = parent.NonPawnMaterial[1];
  want.PsqMg = parent.PsqMg;
  want.PsqEg = parent.PsqEg;
  want.Rule50 = parent.Rule50;
  want.PliesFromNull = parent.PliesFromNull;
  ASSERT_EQ(std::memcmp(&counted, &want, sizeof want), 0) << what;
}

// The check info and the undo record are taken once and serve all moves of this node, which holds
// only because each unmake brings the same position back.
void Walk(TBoard& b, int depth) {
  TBoard before;
  std::memcpy(&before, &b, sizeof b);
  TCheckInfo info;
  FillCheckInfo(info, b);
  TUndo undo;
  SaveUndo(b, undo);
  const testkit::TPos pos = testkit::PosFromBoard(b);
  const std::string fen = testkit::PosToFen(pos);

  // Passing while in check would leave the king to be captured, so null moves are tried only out
  // of check.
  if (!b.Checkers) {
    MakeNullMove(b);
    ASSERT_TRUE(BoardIsConsistent(b)) << "null move in " << fen;
    UnmakeNullMove(b, undo);
    ASSERT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "null move in " << fen;
  }

  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, b, list);
  for (int32_t i = 0; i < n; i++) {
    const int32_t m = list[i].Move;
    TBoard counted;
    MakeMove<false>(m, b, undo, GivesCheck(m, info, b));
    std::memcpy(&counted, &b, sizeof b);
    // The template argument must match the make: the reduced make left keys and sums alone, so
    // there is nothing of them to take back.
    UnmakeMove<false>(m, b, undo);
    ASSERT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "counted unmake of " << MoveToText(m) << " in " << fen;
    MakeMove(m, b, undo, GivesCheck(m, info, b));
    ExpectCountedChild(counted, b, before, MoveToText(m) + " in " + fen);
    ASSERT_TRUE(BoardIsConsistent(b)) << MoveToText(m) << " in " << fen;
    testkit::TPos want = testkit::Apply(pos, m);
    want.MoveNumber = pos.MoveNumber;  // the board keeps the number it was set up with
    ASSERT_EQ(testkit::PosToFen(testkit::PosFromBoard(b)), testkit::PosToFen(want)) << MoveToText(m) << " in " << fen;
    ASSERT_EQ(b.PliesFromNull, before.PliesFromNull + 1) << MoveToText(m) << " in " << fen;
    if (depth > 1) Walk(b, depth - 1);
    // A failure further down returns with moves still on the board, so this must stop before the
    // unmake and its compare add misleading errors.
    if (testing::Test::HasFatalFailure()) return;
    UnmakeMove(m, b, undo);
    ASSERT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "unmake of " << MoveToText(m) << " in " << fen;
  }
}

TEST(MakeMove, RestoresEveryFieldOverPerftWalks) {
  const int depth = 3;
  for (const auto& c : testkit::PerftCases()) {
    TBoard b;
    Load(b, c.Fen);
    // Non-zero values make a change to these two counters show up in the byte compares.
    b.Nodes = 12345;
    b.TimeCheckCountdown = 77;
    Walk(b, depth);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
