/*
 * Handles endings recognised by their material, either by working out a complete score or by
 * cutting the share of a lead that counts. The evaluators turn their results to the side to move,
 * while the scalers write through a reference and leave the factor alone when their pattern does
 * not fit. Pieces are mostly found with a single bit scan, so a routine run on other material
 * would read the wrong piece. White and black twins mirror each other by rank, which also swaps
 * the light and dark corners. The blockade test for a lone pawn is shared: the bishop-and-pawns
 * scalers and ScaleBishops both pass positions on to it.
 */
#include "eval/endgame.h"

#include "board/bitboard.h"
#include "board/magic.h"
#include "eval/kpk.h"

namespace {

// Squares count from a1 = 0 along each rank, so adding 8 moves one rank up the board.
constexpr int32_t A1 = 0, H1 = 7, A2 = 8, H2 = 15, A3 = 16, H3 = 23, A6 = 40, H6 = 47, A7 = 48, H7 = 55,
                  A8 = 56, H8 = 63;

inline bool IsLight(int32_t sq) { return (LightSquares >> sq) & 1; }

inline TBitboard PiecesOf(const TBoard& board, int32_t type, int32_t colour) {
  return board.PieceBB[type] & board.ColorBB[colour];
}

// The squares of the pawn's file that it still has to cross.
inline TBitboard FileInFront(int32_t colour, int32_t sq) { return FileBB[FileOf[sq]] & ForwardRanks[colour][sq]; }

// Mating nets: the strong side gains as the weak king nears the squares of push and as the
// kings close in; v is formed from white's view.
inline int32_t PushWeakKing(int32_t valueEg, const TBoard& board, int32_t weak, const std::array<int32_t, 64>& push) {
  const int32_t d = Distance[board.KingSquare[0]][board.KingSquare[1]];
  // With the black king weak on a8 and the kings two apart, the bonus is 100 + 50 on top of
  // valueEg; a weak white king has the same kind of sum subtracted.
  const int32_t v = weak == 1 ? valueEg + push[board.KingSquare[1]] + PushClose[d]
                              : valueEg - push[board.KingSquare[0]] - PushClose[d];
  return board.SideToMove == 1 ? -v : v;
}

}  // namespace

int32_t EvalKPK(const TBoard& board) {
  const TBitboard pawns = board.PieceBB[1];
  // This also keeps the bit scan below from running on an empty set.
  if (pawns == 0) return 0;
  const int32_t pawnSq = BitScanForward(pawns);
  int32_t strong, lone, pawn, side;
  if (pawns & board.ColorBB[0]) {
    strong = board.KingSquare[0];
    lone = board.KingSquare[1];
    pawn = pawnSq;
    side = board.SideToMove == 0 ? 0 : 1;
  } else {
    // Turned over so that the pawn is white.
    strong = FlipRank[board.KingSquare[1]];
    // The kings change roles as well as ranks here: white's king becomes the lone one.
    lone = FlipRank[board.KingSquare[0]];
    pawn = FlipRank[pawnSq];
    // In both branches side is 0 when the pawn's owner is to move, whatever its real colour.
    side = board.SideToMove == 1 ? 0 : 1;
  }
  // The table knows files a to d only.
  if (KpkPawnIndex[pawn] > 23) {
    // All three squares must be mirrored together, or the position would no longer be the same
    // one.
    strong = FlipFile[strong];
    lone = FlipFile[lone];
    pawn = FlipFile[pawn];
  }
  const int32_t v = ProbeKpk(side, pawn, strong, lone);
  // Zero has to leave here, because the expression below would turn it into -500.
  if (v == 0) return 0;
  return v > 0 ? 500 - 5 * v : 5 * v - 500;
}

int32_t EvalKXK(int32_t valueEg, const TBoard& board) {
  return PushWeakKing(valueEg, board, board.NonPawnMaterial[1] == 0 ? 1 : 0, PushToEdges);
}

int32_t EvalKNNK() { return 0; }

int32_t EvalKBNK(int32_t valueEg, const TBoard& board) {
  // The test looks at bishops of both colours, so it relies on there being just one. Mate can be
  // forced only in a corner of the bishop's colour, hence the separate tables.
  const int32_t corner = (board.PieceBB[3] & DarkSquares) ? 1 : 0;
  return PushWeakKing(valueEg, board, board.NonPawnMaterial[1] == 0 ? 1 : 0, PushToCorners[corner]);
}

