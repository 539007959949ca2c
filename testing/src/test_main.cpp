// Main of every test binary: the process gets a temp HOME before any test runs,
// so no test can touch the real home folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "parvix/testing/temp_dir.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  parvix::testing::TempDir home("parvix-test-home");
  ::setenv("HOME", home.path().c_str(), 1);
  return RUN_ALL_TESTS();
}
