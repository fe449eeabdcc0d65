#include "search/history.h"

#include "search/records.h"

#include <cstring>

void InitSortUnit() {}

void ClearHistory(TSortUnit& sort, Ttree& tree) {
  std::memset(&sort, 0, sizeof sort);
  std::memset(&tree, 0, sizeof tree);
}