int32_t EvalKQKR(int32_t valueEg, const TBoard& board) {
  // A total of exactly 500 marks black as the weak side and anything else marks white, so this
  // depends on the piece values summed into NonPawnMaterial.
  return PushWeakKing(valueEg, board, board.NonPawnMaterial[1] == 500 ? 1 : 0, PushToEdges);
}

// Builds v from the rook side's view by trying four cases in order, from clear wins near 510 down
// to a race between the kings and the pawn, and turns the sign at the end.
int32_t EvalKRKP(const TBoard& board) {
  const TBitboard pawns = board.PieceBB[1];
  if (pawns == 0) return 0;
  const int32_t w = (pawns & board.ColorBB[0]) ? 0 : 1;  // the pawn's side
  const int32_t s = 1 - w;                                // the rook's side
  const TBitboard rooks = PiecesOf(board, 4, s);
  if (rooks == 0) return 0;

  const int32_t sk = board.KingSquare[s], wk = board.KingSquare[w];
  const int32_t rook = BitScanForward(rooks), p = BitScanForward(pawns);
  int32_t p1 = p + PawnPush[w];
  if (p1 < 0 || p1 > 63) p1 = p;  // a pawn on its last rank, only from a broken FEN
  // The promotion square: a black pawn on e4 (28) gives 28 & 7 = 4, which is e1.
  const int32_t q = w == 0 ? A8 + (p & 7) : p & 7;
  const auto relRank = [w](int32_t sq) { return w == 0 ? RankOf[sq] : 9 - RankOf[sq]; };

  int32_t v;
  // Having the move is worth one king step, so a distance of 3 counts as 2 for the side to move.
  const int32_t dW = Distance[p][wk] - (board.SideToMove == w ? 1 : 0);
  const int32_t dS = Distance[sk][p] - (board.SideToMove == s ? 1 : 0);
  if (FileInFront(w, p) & SquareBB[sk]) {
    v = 510 - Distance[sk][p];
  } else if (dW >= 3 && Distance[rook][wk] >= 3) {
    v = 510 - Distance[sk][p];
  } else if (relRank(wk) >= 6 && relRank(sk) <= 5 && Distance[p][wk] == 1 && dS > 2) {
    // The pawn is far up and escorted while the rook's king is late, so little is left: dS = 3
    // gives 20, and each further step takes off 4.
    v = 32 - 4 * dS;
  } else {
    // With the rook's king 5 from p1, the other king 1 from it and the pawn 3 from promotion, this
    // gives 80 - 4 * (5 - 1 - 3) = 76.
    v = 80 - 4 * (Distance[sk][p1] - Distance[wk][p1] - Distance[p][q]);
  }
  return board.SideToMove == s ? v : -v;
}

int32_t EvalKQKP(const TBoard& board) {
  const TBitboard pawns = board.PieceBB[1];
  if (pawns == 0) return 0;
  const int32_t w = (pawns & board.ColorBB[0]) ? 0 : 1;
  const int32_t p = BitScanForward(pawns);
  const int32_t close = PushClose[Distance[board.KingSquare[0]][board.KingSquare[1]]];
  const int32_t f = FileOf[p];
  // A rook or bishop pawn on the seventh with its king beside it holds the draw.
  const bool drawish = RankOf[p] == (w == 0 ? 7 : 2) && Distance[p][board.KingSquare[w]] == 1 &&
                       (f == 1 || f == 3 || f == 6 || f == 8);
  // Kings two squares apart give 50 in the drawn case and 920 otherwise, so the queen's side still
  // gains by approaching.
  const int32_t v = drawish ? close : close + 870;
  return board.SideToMove == w ? -v : v;
}

void ScaleKPsKWhite(int32_t& scaleWhite, const TBoard& board) {
  const TBitboard pawns = PiecesOf(board, 1, 0);
  if (pawns == 0) return;
  const int32_t bk = board.KingSquare[1];
  int32_t corner;
  if ((pawns & ~FileBB[1]) == 0)
    corner = A8;
  else if ((pawns & ~FileBB[8]) == 0)
    corner = H8;
  else
    return;
  // All pawns share one file here, so the highest bit is the most advanced pawn.
  const int32_t s = BitScanReverse(pawns);
  // The rank test must come first: a king above the pawn means the pawn is below the eighth rank,
  // which keeps s + 8 on the board. A pawn on a5 with the king on b7 qualifies, as a6 is one step
  // away.
  if (RankOf[bk] > RankOf[s] && (Distance[bk][s + 8] <= 1 || Distance[bk][corner] <= 1)) scaleWhite = 0;
}

