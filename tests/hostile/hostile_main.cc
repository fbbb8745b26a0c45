// The entry of the hostile runs: the run options, then the tests.

#include <gtest/gtest.h>

#include "hostile/runs.h"

int main(int argc, char** argv) {
  rv::test::parse_hostile_options(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
