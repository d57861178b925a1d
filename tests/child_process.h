// Runs a built program with real standard streams of a chosen kind and
// collects what it wrote and how it ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class Stream {
  File,         // a regular file, read back after the run
  Pipe,         // a pipe read as fast as the program writes
  SlowPipe,     // a non-blocking pipe, read in small pieces with pauses
  Terminal,     // a pseudo-terminal in raw mode, so no byte is translated
  DevFull,      // /dev/full: every write fails with a full disk
  BrokenPipe,   // a pipe whose reader has gone before the program starts
  Closed,       // no descriptor at all
};

struct Outcome {
  int status = -1;      // exit status, or 128 + signal when a signal ended it
  std::string output;   // what reached standard output
  std::string error;    // what reached standard error
};

struct RunOptions {
  Stream output = Stream::Pipe;
  Stream error = Stream::Pipe;  // Pipe or Closed
  std::vector<std::string> environment = {"LANG=C"};
  // When not 0, the most address space the program may take, in bytes.
  unsigned long long addressSpaceLimit = 0;
  // Called with the child's pid and the output seen so far each time more
  // arrives on a pipe; lets a test interrupt a run halfway.
  std::function<void(int pid, const std::string& output)> onOutput;
};

// Runs `program` with `arguments` after its own path and waits for it to end. Aborts the test run when the process cannot be started.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const RunOptions& options = {});
