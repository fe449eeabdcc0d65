/*
 * Scores how exposed a king is by adding, over three neighbouring files, a penalty for missing or
 * advanced own pawns and one for approaching enemy pawns. KingShelter takes that sum for the
 * king's real square and for the castled squares whose right remains, then blends them. The result
 * is kept in the calling thread's pawn-table entry, so ProbePawns has to run first for the same
 * board and thread. Both colours share the templates, with ranks counted from the king's own side.
 */
#include "eval/shelter.h"

#include "board/bitboard.h"
#include "eval/pawns.h"
#include "search/records.h"

namespace {

constexpr int32_t EdgeDistance[9] = {0, 0, 1, 2, 3, 3, 2, 1, 0};  // by file 1..8

template <int Us>
int32_t ShelterStorm(int32_t k, const TBoard& board) {
  constexpr int Them = 1 - Us;
  const TBitboard zone = board.PieceBB[1] & (RankBB[RankOf[k]] | ForwardRanks[Us][k]);
  const TBitboard ours = zone & board.ColorBB[Us];
  const TBitboard theirs = zone & board.ColorBB[Them];
  const TBitboard ownPawns = board.PieceBB[1] & board.ColorBB[Us];

  // A king on an edge file is judged by the three files next to it.
  int c = FileOf[k];
  if (c == 1) c = 2;
  if (c == 8) c = 7;

  int32_t sum = 0;
  for (int f = c - 1; f <= c + 1; f++) {
    const int e = EdgeDistance[f];

    const TBitboard shield = ours & FileBB[f];
    if (shield != 0) {
      const int s = Us == 0 ? BitScanForward(shield) : BitScanReverse(shield);
      sum += ShelterWeakness[e][Us == 0 ? RankOf[s] : 9 - RankOf[s]];
    } else {
      sum += ShelterWeakness[e][1];
    }

    const TBitboard storm = theirs & FileBB[f];
    if (storm == 0) {
      sum += StormDanger[e][1];
      continue;
    }
    const int s = Us == 0 ? BitScanForward(storm) : BitScanReverse(storm);
    const int r = Us == 0 ? RankOf[s] : 9 - RankOf[s];
    const int below = s - PawnPush[Us];  // the square in front of the storming pawn
    int32_t danger = StormDanger[e][r];
    // The blocker is looked up in ownPawns rather than ours because it may stand one rank behind
    // the king, outside zone. A black pawn on g4 stopped by a white one on g3 counts 15 / 2 = 7.
    if (r > 3 && (ownPawns & SquareBB[below]) != 0)
      danger /= 2;
    else if (r < 4 && e == 0 && board.KingSquare[Us] == below)
      danger = -125;  // the pawn rams a corner king: it cannot come closer
    sum += danger;
  }
  // The corner-king case can take the sum below 0: king h1, black pawn h2 and white pawns f2 and
  // g2 give 30 - 125 + 5 + 5 = -85, returned as 0. The bounds also let the value fit the uint8_t
  // cache field.
  return sum < 0 ? 0 : sum > 255 ? 255 : sum;
}

template <int Us>
int32_t KingShelter(const TBoard& board, int32_t thread, int64_t index) {
  constexpr int32_t RightsMask = Us == 0 ? 3 : 12;
  constexpr int32_t ShortRight = Us == 0 ? 1 : 4;
  constexpr int32_t LongRight = Us == 0 ? 2 : 8;
  constexpr int32_t ShortSquare = Us == 0 ? 6 : 62;  // g1, g8
  constexpr int32_t LongSquare = Us == 0 ? 2 : 58;   // c1, c8

  TThread& t = SearchThreads[thread];
  TPawnEntry& e = t.PawnTable[index & t.PawnMask];
  const int32_t k = board.KingSquare[Us];
  const int32_t rights = board.CastleRights & RightsMask;
  int8_t& cachedKing = Us == 0 ? e.ShelterKingWhite : e.ShelterKingBlack;
  uint8_t& cachedRights = Us == 0 ? e.ShelterCastleWhite : e.ShelterCastleBlack;
  uint8_t& cachedValue = Us == 0 ? e.ShelterWhite : e.ShelterBlack;

  bool cache = false;
  // If the slot holds another pawn structure, the value is still computed from the board but not
  // stored, since it would be wrong for that entry's key.
  if (e.Key == board.PawnKey) {
    if (cachedKing == k && cachedRights == rights) return cachedValue;
    cache = true;
  }

  const int32_t v = ShelterStorm<Us>(k, board);
  int32_t best = v;
  if (board.CastleRights & ShortRight) {
    const int32_t castled = ShelterStorm<Us>(ShortSquare, board);
    if (castled < best) best = castled;
  }
  if (board.CastleRights & LongRight) {
    const int32_t castled = ShelterStorm<Us>(LongSquare, board);
    if (castled < best) best = castled;
  }
  // best never exceeds v, so a castling right can only lower the result: 80 here and 15 after
  // castling give 47.
  const int32_t result = (v + best) / 2;

  if (cache) {
    cachedValue = static_cast<uint8_t>(result);
    cachedKing = static_cast<int8_t>(k);
    cachedRights = static_cast<uint8_t>(rights);
  }
  return result;
}

}  // namespace

int32_t ShelterStormWhite(int32_t kingSquare, const TBoard& board) { return ShelterStorm<0>(kingSquare, board); }
int32_t ShelterStormBlack(int32_t kingSquare, const TBoard& board) { return ShelterStorm<1>(kingSquare, board); }

int32_t KingShelterWhite(const TBoard& board, int32_t thread, int64_t index) {
  return KingShelter<0>(board, thread, index);
}
int32_t KingShelterBlack(const TBoard& board, int32_t thread, int64_t index) {
  return KingShelter<1>(board, thread, index);
}
