// Colour-mirror symmetry of the evaluation: a position and its mirror (ranks flipped, colours
// and side to move exchanged, castling and en passant mirrored) must score alike, in a full
// window and in a null window that allows the lazy exit. The positions come from tree walks
// and random playouts of varied positions and from random placements of the material sets
// that select each specialised endgame and scaling rule.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "search/records.h"
#include "tests/board_helpers.h"
#include "uci/program.h"

namespace {

#ifdef CORVANE_SANITIZED
constexpr int WalkDepth = 1;
constexpr int Playouts = 6;
constexpr int PlacementsPerSet = 12;
#else
constexpr int WalkDepth = 2;
constexpr int Playouts = 100;
constexpr int PlacementsPerSet = 400;
#endif

std::string MirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castle = "-", ep = "-", half = "0", full = "1";
  in >> placement >> side >> castle >> ep >> half >> full;

  std::vector<std::string> ranks(1);
  for (char c : placement) {
    if (c == '/')
      ranks.emplace_back();
    else
      ranks.back() += std::isalpha(static_cast<unsigned char>(c))
                          ? char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c))
                          : c;
  }
  std::string out;
  for (size_t i = ranks.size(); i-- > 0;) {
    out += ranks[i];
    if (i) out += '/';
  }

  std::string mirroredCastle;
  for (char c : {'K', 'Q', 'k', 'q'})
    if (castle.find(char(std::isupper(c) ? std::tolower(c) : std::toupper(c))) != std::string::npos)
      mirroredCastle += c;
  if (mirroredCastle.empty()) mirroredCastle.push_back('-');

  std::string mirroredEp = ep;
  if (ep.size() == 2 && ep[1] >= '1' && ep[1] <= '8') mirroredEp[1] = char('1' + ('8' - ep[1]));

  for (const std::string& field : {std::string(side == "w" ? "b" : "w"), mirroredCastle, mirroredEp, half, full}) {
    out += ' ';
    out += field;
  }
  return out;
}

// Deterministic generator, so that a failure can be replayed.
struct TRandom {
  uint64_t State;
  uint64_t Next() {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return State;
  }
  int32_t Below(int32_t n) { return int32_t(Next() % uint64_t(n)); }
};

void PlayMove(TBoard& board, int32_t move) {
  TCheckInfo info;
  FillCheckInfo(info, board);
  const bool check = GivesCheck(move, info, board);
  TUndo undo;
  SaveUndo(board, undo);
  MakeMove(move, board, undo, check);
}

// Both twins of the single-bishop scaling are selected by one code in the material table,
// and the black code overwrites the white one when each side has a lone bishop and pawns:
// only black's rule then runs, so a position where either twin would change its scale is
// not colour-symmetric by design.
bool BishopTwinOverwritten(const TBoard& board) {
  const TBitboard w = board.ColorBB[0], b = board.ColorBB[1];
  const TBitboard pawns = board.PieceBB[1], bishops = board.PieceBB[3];
  if (board.NonPawnMaterial[0] != 325 || board.NonPawnMaterial[1] != 325) return false;
  if (BitCount(bishops & w) != 1 || BitCount(bishops & b) != 1) return false;
  if (!(pawns & w) || !(pawns & b)) return false;
  int32_t white = 64, black = 64;
  ScaleKBPsKWhite(white, board);
  ScaleKBPsKBlack(black, board);
  return white != 64 || black != 64;
}

class EvalSymmetry : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Game.ThreadCount < 1) Game.ThreadCount = 1;
    ResizeHashTables(16);
  }

  // Returns false on the first mismatch so that one fault does not flood the log.
  bool Check(TBoard& board) {
    const std::string fen = testkit::BoardToFen(board);
    const std::string mirrored = MirrorFen(fen);
    TBoard mirror{};
    if (!SetFen(mirrored, mirror)) {
      ADD_FAILURE() << "mirror rejected: " << mirrored << " (from " << fen << ")";
      return false;
    }
    if (BishopTwinOverwritten(board)) {
      excluded_++;
      return true;
    }
    checked_++;
    const int32_t full = Evaluate(board, 1, -InfiniteValue, InfiniteValue);
    const int32_t fullMirror = Evaluate(mirror, 1, -InfiniteValue, InfiniteValue);
    const int32_t nullWindow = Evaluate(board, 1, -1, 0);
    const int32_t nullMirror = Evaluate(mirror, 1, -1, 0);
    if (full != fullMirror || nullWindow != nullMirror) {
      ADD_FAILURE() << fen << "\n  full " << full << " vs " << fullMirror << ", null window " << nullWindow
                    << " vs " << nullMirror << "\n  mirror " << mirrored;
      return false;
    }
    return true;
  }

  bool Walk(TBoard& board, int depth) {
    if (!Check(board)) return false;
    if (depth == 0) return true;
    TMoveList list;
    const int32_t n = GenerateLegalMoves(0, board, list);
    for (int i = 0; i < n; i++) {
      TBoard child;
      CopyBoard(board, child);
      PlayMove(child, list[i].Move);
      if (!Walk(child, depth - 1)) return false;
    }
    return true;
  }

  int checked_ = 0;
  int excluded_ = 0;
};

