#include "board/movegen.h"

#include "board/bitboard.h"
#include "board/magic.h"

namespace {

// ---------------------------------------------------------------------------------------
// Append routines: each walks its targets lowest square first. The offset of a pawn routine
// is the from-square minus the to-square.

inline void AddPawnMoves(int32_t offset, int32_t& index, Tmove* list, TBitboard targets) {
  while (targets) {
    const int32_t to = BitScanForward(targets);
    targets &= targets - 1;
    list[index++].Move = (to + offset) | (to << 6);
  }
}

inline void AddPawnCaptures(int32_t offset, int32_t& index, Tmove* list, TBitboard targets) {
  while (targets) {
    const int32_t to = BitScanForward(targets);
    targets &= targets - 1;
    list[index++].Move = (to + offset) | (to << 6) | 32768;
  }
}

// mode 0: queen; mode 1: knight, rook, bishop; mode 2: queen, knight, rook, bishop.
inline void AddPromotions(int32_t offset, int32_t mode, int32_t& index, Tmove* list, TBitboard targets,
                          int32_t flag = 0) {
  while (targets) {
    const int32_t to = BitScanForward(targets);
    targets &= targets - 1;
    const int32_t m = (to + offset) | (to << 6) | flag;
    if (mode != 1) list[index++].Move = m | (5 << 12);
    if (mode != 0) {
      list[index++].Move = m | (2 << 12);
      list[index++].Move = m | (4 << 12);
      list[index++].Move = m | (3 << 12);
    }
  }
}

inline void AddPromotionCaptures(int32_t offset, int32_t mode, int32_t& index, Tmove* list, TBitboard targets) {
  AddPromotions(offset, mode, index, list, targets, 32768);
}

inline void AddPieceMoves(int32_t from, int32_t& index, Tmove* list, TBitboard targets) {
  while (targets) {
    const int32_t to = BitScanForward(targets);
    targets &= targets - 1;
    list[index++].Move = from | (to << 6);
  }
}

inline void AddPieceCaptures(int32_t from, int32_t& index, Tmove* list, TBitboard targets) {
  while (targets) {
    const int32_t to = BitScanForward(targets);
    targets &= targets - 1;
    list[index++].Move = from | (to << 6) | 32768;
  }
}

inline void AddPieceMovesFlagged(int32_t from, int32_t& index, Tmove* list, TBitboard targets,
                                 TBitboard occupancy) {
  while (targets) {
    const int32_t to = BitScanForward(targets);
    targets &= targets - 1;
    list[index++].Move = from | (to << 6) | ((occupancy >> to) & 1) << 15;
  }
}

// ---------------------------------------------------------------------------------------
// Pawn geometry by colour. White moves up (+8, diagonals +7 toward a and +9 toward h), black
// down (-8, -9 toward a, -7 toward h).

template <int Us>
struct PawnGeometry {
  static constexpr TBitboard Rank7 = Us == 0 ? RankBB[7] : RankBB[2];  // last rank but one
  static constexpr TBitboard Rank3 = Us == 0 ? RankBB[3] : RankBB[6];  // reached by the first push
  static constexpr int32_t PushOffset = Us == 0 ? -8 : 8;
  static constexpr int32_t DoubleOffset = Us == 0 ? -16 : 16;
  static constexpr int32_t TowardAOffset = Us == 0 ? -7 : 9;
  static constexpr int32_t TowardHOffset = Us == 0 ? -9 : 7;

