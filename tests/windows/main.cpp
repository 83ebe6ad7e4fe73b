// The Windows end-to-end tests' entry: GoogleTest's, and the idle holder of a pseudo console that
// the driver starts from this same executable.
#include <gtest/gtest.h>

#include <cstring>

#include "ConsoleDriver.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], e2e::kHoldArgument) == 0) return e2e::holdConsole();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
