// The Windows test launcher: starts a built program through CreateProcessA
// with a raw command line, exactly as written, on standard streams of a
// chosen kind, and collects what it wrote and how it ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class Output {
  File,        // a disk file, read back after the run
  Pipe,        // an anonymous pipe read as fast as the program writes
  ReaderGone,  // a pipe whose read end is closed before the program starts
  Device,      // the NUL device: a character device that takes every byte
  None,        // no handle at all (a null standard output)
};

struct LaunchOptions {
  Output output = Output::Pipe;
  bool errorGiven = true;  // false: standard error is a null handle
  // Called with the output seen so far each time more arrives on a pipe;
  // when it answers true, a control-C goes to the program (once).
  std::function<bool(const std::string& output)> interruptWhen;
};

struct Launched {
  unsigned long status = 0;  // the exit code
  std::string output;        // what reached standard output
  std::string error;         // what reached standard error
  bool interrupted = false;  // a control-C was sent
};

// Runs `program` (a path in the build's own form) with `commandLine` as its
// whole command line, the program name included, and waits for it to end.
// Aborts the test run when the program cannot be started.
Launched Launch(const std::string& program, const std::string& commandLine, const LaunchOptions& options = {});

// The command line a user would type for `arguments` after `name`: all
// joined by one space, an argument that is empty or holds a blank wrapped in
// double quotes.
std::string CommandLineOf(const std::string& name, const std::vector<std::string>& arguments);