  static constexpr TBitboard Push(TBitboard b) { return Us == 0 ? b << 8 : b >> 8; }
  static constexpr TBitboard TowardA(TBitboard b) {
    return Us == 0 ? (b & ~FileBB[1]) << 7 : (b & ~FileBB[1]) >> 9;
  }
  static constexpr TBitboard TowardH(TBitboard b) {
    return Us == 0 ? (b & ~FileBB[8]) << 9 : (b & ~FileBB[8]) >> 7;
  }
};

template <int Pt>
inline TBitboard PieceAttacks(int32_t sq, TBitboard occ) {
  if constexpr (Pt == 2) return KnightAttacks[sq];
  if constexpr (Pt == 3) return BishopAttacks(sq, occ);
  if constexpr (Pt == 4) return RookAttacks(sq, occ);
  if constexpr (Pt == 5) return QueenAttacks(sq, occ);
  return KingAttacks[sq];
}

// Whether a piece of Them attacks sq: AttackersTo(sq, board, AllPieces) and ColorBB[Them]
// is not empty.
template <int Them>
inline bool SquareAttackedBy(int32_t sq, const TBoard& board) {
  const TBitboard occ = board.AllPieces;
  const TBitboard queens = board.PieceBB[5];
  return ((((KnightAttacks[sq] & board.PieceBB[2]) | (PawnAttacks[Them ^ 1][sq] & board.PieceBB[1]) |
            (BishopAttacks(sq, occ) & (board.PieceBB[3] | queens)) |
            (RookAttacks(sq, occ) & (board.PieceBB[4] | queens))) &
           board.ColorBB[Them]) |
          (KingAttacks[sq] & SquareBB[board.KingSquare[Them]])) != 0;
}

// The king destinations among kingTargets that no enemy piece attacks, the king still
// standing on its square: the legality test of a king move.
template <int Us>
inline TBitboard SafeKingSquares(const TBoard& board, TBitboard kingTargets) {
  TBitboard safe = kingTargets;
  while (kingTargets) {
    const int32_t to = BitScanForward(kingTargets);
    kingTargets &= kingTargets - 1;
    if (SquareAttackedBy<Us ^ 1>(to, board)) safe ^= SquareBB[to];
  }
  return safe;
}

// The squares a king on k in check may not step to along the lines of the checking sliders
// of Them, away from a slider or toward it; the sliders' own squares stay open to a capture.
template <int Them>
inline TBitboard CheckLines(const TBoard& board, int32_t k) {
  TBitboard forbidden = 0;
  TBitboard sliders =
      board.Checkers & (board.PieceBB[3] | board.PieceBB[4] | board.PieceBB[5]) & board.ColorBB[Them];
  while (sliders) {
    const int32_t s = BitScanForward(sliders);
    sliders &= sliders - 1;
    forbidden = (forbidden | Line[k][s]) ^ SquareBB[s];
  }
  return forbidden;
}

// Castling by colour, king side first: rights bit, path index, the square the king passes
// over (which is also the rook's landing square), the king's destination and the move code.
struct TCastling {
  int32_t Right, Path, PassSquare, KingTo, Move;
};
constexpr TCastling Castlings[2][2] = {{{1, 0, 5, 6, 388}, {2, 1, 3, 2, 132}},
                                       {{4, 2, 61, 62, 4028}, {8, 3, 59, 58, 3772}}};

template <int Us>
inline bool CanCastle(const TBoard& board, const TCastling& c) {
  return (board.CastleRights & c.Right) && !(board.AllPieces & CastlePathMask[c.Path]) &&
         !SquareAttackedBy<Us ^ 1>(c.PassSquare, board);
}

template <int Pt, bool Flagged>
inline void AddPieceKind(const TBoard& board, TBitboard mine, int32_t& index, Tmove* list, TBitboard targets) {
  TBitboard pieces = board.PieceBB[Pt] & mine;
  while (pieces) {
    const int32_t from = BitScanForward(pieces);
    pieces &= pieces - 1;
    const TBitboard to = PieceAttacks<Pt>(from, board.AllPieces) & targets;
    if constexpr (Flagged)
      AddPieceCaptures(from, index, list, to);
    else
      AddPieceMoves(from, index, list, to);
  }
}

// ---------------------------------------------------------------------------------------

// With LegalKing the king moves (castling included) that the legality test would reject are
// left out; the other moves stay pseudo-legal. The order is the same either way.
template <int Us, bool LegalKing>
int32_t Quiets(int32_t start, const TBoard& board, Tmove* list, TBitboard targets) {
  using G = PawnGeometry<Us>;
  const TBitboard mine = board.ColorBB[Us];
  int32_t index = start;

  AddPieceKind<2, false>(board, mine, index, list, targets);
  AddPieceKind<3, false>(board, mine, index, list, targets);
  AddPieceKind<4, false>(board, mine, index, list, targets);
  AddPieceKind<5, false>(board, mine, index, list, targets);
  const int32_t k = board.KingSquare[Us];
  TBitboard kingTargets = KingAttacks[k] & targets;
  if constexpr (LegalKing) kingTargets = SafeKingSquares<Us>(board, kingTargets);
  AddPieceMoves(k, index, list, kingTargets);

  if (board.CastleRights & (Us == 0 ? 3 : 12)) {
    for (const TCastling& c : Castlings[Us])
      if (CanCastle<Us>(board, c) && (!LegalKing || !SquareAttackedBy<Us ^ 1>(c.KingTo, board)))
        list[index++].Move = c.Move;
  }

  const TBitboard pawns = board.PieceBB[1] & mine;
  const TBitboard single = G::Push(pawns & ~G::Rank7) & targets;
  AddPawnMoves(G::PushOffset, index, list, single);
  AddPawnMoves(G::DoubleOffset, index, list, G::Push(single & G::Rank3) & targets);
  AddPromotions(G::PushOffset, 1, index, list, G::Push(pawns & G::Rank7) & targets);
  return index - start;
}

template <int Us, bool LegalKing>
int32_t Captures(int32_t start, const TBoard& board, Tmove* list, TBitboard targets) {
  using G = PawnGeometry<Us>;
  const TBitboard mine = board.ColorBB[Us];
  int32_t index = start;

  AddPieceKind<2, true>(board, mine, index, list, targets);
  AddPieceKind<3, true>(board, mine, index, list, targets);
  AddPieceKind<4, true>(board, mine, index, list, targets);
  AddPieceKind<5, true>(board, mine, index, list, targets);
  const int32_t k = board.KingSquare[Us];
  TBitboard kingTargets = KingAttacks[k] & targets;
  if constexpr (LegalKing) kingTargets = SafeKingSquares<Us>(board, kingTargets);
  AddPieceCaptures(k, index, list, kingTargets);

  const TBitboard pawns = board.PieceBB[1] & mine;
  const TBitboard pawnsOn7 = pawns & G::Rank7;
  const TBitboard pawnsNotOn7 = pawns & ~G::Rank7;
  const TBitboard pawnTargets = targets | SquareBB[board.EpSquare];
  AddPawnCaptures(G::TowardAOffset, index, list, G::TowardA(pawnsNotOn7) & pawnTargets);
  AddPawnCaptures(G::TowardHOffset, index, list, G::TowardH(pawnsNotOn7) & pawnTargets);
  if (pawnsOn7) {
    AddPromotionCaptures(G::TowardAOffset, 2, index, list, G::TowardA(pawnsOn7) & targets);
    AddPromotionCaptures(G::TowardHOffset, 2, index, list, G::TowardH(pawnsOn7) & targets);
    AddPromotions(G::PushOffset, 0, index, list, G::Push(pawnsOn7) & ~board.AllPieces);
  }
  return index - start;
}

template <int Us, bool LegalKing>
int32_t Evasions(int32_t start, const TBoard& board, Tmove* list) {
  using G = PawnGeometry<Us>;
  constexpr int32_t Them = Us ^ 1;
  const TBitboard mine = board.ColorBB[Us];
  const TBitboard occ = board.AllPieces;
  const TBitboard checkers = board.Checkers;
  const int32_t k = board.KingSquare[Us];
  int32_t index = start;

  TBitboard kingTargets = KingAttacks[k] & ~mine & ~CheckLines<Them>(board, k);
  if constexpr (LegalKing) kingTargets = SafeKingSquares<Us>(board, kingTargets);
  AddPieceMovesFlagged(k, index, list, kingTargets, occ);

  if (checkers & (checkers - 1)) return index - start;

  const int32_t c = BitScanForward(checkers);
  const TBitboard checker = SquareBB[c];
  const TBitboard block = Between[k][c] | checker;

  for (int32_t pt = 2; pt <= 5; pt++) {
    TBitboard pieces = board.PieceBB[pt] & mine;
    while (pieces) {
      const int32_t from = BitScanForward(pieces);
      pieces &= pieces - 1;
      TBitboard to;
      switch (pt) {
        case 2: to = KnightAttacks[from]; break;
        case 3: to = BishopAttacks(from, occ); break;
        case 4: to = RookAttacks(from, occ); break;
        default: to = QueenAttacks(from, occ); break;
      }
      AddPieceMovesFlagged(from, index, list, to & block, occ);
    }
  }

  const TBitboard pawns = board.PieceBB[1] & mine;
  const TBitboard pawnsOn7 = pawns & G::Rank7;
  const TBitboard pawnsNotOn7 = pawns & ~G::Rank7;
  const TBitboard empty = ~occ;
  const TBitboard single = G::Push(pawnsNotOn7) & empty;
  AddPawnMoves(G::PushOffset, index, list, single & block);
  AddPawnMoves(G::DoubleOffset, index, list, G::Push(single & G::Rank3) & empty & block);
  AddPawnCaptures(G::TowardAOffset, index, list, G::TowardA(pawnsNotOn7) & checker);
  AddPawnCaptures(G::TowardHOffset, index, list, G::TowardH(pawnsNotOn7) & checker);

  const int32_t ep = board.EpSquare;
  if (ep != -1 && ep - PawnPush[Us] == c) {
    TBitboard takers = PawnAttacks[Them][ep] & pawnsNotOn7;
    while (takers) {
      const int32_t from = BitScanForward(takers);
      takers &= takers - 1;
      list[index++].Move = from | (ep << 6) | 32768;
    }
  }

  if (pawnsOn7) {
    AddPromotionCaptures(G::TowardAOffset, 2, index, list, G::TowardA(pawnsOn7) & checker);
    AddPromotionCaptures(G::TowardHOffset, 2, index, list, G::TowardH(pawnsOn7) & checker);
    AddPromotions(G::PushOffset, 2, index, list, G::Push(pawnsOn7) & empty & block);
  }
  return index - start;
}

template <int Us>
int32_t QuietChecks(int32_t start, const TBoard& board, const TCheckInfo& info, Tmove* list, TBitboard targets) {
  using G = PawnGeometry<Us>;
  const TBitboard mine = board.ColorBB[Us];
  const TBitboard occ = board.AllPieces;
  const TBitboard empty = ~occ;
  const TBitboard candidates = info.DiscoveredCandidates;
  const int32_t e = info.EnemyKingSquare;
  int32_t index = start;

  // Every move of a non-pawn candidate uncovers the check, except a king move along a line
  // through the enemy king.
  TBitboard b = candidates;
  while (b) {
    const int32_t from = BitScanForward(b);
    b &= b - 1;
    const int32_t pt = TypeOf[board.Squares[from]];
    if (pt == 1) continue;
    TBitboard to = AttacksFrom(Us, pt, from, occ) & empty;
    if (pt == 6) to &= ~QueenLines[e];
    AddPieceMoves(from, index, list, to);
  }

  const TBitboard others = mine & ~candidates;

  b = board.PieceBB[2] & others;
  while (b) {
    const int32_t from = BitScanForward(b);
    b &= b - 1;
    AddPieceMoves(from, index, list, KnightAttacks[from] & info.CheckSquares[2] & targets);
  }

  // Sliders whose empty-board lines reach no checking square skip the lookup.
  b = board.PieceBB[3] & others;
  while (b) {
    const int32_t from = BitScanForward(b);
    b &= b - 1;
    if (!(BishopPseudoAttacks[from] & targets & info.CheckSquares[3])) continue;
    AddPieceMoves(from, index, list, BishopAttacks(from, occ) & info.CheckSquares[3] & targets);
  }
  b = board.PieceBB[4] & others;
  while (b) {
    const int32_t from = BitScanForward(b);
    b &= b - 1;
    if (!(RookLines[from] & targets & info.CheckSquares[4])) continue;
    AddPieceMoves(from, index, list, RookAttacks(from, occ) & info.CheckSquares[4] & targets);
  }
  b = board.PieceBB[5] & others;
  while (b) {
    const int32_t from = BitScanForward(b);
    b &= b - 1;
    if (!(QueenLines[from] & targets & info.CheckSquares[5])) continue;
    AddPieceMoves(from, index, list, QueenAttacks(from, occ) & info.CheckSquares[5] & targets);
  }

  if (board.CastleRights & (Us == 0 ? 3 : 12)) {
    const int32_t home = Us == 0 ? 4 : 60;
    for (const TCastling& c : Castlings[Us])
      if (CanCastle<Us>(board, c) && (RookAttacks(c.PassSquare, occ ^ SquareBB[home]) & SquareBB[e]))
        list[index++].Move = c.Move;
  }

  const TBitboard pawnsNotOn7 = board.PieceBB[1] & mine & ~G::Rank7;
  const TBitboard reached = G::Push(pawnsNotOn7) & empty;
  const TBitboard checkSquares = PawnAttacks[Us ^ 1][e];
  TBitboard single = reached & checkSquares;
  TBitboard twice = G::Push(reached & G::Rank3) & empty & targets & checkSquares;
  if (pawnsNotOn7 & candidates) {
    const TBitboard uncovering = G::Push(pawnsNotOn7 & candidates) & empty & ~FileBB[FileOf[e]];
    single |= uncovering;
    twice |= G::Push(uncovering & G::Rank3) & empty;
  }
  AddPawnMoves(G::PushOffset, index, list, single);
  AddPawnMoves(G::DoubleOffset, index, list, twice);
  return index - start;
}

}  // namespace

