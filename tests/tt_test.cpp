// The transposition table: sizes, probe, store and replacement, generations, mate shifting,
// the ponder move, and concurrent access by many threads.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board/attacks.h"
#include "board/fen.h"
#include "board/makemove.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "search/records.h"
#include "search/tt.h"
#include "stdio_helpers.h"
#include "uci/commands.h"
#include "uci/program.h"

namespace {

class HashTableTest : public testing::Test {
 protected:
  void SetUp() override {
    SetHashSize(16);
    Game.Generation = 0;
  }
  void TearDown() override { Game.Generation = 0; }

  // The n-th key of the cluster of base: all share the low bits that pick the cluster.
  static uint64_t KeyInCluster(uint64_t base, uint64_t n) { return base + n * uint64_t(HashMask + 1); }
  static int64_t ClusterStart(uint64_t key) { return int64_t(key & uint64_t(HashMask)) * 4; }
  static const TEntry& At(int64_t index) { return HashTable[index]; }
};

TEST_F(HashTableTest, SizesAreExactAndTablesAligned) {
  EXPECT_EQ(sizeof(TEntry), 16u);
  for (int32_t mb : {16, 128, 1024}) {
    SetHashSize(mb);
    EXPECT_EQ(HashMask, int64_t(mb) * 16384 - 1) << mb;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(HashTable) % 64, 0u) << mb;
    EXPECT_EQ(EntryKey(HashTable[HashMask * 4 + 3]), 0u);
  }
  EXPECT_EQ(HashMask, 16777215);
  // Sizes outside 1..1024 are clamped rather than trusted.
  SetHashSize(5000);
  EXPECT_EQ(HashMask, 1024 * 16384 - 1);
  SetHashSize(0);
  EXPECT_EQ(HashMask, 16383);
  SetHashSize(-7);
  EXPECT_EQ(HashMask, 16383);
  StoreHash(1, 1, 42, BoundExact, 0, 0);
  EXPECT_GE(ProbeHash(42), 0);
}