void ScaleKPsKBlack(int32_t& scaleBlack, const TBoard& board) {
  const TBitboard pawns = PiecesOf(board, 1, 1);
  if (pawns == 0) return;
  const int32_t wk = board.KingSquare[0];
  int32_t corner;
  if ((pawns & ~FileBB[1]) == 0)
    corner = A1;
  else if ((pawns & ~FileBB[8]) == 0)
    corner = H1;
  else
    return;
  // Black pawns advance toward low squares, so the front pawn is the lowest bit; the rank test
  // below likewise keeps s - 8 from going negative.
  const int32_t s = BitScanForward(pawns);
  if (RankOf[wk] < RankOf[s] && (Distance[wk][s - 8] <= 1 || Distance[wk][corner] <= 1)) scaleBlack = 0;
}

void ScaleKBPsKWhite(int32_t& scaleWhite, const TBoard& board) {
  const TBitboard pawns = PiecesOf(board, 1, 0);
  const int32_t bk = board.KingSquare[1];
  // An empty set would pass both file tests below.
  if (pawns != 0) {
    // A rook pawn whose promotion square the bishop cannot cover.
    if ((pawns & ~FileBB[1]) == 0 && Distance[bk][A8] <= 1 && (board.PieceBB[3] & DarkSquares)) scaleWhite = 0;
    if ((pawns & ~FileBB[8]) == 0 && Distance[bk][H8] <= 1 && (board.PieceBB[3] & LightSquares)) scaleWhite = 0;
  }
  // The pawn count covers both colours. The blockade test can only set the factor to 0, so it
  // cannot undo a draw found above.
  if (BitCount(board.PieceBB[1]) == 1 && board.NonPawnMaterial[1] == 320) ScaleKBPKNWhite(scaleWhite, board);
}

void ScaleKBPsKBlack(int32_t& scaleBlack, const TBoard& board) {
  const TBitboard pawns = PiecesOf(board, 1, 1);
  const int32_t wk = board.KingSquare[0];
  if (pawns != 0) {
    // The colours are swapped against the white version, since a1 is dark and h1 is light.
    if ((pawns & ~FileBB[1]) == 0 && Distance[wk][A1] <= 1 && (board.PieceBB[3] & LightSquares)) scaleBlack = 0;
    if ((pawns & ~FileBB[8]) == 0 && Distance[wk][H1] <= 1 && (board.PieceBB[3] & DarkSquares)) scaleBlack = 0;
  }
  if (BitCount(board.PieceBB[1]) == 1 && board.NonPawnMaterial[0] == 320) ScaleKBPKNBlack(scaleBlack, board);
}

void ScaleKBPKNWhite(int32_t& scaleWhite, const TBoard& board) {
  const TBitboard bishops = PiecesOf(board, 3, 0);
  if (board.PieceBB[1] == 0 || bishops == 0) return;
  const int32_t p = BitScanForward(board.PieceBB[1]), b = BitScanForward(bishops);
  const int32_t bk = board.KingSquare[1];
  // The king blockades the pawn; near the corner only on a square the bishop cannot attack.
  if (FileOf[bk] == FileOf[p] && RankOf[bk] > RankOf[p]) {
    // On e6 the king blocks an e-pawn against either bishop; on e7, a dark square, it holds only
    // against a light-squared one.
    if (RankOf[bk] <= 6 || IsLight(bk) != IsLight(b)) scaleWhite = 0;
  }
}

void ScaleKBPKNBlack(int32_t& scaleBlack, const TBoard& board) {
  const TBitboard bishops = PiecesOf(board, 3, 1);
  if (board.PieceBB[1] == 0 || bishops == 0) return;
  const int32_t p = BitScanForward(board.PieceBB[1]), b = BitScanForward(bishops);
  const int32_t wk = board.KingSquare[0];
  if (FileOf[wk] == FileOf[p] && RankOf[wk] < RankOf[p]) {
    if (RankOf[wk] >= 3 || IsLight(wk) != IsLight(b)) scaleBlack = 0;
  }
}

