// Move-ordering statistics of one search thread.
#pragma once
#include <cstdint>

using Thistory = int32_t[13][64];  // by piece code -6..6 (stored at +6) and square
using PHistory = Thistory*;

// Killers, counter moves and histories of one thread; grows with the move-ordering unit.
struct TSortUnit {
  int32_t Reserved;
};

struct Ttree;

void InitSortUnit();
void ClearHistory(TSortUnit& sort, Ttree& tree);
