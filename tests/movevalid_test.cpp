#include "board/movevalid.h"

#include <gtest/gtest.h>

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

// Coordinate text to a code with the capture flag given explicitly ("x" after the squares),
// so that wrongly flagged codes can be written too.
int32_t CodeOf(const std::string& text) {
  const int from = Sq(text.substr(0, 2)), to = Sq(text.substr(2, 2));
  int promo = 0;
  bool capture = false;
  for (char ch : text.substr(4)) {
    if (ch == 'x') capture = true;
    else promo = int(std::string(".pnbrq").find(ch));
  }
  return testkit::Code(from, to, promo, capture);
}

struct TValidCase {
  const char* Name;
  const char* Fen;
  const char* Move;
  bool Valid;
};

const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

const TValidCase ValidCases[] = {
    {"NullCode", Start, "a1a1", false},
    {"PieceOfTheOtherSide", Start, "e7e5", false},
    {"EmptyFromSquare", Start, "e4e5", false},
    {"OntoOwnPiece", Start, "b1d2", false},
    {"DoublePush", Start, "e2e4", true},
    {"DoublePushOverAPiece", "4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "e2e4", false},
    {"DoublePushNotFromHome", "4k3/8/8/8/8/4P3/8/4K3 w - - 0 1", "e3e5", false},
    {"PushWithCaptureFlag", Start, "e2e3x", false},
    {"PushOntoAPiece", "4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "e2e3", false},
    {"PawnCapture", "4k3/8/8/8/8/3p4/4P3/4K3 w - - 0 1", "e2d3x", true},
    {"PawnCaptureWithoutFlag", "4k3/8/8/8/8/3p4/4P3/4K3 w - - 0 1", "e2d3", false},
    {"PawnCaptureOfNothing", Start, "e2d3x", false},
    {"PawnCaptureBackward", "4k3/8/8/8/3P4/2p5/8/4K3 b - - 0 1", "c3d4x", false},
    {"PawnToLastRankWithoutPromotion", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", false},
    {"Promotion", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", true},
    {"PromotionByAKnight", "4k3/8/8/8/8/8/6N1/4K3 w - - 0 1", "g2h4q", false},
    {"PromotionOffTheLastRank", "4k3/8/8/8/8/1P6/8/4K3 w - - 0 1", "b3b4q", false},
    // Pins are the legality test's business.
    {"PinnedPiece", "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "e2d3", true},
    {"KnightCapture", "4k3/8/8/8/8/5p2/8/4K1N1 w - - 0 1", "g1f3x", true},
    // Only the exact code of the generators passes: a flag that disagrees with the
    // destination would be misread when the move is made.
    {"KnightCaptureWithoutFlag", "4k3/8/8/8/8/5p2/8/4K1N1 w - - 0 1", "g1f3", false},
    {"KnightQuietWithFlag", "4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1f3x", false},
    {"SliderThroughAPiece", Start, "a1a3", false},
    {"KingOntoAttackedSquareOutOfCheck", "4k3/8/8/8/8/8/r7/4K3 w - - 0 1", "e1e2", true},
    {"Castling", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true},
    {"CastlingWithoutTheRight", "4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1g1", false},
    {"CastlingThroughAttack", "4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", "e1g1", false},
    {"CastlingIntoAttack", "4k3/8/8/8/8/8/6r1/4K2R w K - 0 1", "e1g1", false},
    {"CastlingWithFlag", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1x", false},
    {"KingTwoFilesOffHome", "4k3/8/8/8/4K3/8/8/8 w - - 0 1", "e4g4", false},
    {"EnPassant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6x", true},
    {"EnPassantWithoutTheSquare", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "e5d6x", false},
    {"EnPassantExposingTheKing", "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "e5d6x", false},
    {"BlockInCheck", "4k3/4r3/8/8/8/8/3B4/4K3 w - - 0 1", "d2e3", true},
    {"CaptureTheCheckerInCheck", "4k3/4r3/8/8/1B6/8/8/4K3 w - - 0 1", "b4e7x", true},
    {"UnrelatedMoveInCheck", "4k3/4r3/8/8/8/8/3B4/4K3 w - - 0 1", "d2c3", false},
    {"KingAlongTheCheckingLine", "4k3/4r3/8/8/8/8/8/4K3 w - - 0 1", "e1e2", false},
    {"KingAwayFromTheCheckingLine", "4k3/4r3/8/8/8/8/8/4K3 w - - 0 1", "e1d1", true},
    // The slider's ray runs on behind the king once it has left e1.
    {"KingStepsBackOnTheCheckingLine", "4k3/8/8/8/4r3/8/4K3/8 w - - 0 1", "e2e1", false},
    {"CaptureOneCheckerInDoubleCheck", "4r2k/8/8/8/8/R2n4/8/4K3 w - - 0 1", "a3d3x", false},
    {"KingMoveInDoubleCheck", "4r2k/8/8/8/8/R2n4/8/4K3 w - - 0 1", "e1f1", true},
    {"CaptureTheOnlyChecker", "7k/8/8/8/8/R2n4/8/4K3 w - - 0 1", "a3d3x", true},
};

class MoveIsValidCases : public testing::TestWithParam<TValidCase> {};

TEST_P(MoveIsValidCases, Answer) {
  const TValidCase& c = GetParam();
  TBoard b{};
  ASSERT_TRUE(SetFen(c.Fen, b)) << c.Fen;
  EXPECT_EQ(MoveIsValid(CodeOf(c.Move), b), c.Valid) << c.Fen << " " << c.Move;
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveIsValidCases, testing::ValuesIn(ValidCases),
                         [](const testing::TestParamInfo<TValidCase>& c) { return std::string(c.param.Name); });

// ---------------------------------------------------------------------------------------
// Every 16-bit code in every position of random playouts against the rule worked out on a
// plain square array: a promotion, en-passant or castling code is valid exactly when the
// legal list has it; any other code when it is one of the pseudo-legal moves (exact code)
// and, in check, a king move to a safe square or a move that removes the check of every
// checker (pins aside).

bool IsSpecialCode(const testkit::TPos& p, int32_t m) {
  const int from = m & 63, to = (m >> 6) & 63, type = std::abs(p.Sq[from]);
  if (m & 0x7000) return true;
  if (type == 1 && (m & 32768) && p.Sq[to] == 0 && to == p.Ep) return true;
  return type == 6 && std::abs(from - to) == 2;
}

std::vector<uint8_t> ExpectedValid(const TBoard& b) {
  const testkit::TPos p = testkit::PosFromBoard(b);
  const int k = testkit::KingOf(p, p.Side);
  const TBitboard checkers = testkit::SlowAttackers(p, k) & b.ColorBB[p.Side ^ 1];

  std::vector<uint8_t> legal(65536, 0), pseudo(65536, 0), want(65536, 0);
  TMoveList list;
  const int32_t n = GenerateLegalMoves(0, b, list);
  for (int32_t i = 0; i < n; i++) legal[list[i].Move] = 1;
  for (int32_t m : testkit::PseudoMoves(p)) {
    bool ok = true;
    if (checkers) {
      const testkit::TPos after = testkit::Apply(p, m);
      if ((m & 63) == k) {
        ok = !testkit::Attacked(after, (m >> 6) & 63, p.Side ^ 1);
      } else {
        for (TBitboard c = checkers; c; c &= c - 1) {
          const int s = BitScanForward(c);
          if (after.Sq[s] == p.Sq[s] && (testkit::SlowPieceAttacks(p.Sq[s], s, testkit::Occupancy(after)) & SquareBB[k]))
            ok = false;
        }
      }
    }
    pseudo[m] = ok;
  }
  for (int32_t m = 0; m < 65536; m++) {
    if ((m & 63) == ((m >> 6) & 63)) continue;
    want[m] = IsSpecialCode(p, m) ? legal[m] : pseudo[m];
  }
  return want;
}

std::vector<TBoard> PlayoutPositions(int games, int plies) {
  // Checks, double checks, en passant and castling rights in reach.
  return testkit::PlayoutPositions({"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 b kq - 0 1",
                                    "4k3/8/8/q2pP2K/8/8/8/8 w - d6 0 1", "4r2k/8/8/8/8/R2n4/8/4K3 w - - 0 1",
                                    "r3k2r/ppp2ppp/2n5/1B1pP3/3Pn1b1/5N2/PP3PPP/R3K2R w KQkq d6 0 1"},
                                   1106, games, plies);
}

TEST(MoveIsValid, MatchesTheRuleForEveryCodeOverPlayouts) {
#ifdef CORVANE_SANITIZED
  const std::vector<TBoard> positions = PlayoutPositions(1, 3);
#else
  const std::vector<TBoard> positions = PlayoutPositions(4, 10);
#endif
  int inCheck = 0, validCodes = 0;
  for (const TBoard& b : positions) {
    const std::vector<uint8_t> want = ExpectedValid(b);
    const std::string fen = testkit::BoardToFen(b);
    for (int32_t m = 0; m < 65536; m++) {
      ASSERT_EQ(MoveIsValid(m, b), want[m] != 0) << fen << " " << MoveToText(m) << (m & 32768 ? " (flag)" : "");
      validCodes += want[m];
    }
    inCheck += b.Checkers != 0;
  }
  EXPECT_GT(inCheck, 0);
  EXPECT_GT(validCodes, 0);
}

}  // namespace