void ScaleKQKRPs(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board) {
  const TBitboard rooks = board.PieceBB[4];
  if (rooks == 0) return;
  const int32_t rook = BitScanForward(rooks);
  const int32_t wk = board.KingSquare[0], bk = board.KingSquare[1];
  // The fortress: rook on its third rank guarded by a pawn next to the king behind it.
  if (PiecesOf(board, 1, 1)) {
    // Squares a white pawn would attack from the rook's square are those from which a black pawn
    // guards it: a rook on e6 needs a pawn on d7 or f7 that also touches the king.
    if (RankOf[bk] >= 7 && RankOf[wk] <= 5 && RankOf[rook] == 6 &&
        (board.PieceBB[1] & KingAttacks[bk] & PawnAttacks[0][rook]))
      scaleWhite = 0;
  } else {
    if (RankOf[wk] <= 2 && RankOf[bk] >= 4 && RankOf[rook] == 3 &&
        (board.PieceBB[1] & KingAttacks[wk] & PawnAttacks[1][rook]))
      scaleBlack = 0;
  }
}

void ScaleKRPKBWhite(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board) {
  if (board.PieceBB[1] == 0 || board.PieceBB[3] == 0) return;
  const int32_t p = BitScanForward(board.PieceBB[1]), bishop = BitScanForward(board.PieceBB[3]);
  const int32_t wk = board.KingSquare[0], bk = board.KingSquare[1];
  int32_t corner, kingSquare, stop;
  bool rightColour;
  if (FileOf[p] == 1) {
    // The right bishop runs on the colour of the stop square and not of the corner: dark for a7,
    // light for h7.
    corner = A8, kingSquare = A6, stop = A7, rightColour = !IsLight(bishop);
  } else if (FileOf[p] == 8) {
    corner = H8, kingSquare = H6, stop = H7, rightColour = IsLight(bishop);
  } else {
    return;
  }
  if (RankOf[p] == 5 && rightColour) {
    // A king more than two steps from the corner leaves 48/64 of the score and one nearer leaves
    // 24/64. Right in the corner it is 24 again, unless the white king has reached kingSquare.
    const int32_t d = Distance[bk][corner];
    if (d > 2)
      scaleWhite = 48;
    else if (d >= 1)
      scaleWhite = 24;
    else
      scaleWhite = wk == kingSquare ? 48 : 24;
  } else if (RankOf[p] == 6 && Distance[bk][corner] <= 1 && (BishopPseudoAttacks[bishop] & SquareBB[stop]) &&
             Distance[p][bishop] > 1) {
    // At 12/64 a lead of 160 shrinks to 30. The bishop's line to the stop square is taken from an
    // empty board, so pieces in between are ignored.
    scaleWhite = 12;
  }
  (void)scaleBlack;
}

void ScaleKRPKBBlack(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board) {
  if (board.PieceBB[1] == 0 || board.PieceBB[3] == 0) return;
  const int32_t p = BitScanForward(board.PieceBB[1]), bishop = BitScanForward(board.PieceBB[3]);
  const int32_t wk = board.KingSquare[0], bk = board.KingSquare[1];
  int32_t corner, kingSquare, stop;
  bool rightColour;
  if (FileOf[p] == 1) {
    corner = A1, kingSquare = A3, stop = A2, rightColour = IsLight(bishop);
  } else if (FileOf[p] == 8) {
    corner = H1, kingSquare = H3, stop = H2, rightColour = !IsLight(bishop);
  } else {
    return;
  }
  // Ranks 4 and 3 are the fifth and sixth as black sees them.
  if (RankOf[p] == 4 && rightColour) {
    const int32_t d = Distance[wk][corner];
    if (d > 2)
      scaleBlack = 48;
    else if (d >= 1)
      scaleBlack = 24;
    else
      scaleBlack = bk == kingSquare ? 48 : 24;
  } else if (RankOf[p] == 3 && Distance[wk][corner] <= 1 && (BishopPseudoAttacks[bishop] & SquareBB[stop]) &&
             Distance[p][bishop] > 1) {
    scaleBlack = 12;
  }
  (void)scaleWhite;
}

