/*
 * Checks that SetFen turns position text into a TBoard, that BoardToFen writes it back unchanged,
 * and that MoveToText and PrintBoard give exact output. The fixed cases pin down two sides of the
 * parser: loose text that is accepted with defaults or dropped fields, and impossible positions
 * that are refused with the board left byte for byte as it was. The later tests apply the same
 * rules in bulk, to positions reached by two plies of play and to randomly edited text. Both use
 * the testkit's own position type as a second view of the board.
 */
#include "board/fen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "board/attacks.h"
#include "tests/board_helpers.h"

namespace {

const std::string Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The check is non-fatal: after a refused text the test goes on with the zeroed board, so later
// mismatches in the same test may only be follow-on failures.
TBoard FromFen(const std::string& fen) {
  TBoard b{};
  EXPECT_TRUE(SetFen(fen, b)) << fen;
  return b;
}

// Maps a square name to 0..63 with a1 = 0 and files counting fastest: "d3" gives 3 + 8 x 2 = 19.
// It expects a lower-case file and does no range check.
int Sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// memcmp also compares padding bytes, so the result means something only against a copy made by
// Snapshot; an ordinary copy could differ in padding while every field agrees.
bool SameBytes(const TBoard& a, const TBoard& b) { return std::memcmp(&a, &b, sizeof(TBoard)) == 0; }

// A byte-exact snapshot: a plain copy need not carry the padding.
TBoard Snapshot(const TBoard& b) {
  TBoard copy;
  std::memcpy(&copy, &b, sizeof copy);
  return copy;
}

TEST(Fen, StartPosition) {
  TBoard b = FromFen(Start);
  EXPECT_EQ(b.SideToMove, 0);
  EXPECT_EQ(b.CastleRights, 15);
  EXPECT_EQ(b.EpSquare, -1);
  EXPECT_EQ(b.Rule50, 0);
  EXPECT_EQ(b.MoveNumber, 1);
  EXPECT_EQ(b.PliesFromNull, 0);
  EXPECT_EQ(b.Checkers, 0u);
  EXPECT_EQ(testkit::BoardToFen(b), Start);
  // The position command passes the text with a blank behind it.
  TBoard blank = FromFen(Start + " ");
  EXPECT_TRUE(testkit::SameBoard(b, blank));
}

TEST(Fen, FieldsAsWritten) {
  TBoard e3 = FromFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  EXPECT_EQ(e3.SideToMove, 1);
  // e3 is 4 + 8 x 2 = 20. The next line shows that the file letter is case-sensitive: "E3" is no
  // error, but it leaves no en passant square.
  EXPECT_EQ(e3.EpSquare, 20);
  EXPECT_EQ(FromFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq E3 0 1").EpSquare, -1);

  // The text ends after the en passant field, so both counters take their defaults, 0 and 1.
  TBoard shortText = FromFen("4k3/8/8/8/8/8/8/4K3 w - -");
  EXPECT_EQ(shortText.Rule50, 0);
  EXPECT_EQ(shortText.MoveNumber, 1);
  EXPECT_EQ(shortText.CastleRights, 0);

  TBoard clock = FromFen("4k3/8/8/8/8/8/8/4K3 w - - 37 60");
  EXPECT_EQ(clock.Rule50, 37);
  // The half-move clock also seeds PliesFromNull, since the text tells nothing about earlier null
  // moves.
  EXPECT_EQ(clock.PliesFromNull, 37);
  EXPECT_EQ(clock.MoveNumber, 60);

  // The rights are bits: K 1, Q 2, k 4, q 8, so "Kq" is 1 + 8 = 9. Order does not matter and an
  // unknown letter is skipped, but a dash clears what was read before it: "KQ-k" keeps just k, 4.
  const std::pair<const char*, int> castling[] = {{"KQkq", 15}, {"Kq", 9}, {"-", 0}, {"KQ-k", 4}, {"qkQK", 15},
                                                 {"KxQ", 3}};
  for (auto [field, rights] : castling)
    EXPECT_EQ(FromFen(std::string("r3k2r/8/8/8/8/8/8/R3K2R w ") + field + " - 0 1").CastleRights, rights) << field;

  // Only a lower-case w means white; the other letters tried here, a capital W among them, give
  // black.
  const std::pair<const char*, int> sides[] = {{"w", 0}, {"b", 1}, {"B", 1}, {"W", 1}};
  for (auto [side, colour] : sides)
    EXPECT_EQ(FromFen(std::string("4k3/8/8/8/8/8/8/4K3 ") + side + " - - 0 1").SideToMove, colour) << side;
}

// Checkers holds the enemy pieces attacking the king of the side to move. In the second position
// the knight on d3 and the bishop on h4, through g3 and f2, both reach e1, so two bits are set.
TEST(Fen, CheckersOfTheSideToMove) {
  TBoard single = FromFen("4k3/8/8/8/8/3n4/8/4K3 w - - 0 1");
  EXPECT_EQ(single.Checkers, SquareBB[Sq("d3")]);
  TBoard twice = FromFen("4k3/8/8/8/7b/3n4/8/4K3 w - - 0 1");
  EXPECT_EQ(twice.Checkers, SquareBB[Sq("d3")] | SquareBB[Sq("h4")]);
  TBoard black = FromFen("4k3/8/8/8/8/8/8/R3K2R b - - 0 1");
  EXPECT_EQ(black.Checkers, 0u);
  EXPECT_EQ(FromFen("4k3/8/8/8/8/8/8/4R1K1 b - - 0 1").Checkers, SquareBB[Sq("e1")]);
}

TEST(Fen, LenientForms) {
  const TBoard full = FromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  // Common shortened or padded forms give the same position.
  const char* same[] = {"4k3/8/8/8/8/8/8/4K3 w", "4k3/8/8/8/8/8/8/4K3 w -", "  4k3/8/8/8/8/8/8/4K3   w  -  -  0  1 ",
                        "4k3/8/8/8/8/8/8/4K3\tw\t-\t-\t0\t1\r\n", "4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra fields",
                        "4k3/8/8/8/8/8/8/4K3 w - - x y", "4k3/8/8/8/8/8/8/4K3 w - - -5 +1",
                        "4k3/8/8/8/8/8/8/4K3 w - zz 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0", "4k3/8/8/8/8/8/8/1111K3 w"};
  for (const char* fen : same) EXPECT_TRUE(testkit::SameBoard(FromFen(fen), full)) << fen;

  // The first number does not fit in 64 bits and the second not in 32, so the parser has to limit
  // the value while reading digits; a plain conversion would overflow before any clamp.
  TBoard huge = FromFen("4k3/8/8/8/8/8/8/4K3 w - - 99999999999999999999 123456789012");
  EXPECT_EQ(huge.Rule50, FenCounterLimit);
  EXPECT_EQ(huge.PliesFromNull, FenCounterLimit);
  EXPECT_EQ(huge.MoveNumber, FenCounterLimit);
  EXPECT_TRUE(BoardIsConsistent(huge));
}

TEST(Fen, UnbackedCastlingAndEnPassantAreDropped) {
  struct Case {
    const char* Fen;
    int Rights;
    int Ep;
  };
  // A right survives only while its king and rook both stand on their home squares, and each row
  // shows which bit goes: without the h1 rook, 15 - 1 = 14. An en passant square needs the right
  // rank for the side to move, an enemy pawn just past it, and both the square and the pawn's
  // start square empty. d6 is 3 + 8 x 5 = 43.
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 15, -1},
      {"r3k2r/8/8/8/8/8/8/R3K1R1 w KQkq - 0 1", 14, -1},  // h1 rook moved
      {"r3k2r/8/8/8/8/8/8/1R2K2R w KQkq - 0 1", 13, -1},  // a1 rook moved
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", 12, -1},   // white king moved
      {"r3k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 11, -1},    // h8 rook missing
      {"4k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 7, -1},     // a8 rook missing
      {"r2k3r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 3, -1},    // black king moved
      {"r3k2B/8/8/8/8/8/8/R3K3 w KQkq - 0 1", 10, -1},    // a white piece on h8 is no black rook
      // En passant: kept after a real double push, cleared otherwise.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 0, 43},
      {"4k3/8/8/3p4/8/8/8/4K3 w - d6 0 1", 0, 43},        // no capturer needed
      {"4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1", 0, -1},        // no pawn in front
      {"4k3/8/8/3P4/8/8/8/4K3 w - d6 0 1", 0, -1},        // own pawn in front
      {"4k3/3p4/8/3p4/8/8/8/4K3 w - d6 0 1", 0, -1},      // start square occupied
      {"4k3/8/3n4/3p4/8/8/8/4K3 w - d6 0 1", 0, -1},      // the square itself occupied
      {"4k3/8/8/3p4/8/8/8/4K3 b - d6 0 1", 0, -1},        // wrong side to move
      {"4k3/8/8/8/3p4/8/8/4K3 w - d3 0 1", 0, -1},        // wrong rank for white
      {"4k3/8/8/8/3P4/8/8/4K3 b - d3 0 1", 0, 19},
      {"4k3/8/8/8/3P4/8/8/4K3 b - d3x 0 1", 0, -1},
  };
  // These texts must still be accepted: an unbacked right or en passant square is dropped, and the
  // rest of the position is kept.
  for (const Case& c : cases) {
    TBoard b = FromFen(c.Fen);
    EXPECT_EQ(b.CastleRights, c.Rights) << c.Fen;
    EXPECT_EQ(b.EpSquare, c.Ep) << c.Fen;
    EXPECT_TRUE(BoardIsConsistent(b)) << c.Fen;
  }
}

TEST(Fen, RejectedTextsLeaveTheBoardAlone) {
  // Piece counts are checked against promotion: each piece beyond the starting set uses up one of
  // eight pawns. Ten rooks need eight promotions, so one remaining pawn is already too many, and a
  // second queen is impossible beside eight pawns.
  const char* rejected[] = {
      "",
      "   ",
      "4k3/8/8/8/8/8/8/4K3",                                // no side to move
      "4k3/8/8/8/8/8/8/4K3 ",                               //
      "4k3/8/8/8/8/8/8/4K31 w - - 0 1",                     // rank overflows
      "4k3/8/8/8/8/8/8/4K2RR w - - 0 1",                    //
      "4k3/9/8/8/8/8/8/4K3 w - - 0 1",                      // 9 is no digit of the placement
      "4k3/8/8/8/8/8/8/4K3/8 w - - 0 1",                    // nine ranks
      "4k3/8/8/8/8/8/4K3 w - - 0 1",                        // seven ranks
      "4k3/8/8/8/8/8/8/4K3/ w - - 0 1",                     //
      "4k3/8/8/8//8/8/4K3 w - - 0 1",                       // empty rank
      "4k3/8/8/8/8/8/8/4K2 w - - 0 1",                      // short rank
      "4k3/8/8/8/8/8/8/4K2x w - - 0 1",                     // unknown letter
      "4k3/8/8/8/8/8/8/4K20 w - - 0 1",                     //
      "4k3/8/8/8/8/8/8/8 w - - 0 1",                        // no white king
      "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",                     // two white kings
      "3kk3/8/8/8/8/8/8/4K3 w - - 0 1",                     //
      "8/8/8/8/8/8/8/8 w - - 0 1",                          //
      "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",                     // pawn on the last rank
      "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",                     // pawn on the first rank
      "4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1",              // nine pawns
      "4k3/8/8/8/8/NNNNNNNN/NNN5/4K3 w - - 0 1",            // eleven knights
      "4k3/pppppppp/8/8/8/QQQQQQQQ/QQ6/4K3 w - - 0 1",      // ten queens
      "4k3/8/8/8/8/BBBBBBBB/BBB5/4K3 w - - 0 1",            // eleven bishops
      "rrrrkrrr/rrrr4/8/8/8/8/8/4K3 w - - 0 1",             // eleven rooks
      "4k3/8/8/8/8/8/PPPPPPPP/RNBQKBNRN w - - 0 1",         // overflow on a full rank
      "4k3/8/8/8/8/PPPPPPPP/QQQQQQQQ/1NNNK3 w - - 0 1",     // seventeen pieces
      "4k3/8/8/8/8/P7/RRRRRRRR/RR2K3 w - - 0 1",            // ten rooks and a pawn to promote
      "4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - - 0 1",             // a second queen with all pawns
      "4k3/8/8/8/8/8/4r3/4K3 b - - 0 1",                    // the side not to move is in check
      "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1",                    //
      "8/8/8/8/8/8/3kK3/8 w - - 0 1",                       // kings side by side
  };
  std::mt19937_64 rng(11);
  for (const char* fen : rejected) {
    TBoard b;
    // Gives the padding a known non-zero pattern, so that the byte comparison below is well
    // defined and also notices a stray write there. The set-up that follows has to succeed over
    // this filler, without relying on a cleared board.
    std::memset(&b, 0x5A, sizeof b);
    ASSERT_TRUE(SetFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", b));
    // Arbitrary counter values make a reset by a refused text visible; zeros would hide it.
    b.Nodes = int64_t(rng());
    b.TimeCheckCountdown = int32_t(rng());
    const TBoard before = Snapshot(b);
    EXPECT_FALSE(SetFen(fen, b)) << fen;
    // Comparing after every text catches a parser that writes some squares before it finds the
    // error.
    EXPECT_TRUE(SameBytes(b, before)) << fen;
  }
}

// Nodes and TimeCheckCountdown belong to the running search and not to the position, so a new
// set-up must carry them over while the position fields are replaced.
TEST(Fen, AcceptedTextKeepsTheCounters) {
  TBoard b = FromFen(Start);
  b.Nodes = 987654321;
  b.TimeCheckCountdown = 17;
  ASSERT_TRUE(SetFen("4k3/8/8/8/8/8/8/4K3 b - - 5 9", b));
  EXPECT_EQ(b.Nodes, 987654321);
  EXPECT_EQ(b.TimeCheckCountdown, 17);
  EXPECT_EQ(b.CapturedPiece, 0);
  EXPECT_EQ(b.SideToMove, 1);
}

// Published positions and every position two plies from them read back to the same text.
TEST(Fen, RoundTrips) {
  int checked = 0;
  for (const auto& c : testkit::PerftCases()) {
    const TBoard root = FromFen(c.Fen);
    EXPECT_EQ(testkit::BoardToFen(root), c.Fen);
    const testkit::TPos pos = testkit::PosFromBoard(root);
    for (int32_t m1 : testkit::PseudoMoves(pos)) {
      const testkit::TPos p1 = testkit::Apply(pos, m1);
      // PseudoMoves may leave the mover's own king attacked. After Apply the side to move is the
      // opponent, so this asks whether p1.Side attacks the king of the side that just moved, and
      // skips the move if so.
      if (testkit::Attacked(p1, testkit::KingOf(p1, pos.Side), p1.Side)) continue;
      for (int32_t m2 : testkit::PseudoMoves(p1)) {
        const testkit::TPos p2 = testkit::Apply(p1, m2);
        if (testkit::Attacked(p2, testkit::KingOf(p2, p1.Side), p2.Side)) continue;
        const std::string fen = testkit::PosToFen(p2);
        TBoard b{};
        ASSERT_TRUE(SetFen(fen, b)) << fen;
        ASSERT_EQ(testkit::BoardToFen(b), fen);
        ASSERT_TRUE(BoardIsConsistent(b)) << fen;
        checked++;
      }
    }
  }
  // Guards against a test that passes because the move loops produced almost nothing.
  EXPECT_GT(checked, 10000);
}

TEST(Fen, MoveText) {
  // A move packs the from square in bits 0-5, the to square in bits 6-11 and a promotion code from
  // bit 12: 1804 = 12 + 28 x 64 is e2e4, and 24372 adds 5 x 4096 for the queen. Codes 2 to 5 print
  // n, b, r, q; 1, 6 and 7 print no letter. Bit 15 leaves the text unchanged, as 57140 shows.
  // Castling is written as the king's move.
  const std::pair<int32_t, const char*> cases[] = {
      {1804, "e2e4"},  {24372, "e7e8q"}, {57140, "e7e8q"}, {388, "e1g1"},   {132, "e1c1"},
      {4028, "e8g8"},  {3772, "e8c8"},   {0, "a1a1"},      {4095, "h8h8"},
      {52 | (60 << 6) | (2 << 12), "e7e8n"},               {52 | (60 << 6) | (3 << 12), "e7e8b"},
      {52 | (60 << 6) | (4 << 12), "e7e8r"},               {52 | (60 << 6) | (1 << 12), "e7e8"},
      {52 | (60 << 6) | (6 << 12), "e7e8"},                {52 | (60 << 6) | (7 << 12) | 32768, "e7e8"},
  };
  for (auto [move, text] : cases) EXPECT_EQ(MoveToText(move), text) << move;
}

// Random and mutated texts: an accepted text gives a consistent, legal set-up that reads back
// the same; a rejected one leaves every byte of the board as it was.
TEST(Fen, FuzzedTexts) {
#ifdef CORVANE_SANITIZED
  const int rounds = 30000;
#else
  const int rounds = 300000;
#endif
  // The fixed seed makes each run try the same texts, so a failure can be repeated.
  std::mt19937_64 rng(99);
  const std::string alphabet = "pnbrqkPNBRQK12345678/ wb-KQkqabcdefgh0123456789x\t";
  std::vector<std::string> seeds;
  for (const auto& c : testkit::PerftCases()) seeds.push_back(c.Fen);
  seeds.push_back("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");

  // One board lives through all rounds, so each refused text is tested against the position last
  // accepted and not against one fixed set-up.
  TBoard board;
  std::memset(&board, 0x33, sizeof board);
  ASSERT_TRUE(SetFen(Start, board));
  int accepted = 0;
  for (int i = 0; i < rounds; i++) {
    std::string text;
    // One text in ten is pure noise from the alphabet; the others are valid seeds with one to
    // three edits, which stay close enough to real positions to get past the first checks.
    if (i % 10 == 0) {
      const size_t len = rng() % 80;
      for (size_t k = 0; k < len; k++) text += alphabet[rng() % alphabet.size()];
    } else {
      text = seeds[rng() % seeds.size()];
      const int edits = 1 + int(rng() % 3);
      for (int e = 0; e < edits; e++) {
        // Deletions can empty the text, and a modulo by zero must be avoided; position 0 is still
        // valid for the insertion below.
        const size_t at = text.empty() ? 0 : rng() % text.size();
        switch (rng() % 4) {
          case 0: if (!text.empty()) text[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: text.insert(text.begin() + at, alphabet[rng() % alphabet.size()]); break;
          case 2: if (!text.empty()) text.erase(at, 1); break;
          // Any byte value may appear here, including zero and values that are negative as a
          // signed char, which the parser must take without misreading them.
          default: if (!text.empty()) text[at] = char(rng() % 256); break;
        }
      }
    }
    const TBoard before = Snapshot(board);
    if (!SetFen(text, board)) {
      ASSERT_TRUE(SameBytes(board, before)) << text;
      continue;
    }
    accepted++;
    ASSERT_TRUE(BoardIsConsistent(board)) << text;
    const testkit::TPos pos = testkit::PosFromBoard(board);
    // The side that has just moved may not have left its king attacked, since the side to move
    // could then capture it.
    ASSERT_FALSE(testkit::Attacked(pos, board.KingSquare[pos.Side ^ 1], pos.Side)) << text;
    ASSERT_FALSE(board.PieceBB[1] & (RankBB[1] | RankBB[8])) << text;
    ASSERT_LE(BitCount(board.ColorBB[0]), 16) << text;
    ASSERT_LE(BitCount(board.ColorBB[1]), 16) << text;
    TBoard again = board;
    ASSERT_TRUE(SetFen(testkit::BoardToFen(board), again)) << text;
    ASSERT_TRUE(testkit::SameBoard(again, board)) << text;
  }
  // At least one text in twenty must be accepted, 15000 of 300000 in the full run; otherwise the
  // checks on accepted boards would hardly be exercised.
  EXPECT_GT(accepted, rounds / 20);
}

TEST(Fen, PrintBoardLayout) {
  // The right K prints as W0-0 and q as B0-0-0. The en passant square shows because the e4 pawn
  // backs it with black to move; without that pawn SetFen would drop it and the expected text
  // would change.
  TBoard b = FromFen("r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 7 40");
  testing::internal::CaptureStdout();
  PrintBoard(b);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "8  r...k..r\n7  ........\n6  ........\n5  ........\n4  ....Pp..\n3  ........\n2  ........\n"
            "1  R...K..R\n   abcdefgh\nBlack move EnPass-e3 W0-0 B0-0-0 7 40\n");
}

}  // namespace