const char* const WalkRoots[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbqkb1r/pp1p1ppp/4pn2/2pP4/2P5/8/PP2PPPP/RNBQKBNR w KQkq c6 0 4",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "8/8/4k3/3bp3/3BP3/4K3/8/8 w - - 0 1",
};

TEST_F(EvalSymmetry, TreeWalksFromVariedPositions) {
  for (const char* root : WalkRoots) {
    TBoard board{};
    ASSERT_TRUE(SetFen(root, board)) << root;
    ASSERT_TRUE(Walk(board, WalkDepth)) << "walk from " << root;
  }
  EXPECT_GT(checked_, int(std::size(WalkRoots))) << "the walks must reach past their roots";
}

TEST_F(EvalSymmetry, RandomPlayouts) {
  TRandom rng{0x9E3779B97F4A7C15ULL};
  for (int game = 0; game < Playouts; game++) {
    TBoard board{};
    ASSERT_TRUE(SetFen(WalkRoots[game % std::size(WalkRoots)], board));
    for (int ply = 0; ply < 200; ply++) {
      ASSERT_TRUE(Check(board)) << "game " << game << " ply " << ply;
      TMoveList list;
      const int32_t n = GenerateLegalMoves(0, board, list);
      if (n == 0) break;
      // Captures are taken more often than chance, so that the games reach endgames.
      int32_t pick = rng.Below(n);
      for (int tries = 0; tries < 3 && !MoveIsCapture(list[pick].Move); tries++) pick = rng.Below(n);
      PlayMove(board, list[pick].Move);
    }
  }
  EXPECT_GT(checked_, Playouts) << "the games must get past their first move";
}

// Material sets, white's pieces first then black's, kings implied. Together they select every
// EvalId and ScaleId code, opposite- and same-coloured bishops, the lazy exit and the late
// endgame scale refinements.
const char* const MaterialSets[] = {
    "P/",      "/p",       "R/",       "/q",       "NN/",     "BN/",     "/bn",     "QR/",
    "Q/r",     "R/q",      "R/p",      "p/R",      "Q/p",     "/Qp",     "PP/p",    "PPP/pp",
    "PP/",     "/ppp",     "BP/",      "/bp",      "BPP/",    "BP/n",    "/bpN",    "BP/b",
    "BPP/bp",  "B/b",      "BP/bp",    "BPPP/bpp", "BNP/bp",  "Q/rpp",   "rp/Q",    "RP/b",
    "RP/B",    "b/rp",     "RPP/rp",   "RP/rpp",   "RP/rp",   "RPP/rpp", "QPP/qpp", "RBPP/rbp",
    "NPPP/bpp", "QRPPPP/qrppp", "QQ/",  "RR/bb",    "RB/q",    "PPPPP/ppp",
};

TEST_F(EvalSymmetry, RandomPlacementsOfEndgameMaterial) {
  TRandom rng{0xC0FFEE1234567ULL};
  for (const char* set : MaterialSets) {
    int placed = 0;
    for (int attempt = 0; placed < PlacementsPerSet && attempt < 50 * PlacementsPerSet; attempt++) {
      testkit::TPos pos{};
      for (int& sq : pos.Sq) sq = 0;
      pos.Side = rng.Below(2);
      pos.Castle = 0;
      pos.Ep = -1;
      pos.Rule50 = 0;
      pos.MoveNumber = 1;
      auto place = [&](int32_t code) {
        for (;;) {
          const int32_t sq = rng.Below(64);
          if (pos.Sq[sq]) continue;
          if ((code == 1 || code == -1) && (sq < 8 || sq >= 56)) continue;
          pos.Sq[sq] = code;
          return;
        }
      };
      place(6);
      place(-6);
      int colour = 0;
      for (const char* p = set; *p; p++) {
        if (*p == '/') {
          colour = 1;
          continue;
        }
        static const std::string Letters = "PNBRQK";
        const int32_t type = int32_t(Letters.find(char(std::toupper(*p)))) + 1;
        place(colour == 0 ? type : -type);
      }
      TBoard board{};
      if (!SetFen(testkit::PosToFen(pos), board)) continue;  // side not to move in check
      placed++;
      ASSERT_TRUE(Check(board)) << "material " << set;
    }
    EXPECT_EQ(placed, PlacementsPerSet) << set;
  }
}

TEST_F(EvalSymmetry, MirrorFenTextRoundTrips) {
  const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K1R1 b Qkq e3 3 17";
  EXPECT_EQ(MirrorFen(fen), "r3k1r1/pppbbppp/2n2q1P/1P2p3/3pn3/BN2PNP1/P1PPQPB1/R3K2R w KQq e6 3 17");
  EXPECT_EQ(MirrorFen(MirrorFen(fen)), fen);
}

}  // namespace