// Pages within [memory, memory + bytes) that the process holds in memory, and their count.
std::pair<size_t, size_t> ResidentPages(const void* memory, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(page - 1);
  if (end <= first) return {0, 0};
  std::vector<unsigned char> resident((end - first) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return {0, resident.size()};
  size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  return {count, resident.size()};
}

std::pair<size_t, size_t> ResidentTablePages() {
  return ResidentPages(HashTable, size_t(HashMask + 1) * 4 * sizeof(TEntry));
}

// A fresh table is faulted in behind the search's back: a fast game's first moves must not pay
// for the pages they touch first. Resizing while that runs must leave a sound table.
TEST_F(HashTableTest, FreshTableBecomesResidentWithoutBeingTouched) {
  SetHashSize(1024);
  SetHashSize(64);
  std::pair<size_t, size_t> pages = ResidentTablePages();
  for (int wait = 0; wait < 200 && pages.first < pages.second; wait++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pages = ResidentTablePages();
  }
  EXPECT_EQ(pages.first, pages.second);
  StoreHash(50, 8, 0x1234, BoundLower, 77, 20);
  EXPECT_GE(ProbeHash(0x1234), 0);
}

// "readyok" means ready to search: not while the first searches would still fault the tables
// in. On a machine short of free memory a fresh gigabyte took seconds, its first search ran at
// a twentieth of its speed and a 64-thread "movetime 1000" answered after 2.5 to 4.8 s; the
// first 200 nodes with 4 threads on fresh pawn, material and evaluation caches took 60 ms.
TEST_F(HashTableTest, ReadyokComesOnceEveryFreshTableIsResident) {
  const int32_t threads = Game.ThreadCount;
  Game.ThreadCount = 1;
  ResizeHashTables(256);
  const std::vector<std::string> lines = testkit::CaptureLines([] { ExecuteCommand("isready"); });
  EXPECT_EQ(lines, std::vector<std::string>{"readyok"});
  const TThread& t = SearchThreads[1];
  const std::span<std::byte> cache = EvalCacheMemory(1);
  const std::pair<size_t, size_t> tables[] = {
      ResidentTablePages(),
      ResidentPages(t.PawnTable, size_t(t.PawnMask + 1) * sizeof(TPawnEntry)),
      ResidentPages(t.MaterialTable, size_t(t.MaterialMask + 1) * sizeof(TMatEntry)),
      ResidentPages(cache.data(), cache.size()),
  };
  for (int i = 0; i < 4; i++) {
    EXPECT_GT(tables[i].second, 0u) << "table " << i;
    EXPECT_EQ(tables[i].first, tables[i].second) << "table " << i;
  }
  Game.ThreadCount = threads;
}

TEST_F(HashTableTest, ResizeEmptiesTheTable) {
  StoreHash(50, 8, 0x1234, BoundLower, 77, 20);
  ASSERT_GE(ProbeHash(0x1234), 0);
  SetHashSize(16);
  EXPECT_EQ(ProbeHash(0x1234), -1);
  StoreHash(50, 8, 0x1234, BoundLower, 77, 20);
  ClearHash();
  EXPECT_EQ(ProbeHash(0x1234), -1);
}

TEST_F(HashTableTest, ProbeMissChangesNothingAndHitRestampsOnlyTheGeneration) {
  const uint64_t key = 0xABCDEF0123456789ULL;
  const int capture = 12 + 64 * 21 + 32768;
  StoreHash(-123, 9, key, BoundUpper, capture, -45);
  const int64_t start = ClusterStart(key);
  TEntry before[4];
  std::memcpy(static_cast<void*>(before), static_cast<const void*>(&HashTable[start]), sizeof before);

  EXPECT_EQ(ProbeHash(KeyInCluster(key, 1)), -1);
  EXPECT_EQ(std::memcmp(static_cast<const void*>(before), static_cast<const void*>(&HashTable[start]), sizeof before), 0);

  Game.Generation = 40;
  const int64_t index = ProbeHash(key);
  ASSERT_EQ(index, start);
  const TEntry& e = At(index);
  EXPECT_EQ(EntryGenBound(e), 40 | BoundUpper);
  EXPECT_EQ(EntryBound(e), BoundUpper);
  EXPECT_EQ(EntryMove(e), capture);  // the capture flag reads back as the generators' code
  EXPECT_EQ(EntryValue(e), -123);
  EXPECT_EQ(EntryDepth(e), 9);
  EXPECT_EQ(EntryEval(e), -45);
  EXPECT_EQ(EntryKey(e), key);
}

TEST_F(HashTableTest, MoveCodesOfEveryKindReadBackExactly) {
  const int32_t codes[] = {
      12 + 64 * 28,                           // quiet
      28 + 64 * 35 + 32768,                   // capture
      36 + 64 * 43 + 32768,                   // en-passant capture
      54 + 64 * 63 + (5 << 12) + 32768,       // capturing promotion to a queen
      52 + 64 * 60 + (2 << 12),               // promotion to a knight
      63 + 64 * 62 + (4 << 12) + 32768,       // the largest field values
  };
  uint64_t key = 1000;
  for (int32_t code : codes) {
    StoreHash(0, 1, ++key, BoundExact, code, 0);
    const int64_t index = ProbeHash(key);
    ASSERT_GE(index, 0);
    EXPECT_EQ(EntryMove(At(index)), code);
  }
}

struct SameKeyCase {
  int32_t firstDepth, secondDepth;
  bool replaced;
};

TEST_F(HashTableTest, SameKeyKeepsTheDeeperResultUnlessFourPliesShallowerOrLess) {
  const SameKeyCase cases[] = {{10, 6, false}, {10, 7, true}, {10, 10, true}, {10, 12, true},
                               {0, -1, true},  {-1, -5, false}, {127, 123, false}};
  uint64_t key = 0x5000;
  for (const SameKeyCase& c : cases) {
    key += 0x10000;
    StoreHash(100, c.firstDepth, key, BoundLower, 1000, 11);
    StoreHash(-200, c.secondDepth, key, BoundUpper, 2000, 22);
    const TEntry& e = At(ProbeHash(key));
    EXPECT_EQ(EntryMove(e), 2000) << "a non-zero move always replaces the stored one";
    EXPECT_EQ(EntryValue(e), c.replaced ? -200 : 100) << c.firstDepth << " then " << c.secondDepth;
    EXPECT_EQ(EntryDepth(e), c.replaced ? c.secondDepth : c.firstDepth);
    EXPECT_EQ(EntryBound(e), c.replaced ? BoundUpper : BoundLower);
    EXPECT_EQ(EntryEval(e), c.replaced ? 22 : 11);
  }
}

TEST_F(HashTableTest, StoreWithoutMoveKeepsTheMoveOfTheSamePositionOnly) {
  const uint64_t key = 0x777;
  StoreHash(5, 3, key, BoundExact, 1234, 0);
  StoreHash(6, 8, key, BoundLower, 0, 0);
  EXPECT_EQ(EntryMove(At(ProbeHash(key))), 1234);
  EXPECT_EQ(EntryValue(At(ProbeHash(key))), 6);

  // Another position's entry taken over by a store without a move loses its move.
  for (uint64_t n = 1; n <= 4; n++) StoreHash(0, 5, KeyInCluster(key, n), BoundExact, 999, 0);
  StoreHash(0, 5, KeyInCluster(key, 9), BoundExact, 0, 0);
  const int64_t index = ProbeHash(KeyInCluster(key, 9));
  ASSERT_GE(index, 0);
  EXPECT_EQ(EntryMove(At(index)), 0);
}

TEST_F(HashTableTest, EmptyEntryIsTakenBeforeAnyReplacement) {
  const uint64_t base = 0x31;
  StoreHash(0, 100, KeyInCluster(base, 1), BoundExact, 1, 0);
  StoreHash(0, -100, KeyInCluster(base, 2), BoundExact, 2, 0);  // least worth, yet kept
  StoreHash(0, 0, KeyInCluster(base, 3), BoundExact, 3, 0);
  EXPECT_EQ(ProbeHash(KeyInCluster(base, 3)), ClusterStart(base) + 2);
  StoreHash(0, 0, KeyInCluster(base, 4), BoundExact, 4, 0);
  for (uint64_t n = 1; n <= 4; n++) EXPECT_EQ(ProbeHash(KeyInCluster(base, n)), ClusterStart(base) + int64_t(n) - 1);
}

struct WorthCase {
  const char* name;
  int32_t depths[4];
  int32_t generations[4];  // Generation in force when entry i was stored
  int32_t current;
  int victim;
};

TEST_F(HashTableTest, FullClusterReplacesTheEntryOfLeastWorthFirstAmongEquals) {
  const WorthCase cases[] = {
      {"shallowest", {9, 4, 7, 4}, {0, 0, 0, 0}, 0, 1},
      {"equal worth takes the first", {5, 5, 5, 5}, {0, 0, 0, 0}, 0, 0},
      {"first entry is the default candidate", {3, 5, 6, 7}, {0, 0, 0, 0}, 0, 0},
      {"each search of age costs 8 plies", {22, 13, 30, 30}, {8, 12, 12, 12}, 12, 1},
      {"age outweighs depth", {20, 13, 30, 30}, {4, 12, 12, 12}, 12, 0},
      // Just after 252 wrapped to 0: 252 counts as 63 searches old (-504), 4 as one (-8).
      {"wrap: 252 is oldest", {100, 0, 0, 0}, {0, 4, 252, 0}, 0, 2},
      {"wrap: one search old costs 8", {7, 0, 0, -7}, {0, 4, 0, 0}, 0, 1},
      {"wrap: depth 500 deeper is still not enough", {127, -128, -128, -128}, {252, 0, 0, 0}, 0, 0},
  };
  uint64_t base = 0x100;
  for (const WorthCase& c : cases) {
    base += 7;
    for (int i = 0; i < 4; i++) {
      Game.Generation = c.generations[i];
      StoreHash(0, c.depths[i], KeyInCluster(base, uint64_t(i) + 1), BoundExact, 100 + i, 0);
    }
    Game.Generation = c.current;
    const uint64_t fresh = KeyInCluster(base, 50);
    StoreHash(0, 1, fresh, BoundExact, 0, 0);
    EXPECT_EQ(ProbeHash(fresh), ClusterStart(base) + c.victim) << c.name;
    for (int i = 0; i < 4; i++)
      if (i != c.victim) {
        EXPECT_GE(ProbeHash(KeyInCluster(base, uint64_t(i) + 1)), 0) << c.name << " entry " << i;
      }
  }
}

TEST_F(HashTableTest, ProbeHitKeepsAnEntryYoung) {
  const uint64_t base = 0x9999;
  for (uint64_t n = 1; n <= 4; n++) StoreHash(0, 5, KeyInCluster(base, n), BoundExact, 0, 0);
  Game.Generation = 4;
  ASSERT_EQ(ProbeHash(KeyInCluster(base, 1)), ClusterStart(base));  // now worth 5, the others -3
  StoreHash(0, 1, KeyInCluster(base, 8), BoundExact, 0, 0);
  EXPECT_EQ(ProbeHash(KeyInCluster(base, 8)), ClusterStart(base) + 1);
  EXPECT_EQ(ProbeHash(KeyInCluster(base, 1)), ClusterStart(base));
}

TEST_F(HashTableTest, StoreStampsTheCurrentGeneration) {
  Game.Generation = 252;
  StoreHash(0, 3, 0xAA, BoundLower, 0, 0);
  EXPECT_EQ(EntryGenBound(At(ProbeHash(0xAA))), 252 | BoundLower);
  Game.Generation = 0;
  // Refused for depth, but a probe hit restamps it.
  StoreHash(0, -10, 0xAA, BoundUpper, 0, 0);
  EXPECT_EQ(EntryGenBound(At(ProbeHash(0xAA))), BoundLower);
}

TEST_F(HashTableTest, DepthOutsideTheByteIsClampedNotWrapped) {
  StoreHash(10, 128, 0xD1, BoundExact, 0, 0);
  EXPECT_EQ(EntryDepth(At(ProbeHash(0xD1))), 127);
  StoreHash(10, 1000, 0xD2, BoundExact, 0, 0);
  EXPECT_EQ(EntryDepth(At(ProbeHash(0xD2))), 127);
  StoreHash(10, -200, 0xD3, BoundExact, 0, 0);
  EXPECT_EQ(EntryDepth(At(ProbeHash(0xD3))), -128);
  // The clamped depth 127 still gives way to another depth-128 result of the same position.
  StoreHash(20, 128, 0xD1, BoundLower, 0, 0);
  EXPECT_EQ(EntryValue(At(ProbeHash(0xD1))), 20);
}

struct MateShiftCase {
  int32_t value, ply, stored;
};

TEST(HashValues, MateScoresCountFromTheStoringNode) {
  const MateShiftCase cases[] = {
      {32572, 9, 32572},   {32573, 9, 32582},   {-32572, 9, -32572}, {-32573, 9, -32582},
      {32690, 5, 32695},   {-32690, 5, -32695}, {0, 50, 0},          {1234, 126, 1234},
      {32699, 1, 32700},   {-32699, 1, -32700},
  };
  for (const MateShiftCase& c : cases) {
    EXPECT_EQ(ValueToHash(c.value, c.ply), c.stored) << c.value << " at ply " << c.ply;
    EXPECT_EQ(ValueFromHash(c.stored, c.ply), c.value) << c.stored << " at ply " << c.ply;
  }
  EXPECT_EQ(ValueFromHash(-32582, 9), -32573);
  // A mate at ply 10 stored at ply 5 reads back at ply 7 as a mate at ply 12.
  EXPECT_EQ(ValueFromHash(ValueToHash(32690, 5), 7), 32688);
  EXPECT_EQ(ValueFromHash(ValueToHash(-32690, 5), 7), -32688);
}

TEST_F(HashTableTest, MateScoreSurvivesTheRoundTripThroughAnEntry) {
  StoreHash(ValueToHash(32690, 5), 6, 0xE0, BoundExact, 0, 0);
  EXPECT_EQ(ValueFromHash(EntryValue(At(ProbeHash(0xE0))), 7), 32688);
}

// Many threads probe and store the same small cluster set at once; with relaxed atomic fields
// this is defined behaviour (ThreadSanitizer builds check it) and nothing breaks.
TEST_F(HashTableTest, ConcurrentProbesAndStoresStayInsideTheirClusters) {
  constexpr int Threads = 8;
  constexpr int Operations = 100000;
  std::atomic<int> outside{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < Threads; t++)
    pool.emplace_back([t, &outside] {
      uint64_t x = 0x9E3779B97F4A7C15ULL * uint64_t(t + 1);
      for (int i = 0; i < Operations; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // 64 keys over 8 clusters: every cluster is fought over.
        const uint64_t key = KeyInCluster(x & 7, ((x >> 8) & 7) + 1);
        if (x & 0x10000) {
          StoreHash(int32_t(x % 2000) - 1000, int32_t((x >> 20) % 40) - 5, key, int32_t(1 + (x >> 30) % 3),
                    int32_t(x >> 40) & 0xFFFF, 0);
        } else {
          const int64_t index = ProbeHash(key);
          if (index >= 0) {
            if (index < ClusterStart(key) || index > ClusterStart(key) + 3) outside++;
          }
        }
      }
    });
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(outside.load(), 0);
  // Once all writers are done, every filled entry is whole.
  for (uint64_t c = 0; c < 8; c++)
    for (int i = 0; i < 4; i++) {
      const TEntry& e = HashTable[c * 4 + uint64_t(i)];
      if (EntryKey(e) == 0) continue;
      EXPECT_NE(EntryBound(e), 0);
      EXPECT_GE(EntryDepth(e), -5);
      EXPECT_LE(EntryDepth(e), 34);
    }
}

#ifndef CORVANE_SANITIZED
// Reads VmSize of this process in bytes.
uint64_t VirtualSize() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
}

