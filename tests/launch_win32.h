// What only the Windows body of the launcher gives a program, for the tests
// of the Windows build alone: a raw command line, exactly as written.
#pragma once

#include <string>

#include "tests/launch.h"

// As Launch, with `commandLine` as the program's whole command line, the
// program name included, as CreateProcessA hands it over; the program's path
// is given apart, so the name at its front is free text.
Launched LaunchCommandLine(const std::string& program, const std::string& commandLine,
                           const LaunchOptions& options = {});
