// What only the Posix body of the launcher gives a program, for the tests of
// the Posix build alone: standard outputs that only descriptors make, and an
// environment of the test's choosing.
#pragma once

#include <string>
#include <vector>

#include "tests/launch.h"

enum class PosixOutput {
  SlowPipe,  // a non-blocking pipe, read in small pieces with pauses
  Full,      // /dev/full: every write fails as on a full disk
};

// As Launch, with `output` as standard output instead of `options.output`.
Launched LaunchOn(PosixOutput output, const std::string& program, const std::vector<std::string>& arguments,
                  const LaunchOptions& options = {});

// As Launch, with `environment` ("NAME=value" each) as the program's whole
// environment instead of the C locale's.
Launched LaunchIn(const std::vector<std::string>& environment, const std::string& program,
                  const std::vector<std::string>& arguments, const LaunchOptions& options = {});

// As LaunchIn, with a pseudo-terminal as standard error, as a person at a
// terminal watches a run whose output goes elsewhere; its bytes come back
// raw, as the terminal received them.
Launched LaunchWatched(const std::vector<std::string>& environment, const std::string& program,
                       const std::vector<std::string>& arguments, const LaunchOptions& options = {});