// Body of the child process below: exits 0 when the table came out smaller but usable.
[[noreturn]] void AllocateUnderAddressLimit() {
  SetHashSize(16);
  const uint64_t limit = VirtualSize() + (300ull << 20);
  rlimit rl{};
  rl.rlim_cur = rl.rlim_max = limit;
  if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
  SetHashSize(1024);
  const int64_t mb = (HashMask + 1) / 16384;
  const bool ok = HashTable != nullptr && mb >= 16 && mb <= 256 && (mb & (mb - 1)) == 0;
  StoreHash(1, 1, 77, BoundExact, 0, 0);
  _exit(ok && ProbeHash(77) >= 0 ? 0 : 1);
}

// In a child process whose address space cannot hold 1024 MB more, the table comes out
// smaller instead of the engine dying.
TEST(HashTableDeathTest, FailedAllocationHalvesTheSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AllocateUnderAddressLimit(), testing::ExitedWithCode(0), "");
}
#endif

class PonderMoveTest : public HashTableTest {
 protected:
  static constexpr int32_t Move(int from, int to) { return from + 64 * to; }

  void SetUpPosition(const char* fen) {
    ASSERT_TRUE(SetFen(fen, board));
    std::memcpy(static_cast<void*>(&before), static_cast<const void*>(&board), sizeof board);
  }
  // Key of the position after move, found on a copy.
  uint64_t KeyAfter(int32_t move) {
    TBoard copy;
    CopyBoard(board, copy);
    TCheckInfo info;
    FillCheckInfo(info, copy);
    TUndo undo;
    SaveUndo(copy, undo);
    MakeMove(move, copy, undo, GivesCheck(move, info, copy));
    return copy.Key;
  }
  void ExpectBoardUnchanged() {
    EXPECT_EQ(board.Key, before.Key);
    EXPECT_EQ(board.SideToMove, before.SideToMove);
    EXPECT_EQ(std::memcmp(board.Squares, before.Squares, sizeof board.Squares), 0);
    EXPECT_EQ(board.AllPieces, before.AllPieces);
    EXPECT_EQ(board.CastleRights, before.CastleRights);
    EXPECT_EQ(board.EpSquare, before.EpSquare);
    EXPECT_TRUE(BoardIsConsistent(board));
  }

