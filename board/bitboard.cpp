/*
 * Fills the start-up lookup tables in InitBitTables, which has to run before other code reads
 * them. Between and Line are derived from the constexpr king, bishop and rook patterns, the
 * passed-pawn masks from the rank and file sets computed just before them. The magic and KPK
 * tables are built from the same routine.
 */
#include "board/bitboard.h"

#include <cstdio>
#include <cstdlib>

#include "board/magic.h"
#include "eval/kpk.h"

int32_t PopCnt16[65536];
uint8_t Distance[64][64];
uint8_t FileDistance[64][64];
int32_t Mailbox[100];
TBitboard Between[64][64];
TBitboard Line[64][64];
TBitboard ForwardRanks[2][64];
TBitboard AdjacentFiles[64];
TBitboard PassedPawnMask[2][64];

const char* GetVersionText() {
#ifdef CORVANE_POPCNT
  return "Corvane 6.3_x32_popcnt";
#else
  return "Corvane 6.3_x32";
#endif
}

namespace {

// The square step from a toward b, for a and b aligned and neither equal nor adjacent.
int BetweenStep(int a, int b) {
  int d = a - b;
  // A difference of 7 means a1-h1 here. Diagonal neighbours such as b1 and a2 also differ by 7, so
  // the caller has to filter out adjacent squares.
  if (d >= 2 && d <= 7) return -1;
  if (-d >= 2 && -d <= 7) return 1;
  int m = std::abs(d);
  int sign = d > 0 ? -1 : 1;
  if (m % 8 == 0) return 8 * sign;  // 16..56: file first, so 56 is a file step
  // Tested before the 7 fallback because a1-h8 differ by 63, a multiple of both.
  if (m % 9 == 0) return 9 * sign;  // 18..63
  return 7 * sign;                  // 14..49
}

}  // namespace

void InitBitTables() {
  for (int i = 0; i < 65536; i++) PopCnt16[i] = PopCnt8[i & 0xFF] + PopCnt8[i >> 8];

  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      int df = std::abs(FileOf[a] - FileOf[b]), dr = std::abs(RankOf[a] - RankOf[b]);
      Distance[a][b] = uint8_t(df > dr ? df : dr);
      FileDistance[a][b] = uint8_t(df);
    }

  for (int i = 0; i < 100; i++) Mailbox[i] = -1;
  int count = 0;
  // Counting files inside ranks yields square numbers in order: a1 is entry 11, a2 entry 12, b1
  // entry 21.
  for (int r = 1; r <= 8; r++)
    for (int f = 1; f <= 8; f++) Mailbox[10 * f + r] = count++;

  InitMagics();

  // CastlePathMask, LightSquares, DarkSquares, OutpostZone and SpaceZone are constexpr.

  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      Between[a][b] = 0;
      Line[a][b] = 0;
    }
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      // Equal, adjacent and unaligned pairs keep the empty set, which also keeps the walk below
      // from stepping past b.
      if (a == b || (KingAttacks[a] & SquareBB[b]) || !(QueenLines[a] & SquareBB[b])) continue;
      int step = BetweenStep(a, b);
      TBitboard bb = 0;
      for (int s = a + step; s != b; s += step) bb |= SquareBB[s];
      Between[a][b] = bb;
    }
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      if (BishopPseudoAttacks[a] & SquareBB[b])
        Line[a][b] = (BishopPseudoAttacks[a] & BishopPseudoAttacks[b]) | SquareBB[a] | SquareBB[b];
      // RookLines contains its own square, so Line[a][a] becomes the whole rank and file of a.
      if (RookLines[a] & SquareBB[b])
        Line[a][b] = (RookLines[a] & RookLines[b]) | SquareBB[a] | SquareBB[b];
    }

  for (int s = 0; s < 64; s++) {
    int f = FileOf[s], r = RankOf[s];
    TBitboard up = 0, down = 0;
    for (int k = r + 1; k <= 8; k++) up |= RankBB[k];
    for (int k = r - 1; k >= 1; k--) down |= RankBB[k];
    ForwardRanks[0][s] = up;
    ForwardRanks[1][s] = down;
    // FileBB[0] and FileBB[9] are empty, so the edge files need no test.
    AdjacentFiles[s] = FileBB[f - 1] | FileBB[f + 1];
    // For a white pawn on e4 this is d5 to f8, the squares where a black pawn could block or
    // capture it.
    for (int c = 0; c < 2; c++) PassedPawnMask[c][s] = (AdjacentFiles[s] | FileBB[f]) & ForwardRanks[c][s];
  }

  BuildKpkTables();
}

void BitTablesUnitInit() { InitBitTables(); }

void PrintBitboard(TBitboard bb) {
  for (int r = 8; r >= 1; r--) {
    std::printf("%d  ", r);
    for (int f = 1; f <= 8; f++) std::putchar((bb & SquareBB[8 * (r - 1) + f - 1]) ? 'X' : '.');
    std::putchar('\n');
  }
  std::printf("   abcdefgh\n");
}
