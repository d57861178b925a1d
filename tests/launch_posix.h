// What only the Posix body of the launcher gives a program, for the tests of
// the Posix build alone: standard outputs that only descriptors make, an
// environment and an argument vector of the test's choosing, a file-size
// limit, a sandbox without /proc, and a trace of the program's writes.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/launch.h"

enum class PosixOutput {
  SlowPipe,  // a non-blocking pipe, read in small pieces with pauses
  Full,      // /dev/full: every write fails as on a full disk
  Null,      // /dev/null: a character device that takes every byte
};

// How a Posix launch differs from Launch's; each field left as it is
// changes nothing.
struct PosixStart {
  // Standard output, in place of LaunchOptions::output.
  std::optional<PosixOutput> output;
  // When not empty, standard output is a new file at this path (on a
  // filesystem of the test's choosing), read back after the run.
  std::string outputFile;
  // The program's whole environment, "NAME=value" each.
  std::vector<std::string> environment = {"LANG=C"};
  // The program's whole argument vector, argv[0] included, in place of its
  // path followed by the arguments; an empty list passes no argv[0] at all.
  std::optional<std::vector<std::string>> argv;
  // The largest file the program may write, in bytes (RLIMIT_FSIZE, as
  // `ulimit -f` sets it in blocks).
  std::optional<rlim_t> fileSizeLimit;
  // In a mount namespace of its own, whose /proc is an empty filesystem, as
  // in a minimal sandbox. Needs the right to mount (root).
  bool withoutProc = false;
  // Standard error a pseudo-terminal, as a person at a terminal watches a run
  // whose output goes elsewhere; its bytes come back raw, as the terminal
  // received them.
  bool errorOnTerminal = false;
  // When not empty, the program gets an interrupt, as from control-C, once
  // its standard error holds this text.
  std::string interruptOnError;
  // The system refuses the program every new thread (a seccomp filter
  // fails clone and clone3 with EAGAIN), as when no stack fits any more.
  bool threadsRefused = false;
  // Traces the program's system calls, for PosixLaunched::writeCalls. Its
  // output must fit in a pipe's buffer: it is read after the program ends.
  bool traceWrites = false;
};

struct PosixLaunched : Launched {
  // Why the system refused the start asked for (say "mount: Operation not
  // permitted"), and then the program did not run; empty when it ran.
  std::string refused;
  // With PosixStart::traceWrites: the byte count of each write() call the
  // program made on its standard output, in order.
  std::vector<std::size_t> writeCalls;
};

// As Launch, started as `start` says.
PosixLaunched LaunchPosix(const std::string& program, const std::vector<std::string>& arguments,
                          const PosixStart& start, const LaunchOptions& options = {});

// Whether the built programs run without /proc: not in a sanitized build,
// whose runtime reads its memory map there.
extern const bool RunsWithoutProc;