  TBoard board{};
  TBoard before{};
};

TEST_F(PonderMoveTest, NoEntryOrNoMoveGivesNone) {
  SetUpPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const int32_t e2e4 = Move(12, 28);
  EXPECT_EQ(GetPonderMove(e2e4, board), 0);
  ExpectBoardUnchanged();
  StoreHash(0, 5, KeyAfter(e2e4), BoundExact, 0, 0);
  EXPECT_EQ(GetPonderMove(e2e4, board), 0);
  ExpectBoardUnchanged();
  EXPECT_EQ(GetPonderMove(0, board), 0);
  ExpectBoardUnchanged();
  // The stored reply comes back and the probe restamps the entry.
  StoreHash(0, 5, KeyAfter(e2e4), BoundExact, Move(52, 36), 0);
  Game.Generation = 8;
  EXPECT_EQ(GetPonderMove(e2e4, board), Move(52, 36));
  ExpectBoardUnchanged();
  EXPECT_EQ(EntryGenBound(HashTable[ProbeHash(KeyAfter(e2e4))]) & 252, 8);
}

TEST_F(PonderMoveTest, ReplyThatLeavesItsKingInCheckGivesNone) {
  // After Kd1 the black bishop on e7 is pinned against its king by the rook on e2.
  SetUpPosition("4k3/4b3/8/8/8/8/4R3/4K3 w - - 0 1");
  const int32_t kd1 = Move(4, 3);
  const uint64_t after = KeyAfter(kd1);
  StoreHash(0, 5, after, BoundExact, Move(52, 43), 0);  // Bd6
  EXPECT_EQ(GetPonderMove(kd1, board), 0);
  ExpectBoardUnchanged();
  StoreHash(0, 6, after, BoundExact, Move(60, 59), 0);  // Kd8
  EXPECT_EQ(GetPonderMove(kd1, board), Move(60, 59));
  ExpectBoardUnchanged();
}

// An entry under the reply position's key may hold a move of another position (a key
// collision, or two stores interleaved in one slot): none of these may be offered as a reply.
TEST_F(PonderMoveTest, MoveThatDoesNotFitThePositionGivesNone) {
  SetUpPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const int32_t e2e4 = Move(12, 28);
  const int32_t foreign[] = {
      Move(16, 16),                // a3a3: no move at all
      Move(28, 36),                // e4e5: a white pawn, black to move
      Move(7, 39),                 // h1h5: from a square of the other side
      Move(4, 12) | (6 << 12),     // e1e2 with a promotion type that does not exist
      Move(59, 31) | CaptureFlag,  // d8h4 flagged as a capture onto an empty square
      Move(33, 41),                // b5b6: from an empty square
  };
  for (const int32_t move : foreign) {
    StoreHash(0, 5, KeyAfter(e2e4), BoundExact, move, 0);
    EXPECT_EQ(GetPonderMove(e2e4, board), 0) << move;
    ExpectBoardUnchanged();
  }
}

}  // namespace
