// Unit-test entry: builds every start-up table once, as the engine does before its first command.
#include <gtest/gtest.h>
#include "uci/program.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InitUnits();
  return RUN_ALL_TESTS();
}
