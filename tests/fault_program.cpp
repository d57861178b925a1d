// A test program with the generator's start-up, failure handling and end,
// whose run writes one held line and then causes the fault named by its
// first argument, or lets the library throw, or raises a failure object;
// or, for "worker" and "idle-worker", writes the test case of 1000000 items
// that keeps every item with one worker, which reads address 0 once it has
// claimed its first piece, or before its first claim (where no worker
// starts, this thread at the end of the case).
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "console/arguments.h"
#include "console/failure.h"
#include "generator/output.h"
#include "generator/random.h"
#include "process/process.h"
#include "process/report.h"
#include "progress/progress.h"
#include "run/run.h"
// The processor family's instruction faults.
#include SUBSEQGEN_FAULT_INSTRUCTIONS

namespace {

// Volatile, so that the compiler can neither see the faults coming nor drop them.
volatile int zero = 0;
volatile int one = 1;
volatile long double zeroReal = 0;
volatile int* volatile nowhere = nullptr;

// Recurses until the stack runs out; `zero` hides that from the compiler.
[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return zero == 0 ? Recurse(depth + 1) + frame[0] : 0;
}

// Whether the worker has come to its read.
std::atomic<bool> workerCame{false};

// The worker hooks: the read of address 0 at the first piece claimed, or
// before any.
void ReadNowhereOnClaim(std::uint32_t piece) {
  if (piece == NoPieceHeld) return;
  workerCame.store(true);
  static_cast<void>(*nowhere);
}
void ReadNowhere(std::uint32_t) {
  workerCame.store(true);
  static_cast<void>(*nowhere);
}

// The writer's hook: from the fourth piece on, it waits for the worker to
// come to its read, so that the writer does not write the whole case before
// a worker that is slow to start has come; five seconds at most in all,
// after which it takes the worker for one that never starts (on Windows
// none does) and waits no more.
void AwaitTheWorker(std::uint32_t piece) {
  static const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (piece >= 3 && !workerCame.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
}

void CauseFault(char) {
  const std::string fault = ArgumentText(1);
  if (fault == "worker" || fault == "idle-worker") {
    WorkerHook = fault == "worker" ? ReadNowhereOnClaim : ReadNowhere;
    WriterHook = AwaitTheWorker;
    WriteTestCase(1000000, KeepBound(std::uint64_t{1} << 32), 1, StandardOutput, RunProgress);
    // A build that starts no worker reads it here instead, in the same code.
    WorkerHook.load()(0);
    return;
  }
  StandardOutput.WriteInteger(42);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
  if (fault == "read") {
    static_cast<void>(*nowhere);
  } else if (fault == "write") {
    *nowhere = 1;
  } else if (fault == "divide") {
    zero = one / zero;
  } else if (fault == "stack") {
    zero = Recurse(0);
  } else if (fault == "float") {
    // The process runs with division by zero unmasked: this traps.
    zeroReal = 1 / zeroReal;
  } else if (fault == "library") {
    // The library's own failure, of none of the program's classes.
    std::vector<int> items;
    items.reserve(items.max_size() + 1);
  } else if (fault == "memory") {
    // What an allocation that cannot be met does: it calls the new handler.
    std::get_new_handler()();
  } else if (fault == "unreported") {
    // As if the fault came after the end sequence took the reporter away.
    FailureReporterInstalled = false;
    *nowhere = 1;
  } else if (fault == "unreported-object") {
    // The same for a failure object, raised from here.
    FailureReporterInstalled = false;
    Raise(EConvertError("never reported"), CurrentCodeAddress());
  } else {
    CauseInstructionFault(fault);
  }
}

}  // namespace

int main(int argc, char** argv) { RunProcess(argc, argv, CauseFault); }