void ScaleKRPPKRPWhite(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board) {
  const TBitboard own = PiecesOf(board, 1, 0), enemy = PiecesOf(board, 1, 1);
  if (own == 0) return;
  const int32_t p1 = BitScanForward(own), p2 = BitScanReverse(own);
  // If either pawn is already passed, the factor stays as it was.
  if (!(PassedPawnMask[0][p1] & enemy) || !(PassedPawnMask[0][p2] & enemy)) return;
  const int32_t r = RankOf[p2];
  const int32_t bk = board.KingSquare[1];
  // The king must stand ahead of both pawns and within one file of each. With the front pawn on
  // the fifth rank the factor becomes 32, half the score.
  if (FileDistance[bk][p1] <= 1 && FileDistance[bk][p2] <= 1 && RankOf[bk] > r) scaleWhite = KrppkrpScale[r];
  (void)scaleBlack;
}

void ScaleKRPPKRPBlack(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board) {
  const TBitboard own = PiecesOf(board, 1, 1), enemy = PiecesOf(board, 1, 0);
  if (own == 0) return;
  const int32_t p1 = BitScanForward(own), p2 = BitScanReverse(own);
  if (!(PassedPawnMask[1][p1] & enemy) || !(PassedPawnMask[1][p2] & enemy)) return;
  const int32_t r = RankOf[p1];
  const int32_t wk = board.KingSquare[0];
  // The table is read by black's own ranks: a front pawn on rank 4 looks up entry 5.
  if (FileDistance[wk][p1] <= 1 && FileDistance[wk][p2] <= 1 && RankOf[wk] < r) scaleBlack = KrppkrpScale[9 - r];
  (void)scaleWhite;
}

void ScaleBishops(int32_t& scaleWhite, int32_t& scaleBlack, const TBoard& board) {
  const TBitboard whiteBishops = PiecesOf(board, 3, 0), blackBishops = PiecesOf(board, 3, 1);
  if (whiteBishops == 0 || blackBishops == 0) return;
  // One bishop per side is read, which fits the caller's check that each side has exactly one.
  const int32_t wb = BitScanForward(whiteBishops), bb = BitScanForward(blackBishops);
  const bool bishopsOnly = board.NonPawnMaterial[0] == 325 && board.NonPawnMaterial[1] == 325;
  const TBitboard pawns = board.PieceBB[1];
  const bool onePawn = pawns != 0 && (pawns & (pawns - 1)) == 0;

  // Bishops on the same colour offer no drawing bonus of their own, so only a king blockade of a
  // lone pawn counts.
  if (IsLight(wb) == IsLight(bb)) {
    if (bishopsOnly && onePawn) {
      if (pawns & board.ColorBB[0])
        ScaleKBPKNWhite(scaleWhite, board);
      else
        ScaleKBPKNBlack(scaleBlack, board);
    }
    return;
  }

  if (!bishopsOnly) {
    // This multiplies whatever an earlier scaler left: 64 becomes 48, and 48 becomes 36.
    scaleWhite = scaleWhite * 48 / 64;
    scaleBlack = scaleBlack * 48 / 64;
    return;
  }
  if (!onePawn) {
    // A cap rather than an assignment, so a lower factor set earlier survives.
    if (scaleWhite > 32) scaleWhite = 32;
    if (scaleBlack > 32) scaleBlack = 32;
    return;
  }
  if (scaleWhite > 12) scaleWhite = 12;
  if (scaleBlack > 12) scaleBlack = 12;

  // A lone pawn is drawn unless it is far advanced and the defender cannot get in front.
  const int32_t p = BitScanForward(pawns);
  // Only the pawn owner's factor can fall to 0. The defending bishop must be more than two squares
  // from the pawn and, with real blockers counted, attack some square the pawn still has to cross.
  if (pawns & board.ColorBB[0]) {
    const TBitboard front = FileInFront(0, p);
    if (RankOf[p] <= 5 || (front & SquareBB[board.KingSquare[1]]))
      scaleWhite = 0;
    else if (Distance[bb][p] > 2 && (BishopAttacks(bb, board.AllPieces) & front))
      scaleWhite = 0;
  } else {
    // Rank 4 or higher means a black pawn has not passed its own fifth rank.
    const TBitboard front = FileInFront(1, p);
    if (RankOf[p] >= 4 || (front & SquareBB[board.KingSquare[0]]))
      scaleBlack = 0;
    else if (Distance[wb][p] > 2 && (BishopAttacks(wb, board.AllPieces) & front))
      scaleBlack = 0;
  }
}
