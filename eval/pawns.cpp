#include "eval/pawns.h"

#include <cstdlib>

#include "board/bitboard.h"
#include "search/records.h"

int32_t ConnectedMg[9][2][2][2];
int32_t ConnectedEg[9][2][2][2];

namespace {

// One cleared slot per thread, used when not even a one-entry table can be allocated (or
// before the first allocation), so that a probe always has somewhere to write.
TPawnEntry FallbackSlots[MaxThreads + 1];

bool IsFallback(const TThread& t) {
  return t.PawnTable >= FallbackSlots && t.PawnTable < FallbackSlots + MaxThreads + 1;
}

struct TPawnScore {
  int32_t Mg;
  int32_t Eg;
};

// The structure terms of one colour's pawns, credited to that colour; the caller takes the
// difference. Passed pawns of the colour are added to passed.
template <int Us>
TPawnScore ScorePawns(const TBoard& board, TBitboard& passed) {
  constexpr int Them = 1 - Us;
  const TBitboard allPawns = board.PieceBB[1];
  const TBitboard ours = allPawns & board.ColorBB[Us];
  const TBitboard theirs = allPawns & board.ColorBB[Them];
  TPawnScore score{0, 0};

  for (TBitboard bb = ours; bb; bb &= bb - 1) {
    const int s = BitScanForward(bb);
    const int f = FileOf[s];
    const int r = RankOf[s];
    const int rel = Us == 0 ? r : 9 - r;
    const TBitboard front = ForwardRanks[Us][s];

    const TBitboard neighbours = AdjacentFiles[s] & ours;
    const bool isolated = neighbours == 0;
    const TBitboard doubledBy = front & FileBB[f] & ours;
    const bool unopposed = (front & FileBB[f] & theirs) == 0;
    const bool isPassed = (PassedPawnMask[Us][s] & theirs) == 0;
    const bool lever = (PawnAttacks[Us][s] & theirs) != 0;
    const bool phalanx = (neighbours & RankBB[r]) != 0;
    const TBitboard supporters = PawnAttacks[Them][s] & ours;
    const bool supportedTwice = (supporters & (supporters - 1)) != 0;
    const bool connected = phalanx || supporters != 0;

    bool backward = false;
    if (!lever && !isolated && rel < 5 && (neighbours & ~front) == 0) {
      // Every neighbour is in front, so b is not empty; n is its square nearest the pawn.
      const TBitboard b = AdjacentFiles[s] & front & allPawns;
      const int n = Us == 0 ? BitScanForward(b) : BitScanReverse(b);
      const int rr = RankOf[n];
      // File f from the pawn's next rank up to rank rr: what lies Between the pawn and the
      // square of file f one rank beyond rr, built without that square, which is off the
      // board when rr is the last rank.
      const TBitboard stop = FileBB[f] & front & ~ForwardRanks[Us][n];
      const TBitboard beyond = RankBB[rr] | RankBB[Us == 0 ? rr + 1 : rr - 1];
      backward = (stop & allPawns) != 0 || (b & theirs & beyond) != 0;
    }

    if (isPassed && doubledBy == 0) {
      passed |= SquareBB[s];
      score.Mg += PassedBonus[0][rel];
      score.Eg += PassedBonus[1][rel];
    }
    if (doubledBy != 0) {
      const int d = Distance[s][Us == 0 ? BitScanReverse(doubledBy) : BitScanForward(doubledBy)];
      score.Mg -= 7 / d;
      score.Eg -= 15 / d;
    }
    if (lever) {
      score.Mg += LeverBonus[0][rel];
      score.Eg += LeverBonus[1][rel];
    }
    if (isolated) {
      score.Mg -= unopposed ? 18 : 12;
      score.Eg -= unopposed ? 16 : 11;
    } else if (backward) {
      score.Mg -= unopposed ? 22 : 16;
      score.Eg -= unopposed ? 13 : 8;
    }
    if (connected) {
      score.Mg += ConnectedMg[rel][unopposed][phalanx][supportedTwice];
      score.Eg += ConnectedEg[rel][unopposed][phalanx][supportedTwice];
    }
  }
  return score;
}

}  // namespace

void InitConnectedPawns() {
  for (int r = 2; r <= 7; r++)
    for (int u = 0; u <= 1; u++)
      for (int p = 0; p <= 1; p++)
        for (int t = 0; t <= 1; t++) {
          int32_t v = ConnectedSeed[r];
          if (p == 1) v += (ConnectedSeed[r + 1] - ConnectedSeed[r]) / 2;
          if (u == 0) v /= 2;
          if (t == 1) v += v / 2;
          ConnectedMg[r][u][p][t] = v;
          ConnectedEg[r][u][p][t] = v * (r - 2) / 4;
        }
}

void PawnUnitInit() { InitConnectedPawns(); }

void FreePawnTable(TThread& thread) {
  if (!IsFallback(thread)) std::free(thread.PawnTable);
  thread.PawnTable = nullptr;
  thread.PawnMask = 0;
}

void AllocPawnTables(int32_t mb) {
  const int32_t threads = Game.ThreadCount;
  if (threads < 1) return;
  const int32_t used = threads < MaxThreads ? threads : MaxThreads;
  const int64_t total = int64_t(mb) * (int64_t(1) << 20) / 1024;
  int64_t count = total / used;
  if (count < 1) count = 1;

  // The idle records above the thread count give their memory back as well.
  for (int i = 1; i <= MaxThreads; i++) FreePawnTable(SearchThreads[i]);

  for (int i = 1; i <= used; i++) {
    TThread& t = SearchThreads[i];
    // A refused size is halved until it fits; with nothing left, the one static slot serves.
    int64_t n = count;
    void* table = nullptr;
    while (n >= 1 && (table = std::calloc(size_t(n), sizeof(TPawnEntry))) == nullptr) n /= 2;
    if (table != nullptr) {
      t.PawnTable = static_cast<TPawnEntry*>(table);
      t.PawnMask = n - 1;
    } else {
      FallbackSlots[i] = TPawnEntry{};
      t.PawnTable = &FallbackSlots[i];
      t.PawnMask = 0;
    }
  }
}

int64_t ProbePawns(const TBoard& board, int32_t thread) {
  TThread& t = SearchThreads[thread];
  if (t.PawnTable == nullptr) [[unlikely]] {
    FallbackSlots[thread] = TPawnEntry{};
    t.PawnTable = &FallbackSlots[thread];
    t.PawnMask = 0;
  }
  const int64_t index = int64_t(board.PawnKey) & t.PawnMask;
  TPawnEntry& e = t.PawnTable[index];
  if (e.Key == board.PawnKey) return index;

  TBitboard passed = 0;
  const TPawnScore w = ScorePawns<0>(board, passed);
  const TPawnScore b = ScorePawns<1>(board, passed);

  const TBitboard wp = board.PieceBB[1] & board.ColorBB[0];
  const TBitboard bp = board.PieceBB[1] & board.ColorBB[1];
  const int32_t counts = BitCount(wp & LightSquares) + 16 * BitCount(wp & ~LightSquares) +
                         256 * BitCount(bp & LightSquares) + 4096 * BitCount(bp & ~LightSquares);

  e.Key = board.PawnKey;
  e.ValueMg = static_cast<int16_t>(w.Mg - b.Mg);
  e.ValueEg = static_cast<int16_t>(w.Eg - b.Eg);
  e.Passed = passed;
  e.ShelterKingWhite = -1;
  e.ShelterKingBlack = -1;
  e.ShelterCastleWhite = 255;
  e.ShelterCastleBlack = 255;
  e.ColorCounts = static_cast<int16_t>(counts);
  return index;
}
