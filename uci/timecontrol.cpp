#include "uci/timecontrol.h"

#include "search/driver.h"
#include "search/records.h"

void GoCommand(const std::string& line) {
  (void)line;
  Think();
}

void SetPollInterval() {
  uint32_t limit = Game.TimeLimit;
  if (limit == PonderTime)
    Game.PollInterval = 10000;
  else if (limit == InfiniteTime || limit > 5000)
    Game.PollInterval = 1000000;
  else if (limit > 1000)
    Game.PollInterval = 200000;
  else if (limit > 300)
    Game.PollInterval = 20000;
  else
    Game.PollInterval = 10000;
}