int32_t GenerateQuiets(int32_t start, const TBoard& board, Tmove* list, TBitboard targets) {
  return board.SideToMove == 0 ? Quiets<0, false>(start, board, list, targets)
                               : Quiets<1, false>(start, board, list, targets);
}

int32_t GenerateCaptures(int32_t start, const TBoard& board, Tmove* list, TBitboard targets) {
  return board.SideToMove == 0 ? Captures<0, false>(start, board, list, targets)
                               : Captures<1, false>(start, board, list, targets);
}

int32_t GenerateEvasions(int32_t start, const TBoard& board, Tmove* list) {
  return board.SideToMove == 0 ? Evasions<0, false>(start, board, list) : Evasions<1, false>(start, board, list);
}

int32_t GenerateQuietChecks(int32_t start, const TBoard& board, const TCheckInfo& checkInfo, Tmove* list,
                            TBitboard targets) {
  return board.SideToMove == 0 ? QuietChecks<0>(start, board, checkInfo, list, targets)
                               : QuietChecks<1>(start, board, checkInfo, list, targets);
}

namespace {

// The pseudo-legal moves the generators below hand out for the side to move, the king moves
// already tested (in check the evasions, else the captures and then the quiet moves).
template <int Us>
inline int32_t PseudoLegalMoves(int32_t start, const TBoard& board, Tmove* list) {
  if (board.Checkers) return Evasions<Us, true>(start, board, list);
  const int32_t n = Captures<Us, true>(start, board, list, board.ColorBB[Us ^ 1]);
  return n + Quiets<Us, true>(start + n, board, list, ~board.AllPieces);
}

// More moves than the generators can hand out for the side to move: a piece other than a king
// or pawn has at most 27 (a queen in the centre), the king 8 and two castlings, a pawn 4 (two
// captures, two pushes) or, on the last rank but one, 12 (four promotions on three squares).
template <int Us>
inline int32_t PseudoLegalBound(const TBoard& board) {
  using G = PawnGeometry<Us>;
  const TBitboard mine = board.ColorBB[Us];
  const TBitboard pawns = board.PieceBB[1] & mine;
  return 27 * (BitCount(mine & ~pawns) - 1) + 10 + 4 * BitCount(pawns & ~G::Rank7) + 12 * BitCount(pawns & G::Rank7);
}

template <int Us>
int32_t LegalMoves(int32_t start, const TBoard& board, Tmove* list) {
  // Moves that would not fit in the list are dropped.
  const int32_t room = MoveListSize - start;
  if (start < 0 || room <= 0) return 0;
  const TBitboard pinned = SliderBlockers(Us, Us, board);

  const int32_t ep = board.EpSquare;
  const bool epPossible = ep != -1 && (PawnAttacks[Us ^ 1][ep] & board.PieceBB[1] & board.ColorBB[Us]);
  // Only moves of pinned pieces and en passant are left to test; for any other move the test
  // answers true at once. En passant is the one capture onto EpSquare, which is empty.
  const int32_t epCapture = ep == -1 ? -1 : (ep << 6) | 32768;
  Tmove* out = list + start;

  // With nothing to test, every pseudo-legal move is legal: when they all fit in the list they
  // are generated straight into it.
  if (!pinned && !epPossible && PseudoLegalBound<Us>(board) <= room) return PseudoLegalMoves<Us>(start, board, list);

  // Room for the pseudo-legal moves of any placement the piece-count limits allow, so that
  // no set-up can run this list over its end.
  Tmove pseudo[1024];
  int32_t n = PseudoLegalMoves<Us>(0, board, pseudo);
  if (!pinned && !epPossible) {
    if (n > room) n = room;
    for (int32_t i = 0; i < n; i++) out[i].Move = pseudo[i].Move;
    return n;
  }
  int32_t k = 0;
  for (int32_t i = 0; i < n; i++) {
    const int32_t m = pseudo[i].Move;
    if ((((pinned >> (m & 63)) & 1) || (m & 0x8FC0) == epCapture) && !IsLegalMove(m, board, pinned)) continue;
    if (k == room) break;
    out[k++].Move = m;
  }
  return k;
}

// ---------------------------------------------------------------------------------------
// Counting the legal moves without a list: the same sets as the generators above, tested
// the same way, taken by their popcounts.

// Moves of the pawns given onto pushTargets (pushes) and captureTargets (captures); en
// passant is left to the caller. A promotion counts four.
template <int Us>
inline int32_t CountPawnMoves(TBitboard pawns, TBitboard empty, TBitboard pushTargets, TBitboard captureTargets) {
  using G = PawnGeometry<Us>;
  const TBitboard notOn7 = pawns & ~G::Rank7, on7 = pawns & G::Rank7;
  const TBitboard single = G::Push(notOn7) & empty;
  // A double push needs the square in front empty, so it never lands where a single push does.
  int32_t n = BitCount(((G::Push(single & G::Rank3) & empty) | single) & pushTargets) +
              BitCount(G::TowardA(notOn7) & captureTargets) + BitCount(G::TowardH(notOn7) & captureTargets);
  if (on7)
    n += 4 * (BitCount(G::TowardA(on7) & captureTargets) + BitCount(G::TowardH(on7) & captureTargets) +
              BitCount(G::Push(on7) & empty & pushTargets));
  return n;
}

// The pieces of kind Pt onto targets; a pinned one keeps to the line through its king.
template <int Pt>
inline int32_t CountPieceMoves(const TBoard& board, TBitboard mine, TBitboard pinned, int32_t k, TBitboard targets) {
  int32_t n = 0;
  TBitboard pieces = board.PieceBB[Pt] & mine & ~pinned;
  while (pieces) {
    const int32_t from = BitScanForward(pieces);
    pieces &= pieces - 1;
    n += BitCount(PieceAttacks<Pt>(from, board.AllPieces) & targets);
  }
  if constexpr (Pt != 2) {
    pieces = board.PieceBB[Pt] & mine & pinned;
    while (pieces) {
      const int32_t from = BitScanForward(pieces);
      pieces &= pieces - 1;
      n += BitCount(PieceAttacks<Pt>(from, board.AllPieces) & targets & Line[k][from]);
    }
  }
  return n;
}

template <int Us>
int32_t CountLegal(const TBoard& board) {
  constexpr int32_t Them = Us ^ 1;
  using G = PawnGeometry<Us>;
  const TBitboard mine = board.ColorBB[Us];
  const TBitboard occ = board.AllPieces;
  const TBitboard empty = ~occ;
  const TBitboard checkers = board.Checkers;
  const int32_t k = board.KingSquare[Us];
  const TBitboard pinned = SliderBlockers(Us, Us, board);
  TBitboard pushTargets = empty, captureTargets = board.ColorBB[Them];
  int32_t n;

  if (checkers) {
    n = BitCount(SafeKingSquares<Us>(board, KingAttacks[k] & ~mine & ~CheckLines<Them>(board, k)));
    if (checkers & (checkers - 1)) return n;
    const int32_t c = BitScanForward(checkers);
    pushTargets = empty & Between[k][c];
    captureTargets = checkers;
  } else {
    n = BitCount(SafeKingSquares<Us>(board, KingAttacks[k] & ~mine));
    if (board.CastleRights & (Us == 0 ? 3 : 12)) {
      for (const TCastling& c : Castlings[Us])
        n += CanCastle<Us>(board, c) && !SquareAttackedBy<Us ^ 1>(c.KingTo, board);
    }
  }

  const TBitboard targets = pushTargets | captureTargets;
  n += CountPieceMoves<2>(board, mine, pinned, k, targets);
  n += CountPieceMoves<3>(board, mine, pinned, k, targets);
  n += CountPieceMoves<4>(board, mine, pinned, k, targets);
  n += CountPieceMoves<5>(board, mine, pinned, k, targets);

  const TBitboard pawns = board.PieceBB[1] & mine;
  n += CountPawnMoves<Us>(pawns & ~pinned, empty, pushTargets, captureTargets);
  TBitboard b = pawns & pinned;
  while (b) {
    const int32_t from = BitScanForward(b);
    b &= b - 1;
    const TBitboard line = Line[k][from];
    n += CountPawnMoves<Us>(SquareBB[from], empty, pushTargets & line, captureTargets & line);
  }

  // En passant, in check only when it takes the checker, with the generators' test.
  const int32_t ep = board.EpSquare;
  if (ep != -1 && (!checkers || ep - PawnPush[Us] == BitScanForward(checkers))) {
    TBitboard takers = PawnAttacks[Them][ep] & pawns & ~G::Rank7;
    while (takers) {
      const int32_t from = BitScanForward(takers);
      takers &= takers - 1;
      n += IsLegalMove(from | (ep << 6) | CaptureFlag, board, pinned);
    }
  }
  return n < MoveListSize ? n : MoveListSize;
}

}  // namespace

int32_t GenerateLegalMoves(int32_t start, const TBoard& board, Tmove* list) {
  return board.SideToMove == 0 ? LegalMoves<0>(start, board, list) : LegalMoves<1>(start, board, list);
}

int32_t CountLegalMoves(const TBoard& board) {
  return board.SideToMove == 0 ? CountLegal<0>(board) : CountLegal<1>(board);
}
