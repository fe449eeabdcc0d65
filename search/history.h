// Move-ordering statistics of one search thread.
#pragma once
#include "search/records.h"

void InitSortUnit();
void ClearHistory(TSortUnit& sort, Ttree& tree);
