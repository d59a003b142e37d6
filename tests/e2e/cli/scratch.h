// A test program's scratch folder: made from a mkdtemp pattern, given to
// the program under test as APPDATA and HOME so that it never touches the
// user's own store, and removed once the tests have run.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace dnsprop_e2e {

// Runs `tests` with `scratch` set to the new folder; 1 when it cannot be made.
template <class Tests>
int run_in_scratch(std::string pattern, std::filesystem::path& scratch, Tests&& tests) {
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  scratch = pattern;
  setenv("APPDATA", pattern.c_str(), 1);
  setenv("HOME", pattern.c_str(), 1);
  const int status = tests();
  std::filesystem::remove_all(scratch);
  return status;
}

}  // namespace dnsprop_e2e
