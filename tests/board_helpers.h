// Test-only chess rules on a plain square array, independent of the engine's tables: a FEN
// writer, ray-walk attacks, a pseudo-legal move list and a move applier. The board tests use
// them as oracles for the attack, check and legality tests and the FEN reader.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"

namespace testkit {

// A whole position in plain values, so a copy is independent of its source. Sq runs from a1 = 0 to
// h8 = 63 and holds 1 to 6 for pawn, knight, bishop, rook, queen and king, negative for black, 0
// for empty. Side is 0 for white and 1 for black, Castle adds 1, 2, 4, 8 for K, Q, k, q, and Ep is
// the square a pawn just passed over, or -1.
struct TPos {
  int32_t Sq[64];
  int32_t Side;
  int32_t Castle;
  int32_t Ep;
  int32_t Rule50;
  int32_t MoveNumber;
};

inline TPos PosFromBoard(const TBoard& b) {
  TPos p;
  for (int s = 0; s < 64; s++) p.Sq[s] = b.Squares[s];
  p.Side = b.SideToMove;
  p.Castle = b.CastleRights;
  p.Ep = b.EpSquare;
  p.Rule50 = b.Rule50;
  p.MoveNumber = b.MoveNumber;
  return p;
}

inline std::string PosToFen(const TPos& p) {
  static const char* Letters = ".PNBRQK";
  std::string fen;
  for (int r = 7; r >= 0; r--) {
    int empty = 0;
    for (int f = 0; f < 8; f++) {
      int32_t code = p.Sq[8 * r + f];
      if (code == 0) {
        empty++;
        continue;
      }
      // A run of empty squares is written when a piece or the end of the rank closes it: a lone
      // white king on e1 gives 4K3. A run is at most 8, so one digit is enough.
      if (empty) fen += char('0' + empty);
      empty = 0;
      char ch = Letters[std::abs(code)];
      fen += code > 0 ? ch : char(ch - 'A' + 'a');
    }
    if (empty) fen += char('0' + empty);
    if (r) fen += '/';
  }
  fen += p.Side == 0 ? " w " : " b ";
  if (p.Castle == 0) fen += '-';
  if (p.Castle & 1) fen += 'K';
  if (p.Castle & 2) fen += 'Q';
  if (p.Castle & 4) fen += 'k';
  if (p.Castle & 8) fen += 'q';
  fen += ' ';
  fen += p.Ep == -1 ? std::string("-") : std::string(SquareName[p.Ep]);
  fen += ' ' + std::to_string(p.Rule50) + ' ' + std::to_string(p.MoveNumber);
  return fen;
}

inline std::string BoardToFen(const TBoard& b) { return PosToFen(PosFromBoard(b)); }

// The colour mirror: ranks flipped, colours and castling rights swapped, the other side to move.
inline TPos Mirror(const TPos& p) {
  TPos m = p;
  for (int s = 0; s < 64; s++) m.Sq[s ^ 56] = -p.Sq[s];
  m.Side = p.Side ^ 1;
  // White's two bits move up to black's places and black's come down: K alone (1) becomes k (4).
  // Mirroring twice restores the position.
  m.Castle = ((p.Castle & 3) << 2) | ((p.Castle >> 2) & 3);
  m.Ep = p.Ep == -1 ? -1 : p.Ep ^ 56;
  return m;
}

inline TBitboard Squares(std::initializer_list<int> squares) {
  TBitboard bb = 0;
  for (int s : squares) bb |= SquareBB[s];
  return bb;
}

// The set as the mirror sees it.
inline TBitboard FlipRanks(TBitboard bb) {
  TBitboard out = 0;
  // bb & (bb - 1) drops the lowest square, so the loop runs once per square and an empty set never
  // reaches the scan.
  for (; bb; bb &= bb - 1) out |= SquareBB[BitScanForward(bb) ^ 56];
  return out;
}

// Field by field: padding bytes of a copied record need not match.
inline bool SameBoard(const TBoard& a, const TBoard& b) {
  // Search counters such as Nodes count too, so two boards with the same position can still
  // differ. A field added to TBoard must also be compared here, or a difference in it goes
  // unnoticed.
  if (a.SideToMove != b.SideToMove || a.AllPieces != b.AllPieces || a.EpSquare != b.EpSquare ||
      a.CastleRights != b.CastleRights || a.Rule50 != b.Rule50 || a.MoveNumber != b.MoveNumber ||
      a.Checkers != b.Checkers || a.CapturedPiece != b.CapturedPiece || a.Key != b.Key || a.PawnKey != b.PawnKey ||
      a.MaterialKey != b.MaterialKey || a.PsqMg != b.PsqMg || a.PsqEg != b.PsqEg || a.Nodes != b.Nodes ||
      a.TimeCheckCountdown != b.TimeCheckCountdown || a.PliesFromNull != b.PliesFromNull)
    return false;
  for (int t = 0; t < 6; t++)
    if (a.PieceBB[t] != b.PieceBB[t]) return false;
  for (int c = 0; c < 2; c++)
    if (a.ColorBB[c] != b.ColorBB[c] || a.KingSquare[c] != b.KingSquare[c] ||
        a.NonPawnMaterial[c] != b.NonPawnMaterial[c])
      return false;
  for (int s = 0; s < 64; s++)
    if (a.Squares[s] != b.Squares[s]) return false;
  return true;
}

inline bool OnBoard(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

// In all four tables a pair is a file step, then a rank step.
constexpr int Diagonals[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int Orthogonals[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int KnightJumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

inline TBitboard SlowRays(int sq, TBitboard occ, const int (&dirs)[4][2]) {
  TBitboard bb = 0;
  for (const auto& d : dirs) {
    int f = sq % 8 + d[0], r = sq / 8 + d[1];
    while (OnBoard(f, r)) {
      bb |= TBitboard(1) << (8 * r + f);
      // The blocker is added before the ray stops, whatever its colour, so callers must filter out
      // their own pieces. A rook on a1 with a piece on a3 gets a2 and a3 on that ray.
      if (occ & (TBitboard(1) << (8 * r + f))) break;
      f += d[0];
      r += d[1];
    }
  }
  return bb;
}

inline TBitboard SlowSteps(int sq, const int (&steps)[8][2]) {
  TBitboard bb = 0;
  // File and rank are tested apart because the sum alone would wrap round the edge: from a1 the
  // jump {-1, 2} gives 0 + 16 - 1 = 15, which is h2.
  for (const auto& d : steps)
    if (OnBoard(sq % 8 + d[0], sq / 8 + d[1])) bb |= TBitboard(1) << (sq + 8 * d[1] + d[0]);
  return bb;
}

// Squares the piece of the given code on sq attacks.
inline TBitboard SlowPieceAttacks(int32_t code, int sq, TBitboard occ) {
  switch (std::abs(code)) {
    case 1: {
      TBitboard bb = 0;
      // Only the pawn depends on the sign of code. On its last rank r becomes 8 or -1 and OnBoard
      // rejects both squares, so the set is empty. Pushes are not attacks and are left to
      // PseudoMoves.
      int r = sq / 8 + (code > 0 ? 1 : -1);
      for (int df : {-1, 1})
        if (OnBoard(sq % 8 + df, r)) bb |= TBitboard(1) << (8 * r + sq % 8 + df);
      return bb;
    }
    case 2: return SlowSteps(sq, KnightJumps);
    case 3: return SlowRays(sq, occ, Diagonals);
    case 4: return SlowRays(sq, occ, Orthogonals);
    case 5: return SlowRays(sq, occ, Diagonals) | SlowRays(sq, occ, Orthogonals);
    case 6: return SlowSteps(sq, KingSteps);
    default: return 0;
  }
}

inline TBitboard Occupancy(const TPos& p) {
  TBitboard occ = 0;
  for (int s = 0; s < 64; s++)
    if (p.Sq[s]) occ |= TBitboard(1) << s;
  return occ;
}

// Every piece of either colour attacking sq.
inline TBitboard SlowAttackers(const TPos& p, int sq) {
  TBitboard occ = Occupancy(p), result = 0;
  for (int s = 0; s < 64; s++)
    if (p.Sq[s] && (SlowPieceAttacks(p.Sq[s], s, occ) & (TBitboard(1) << sq))) result |= TBitboard(1) << s;
  return result;
}

inline bool Attacked(const TPos& p, int sq, int byColour) {
  TBitboard occ = Occupancy(p);
  for (int s = 0; s < 64; s++) {
    int32_t code = p.Sq[s];
    // Empty squares must be skipped first, since code 0 would otherwise count as black.
    if (code == 0 || (code > 0 ? 0 : 1) != byColour) continue;
    if (SlowPieceAttacks(code, s, occ) & (TBitboard(1) << sq)) return true;
  }
  return false;
}

inline int KingOf(const TPos& p, int colour) {
  // Returns -1 when the king is absent, which must not be used as an index or a shift.
  for (int s = 0; s < 64; s++)
    if (p.Sq[s] == (colour == 0 ? 6 : -6)) return s;
  return -1;
}

// The test for 0 is needed in both functions: 0 > 0 is false, so an empty square would otherwise
// pass for a black piece.
inline bool Own(const TPos& p, int sq) { return p.Sq[sq] != 0 && (p.Sq[sq] > 0) == (p.Side == 0); }
inline bool Enemy(const TPos& p, int sq) { return p.Sq[sq] != 0 && (p.Sq[sq] > 0) != (p.Side == 0); }

// Packs from into bits 0 to 5, to into bits 6 to 11, the uncoloured promotion type into bits 12 to
// 14 and the capture flag into bit 15. For e2 to e4 that is 12 + 28 * 64 = 1804.
inline int32_t Code(int from, int to, int promo = 0, bool capture = false) {
  return from | (to << 6) | (promo << 12) | (capture ? 32768 : 0);
}

// Pseudo-legal moves as the engine codes them. Castling is listed only when the side has the
// right, the path is empty, the king is not in check and the square it passes is not
// attacked; its destination is left to the legality test, as for every king move.
inline std::vector<int32_t> PseudoMoves(const TPos& p) {
  std::vector<int32_t> moves;
  const int us = p.Side, push = us == 0 ? 8 : -8;
  const TBitboard occ = Occupancy(p);
  for (int s = 0; s < 64; s++) {
    if (!Own(p, s)) continue;
    const int32_t type = std::abs(p.Sq[s]);
    if (type == 1) {
      const int lastRank = us == 0 ? 7 : 0, startRank = us == 0 ? 1 : 6;
      auto add = [&](int to, bool capture) {
        if (to / 8 == lastRank)
          for (int promo = 5; promo >= 2; promo--) moves.push_back(Code(s, to, promo, capture));
        else
          moves.push_back(Code(s, to, 0, capture));
      };
      // This read stays inside Sq only while no pawn stands on its last rank, so p must not hold
      // one there. The double step is nested because it needs both squares empty.
      if (p.Sq[s + push] == 0) {
        add(s + push, false);
        if (s / 8 == startRank && p.Sq[s + 2 * push] == 0) add(s + 2 * push, false);
      }
      for (TBitboard bb = SlowPieceAttacks(p.Sq[s], s, occ); bb; bb &= bb - 1) {
        int to = BitScanForward(bb);
        if (Enemy(p, to)) add(to, true);
        else if (to == p.Ep) moves.push_back(Code(s, to, 0, true));
      }
      continue;
    }
    for (TBitboard bb = SlowPieceAttacks(p.Sq[s], s, occ); bb; bb &= bb - 1) {
      int to = BitScanForward(bb);
      if (!Own(p, to)) moves.push_back(Code(s, to, 0, Enemy(p, to)));
    }
  }
  const int k = us == 0 ? 4 : 60, them = us ^ 1;
  // The king still stands on its home square when the neighbours are tested and could shield them,
  // but a slider attacking through it would be giving check, which is ruled out here.
  if (p.Sq[k] == (us == 0 ? 6 : -6) && !Attacked(p, k, them)) {
    const int shortRight = us == 0 ? 1 : 4, longRight = us == 0 ? 2 : 8;
    if ((p.Castle & shortRight) && !p.Sq[k + 1] && !p.Sq[k + 2] && !Attacked(p, k + 1, them))
      moves.push_back(Code(k, k + 2));
    // The third square, b1 or b8, must be empty for the rook but may be attacked, as the king does
    // not cross it.
    if ((p.Castle & longRight) && !p.Sq[k - 1] && !p.Sq[k - 2] && !p.Sq[k - 3] && !Attacked(p, k - 1, them))
      moves.push_back(Code(k, k - 2));
  }
  return moves;
}

// Plays a pseudo-legal move without testing it, so the mover's king may be left in check.
// Everything is read from p and written to n, leaving the caller's position unchanged.
inline TPos Apply(const TPos& p, int32_t move) {
  TPos n = p;
  const int from = move & 63, to = (move >> 6) & 63, promo = (move >> 12) & 7;
  const int us = p.Side, push = us == 0 ? 8 : -8;
  const int32_t piece = p.Sq[from];
  const bool pawn = std::abs(piece) == 1;
  const bool capture = p.Sq[to] != 0;
  // The captured pawn stands one rank behind the target: white e5 takes d6 (43) and clears d5 (43
  // - 8 = 35).
  if (pawn && to == p.Ep && !capture) n.Sq[to - push] = 0;
  n.Sq[to] = promo ? (us == 0 ? promo : -promo) : piece;
  n.Sq[from] = 0;
  // No ordinary king step changes the square number by 2, so this is castling. From e1 (4), going
  // to 6 brings the rook from 7 to 5, and going to 2 brings it from 0 to 3.
  if (std::abs(piece) == 6 && std::abs(to - from) == 2) {
    const int rookFrom = to > from ? to + 1 : to - 2, rookTo = to > from ? from + 1 : from - 1;
    n.Sq[rookTo] = n.Sq[rookFrom];
    n.Sq[rookFrom] = 0;
  }
  // Looking at both ends covers a rook taken at home as well as one that leaves: h1 takes h8
  // clears 1 and 4.
  for (int sq : {from, to}) {
    if (sq == 4) n.Castle &= ~3;
    if (sq == 7) n.Castle &= ~1;
    if (sq == 0) n.Castle &= ~2;
    if (sq == 60) n.Castle &= ~12;
    if (sq == 63) n.Castle &= ~4;
    if (sq == 56) n.Castle &= ~8;
  }
  // Set after every double step, even if no enemy pawn can take: e2 to e4 gives 12 + 8 = 20, e3.
  n.Ep = pawn && std::abs(to - from) == 16 ? from + push : -1;
  n.Rule50 = pawn || capture ? 0 : p.Rule50 + 1;
  if (us == 1) n.MoveNumber++;
  n.Side = us ^ 1;
  return n;
}

// Published positions with their leaf counts at depths 1 to 3.
struct TPerftCase {
  const char* Fen;
  // Nodes[d - 1] belongs to depth d; -1 marks a depth with no count, which a caller must skip.
  int64_t Nodes[3];
};

inline const std::vector<TPerftCase>& PerftCases() {
  static const std::vector<TPerftCase> cases = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902}},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {48, 2039, 97862}},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812}},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467}},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379}},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", {46, 2079, 89890}},
      {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", {31, 707, 21637}},
      {"8/8/8/K1Pp3r/8/8/8/7k w - d6 0 1", {6, 78, 494}},
      {"8/8/3k4/8/2pP4/8/8/5B1K b - d3 0 1", {8, 71, 528}},
      {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", {15, 126, 1928}},
      {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", {18, 92, 1670}},
      {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", {26, 1141, 27826}},
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", {15, 66, 1198}},
      {"8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", {37, 183, 6559}},
      {"r3k2r/8/8/8/8/8/8/1R2K2R b Kkq - 0 1", {26, 583, -1}},
      {"r3k1r1/8/8/8/8/8/8/R3K2R w KQq - 0 1", {25, 560, -1}},
      {"8/1n4N1/2k5/8/8/5K2/1N4n1/8 b - - 0 1", {15, 193, -1}},
      {"B6b/8/8/8/2K5/5k2/8/b6B b - - 0 1", {6, 106, -1}},
      {"R6r/8/8/2K5/5k2/8/8/r6R w - - 0 1", {36, 1027, -1}},
      {"6qk/8/8/8/8/8/8/7K b - - 0 1", {22, 43, -1}},
      {"8/2k1p3/3pP3/3P2K1/8/8/8/8 b - - 0 1", {5, 35, -1}},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1", {24, 496, -1}},
      {"n1n5/1Pk5/8/8/8/8/5Kp1/5N1N b - - 0 1", {24, 421, -1}},
      {"8/PPPk4/8/8/8/8/4Kppp/8 b - - 0 1", {18, 270, -1}},
      {"K1k5/8/P7/8/8/8/8/8 w - - 0 1", {2, 6, 13}},
  };
  return cases;
}

}  // namespace testkit
