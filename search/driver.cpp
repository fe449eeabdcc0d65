#include "search/driver.h"

// The search arrives with the search units; until then "go" returns at once.
void Think() {}
