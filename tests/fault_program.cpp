// A test program with the generator's start-up, failure handling and end,
// whose run writes one held line and then causes the fault named by its
// first argument, or lets the library throw, or raises a failure object.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/arguments.h"
#include "console/failure.h"
#include "generator/output.h"
#include "platform/workers.h"
#include "process/process.h"
#include "process/report.h"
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

// A worker's body: the read of address 0.
void ReadNowhere(void*) { static_cast<void>(*nowhere); }

void CauseFault(char) {
  StandardOutput.WriteInteger(42);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
  const std::string fault = ArgumentText(1);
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
  } else if (fault == "worker") {
    // The read in a worker, while this thread goes on writing: where there
    // is no worker, it faults here.
    if (!platform::StartWorker(ReadNowhere, nullptr)) static_cast<void>(*nowhere);
    for (;;) {
      StandardOutput.WriteElement(7);
      StandardOutput.CheckOutput();
    }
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
