// A test program with the generator's start-up, failure handling and end,
// whose run writes one held line and then causes the fault named by its
// first argument, or lets the library throw, or raises a failure object;
// or, for the worker faults, writes the test case of 1000000 items that
// keeps every item with one worker, which reads address 0: "worker" once it
// has claimed its first piece, "worker-awaited" then too but only once the
// writer sleeps until that piece is filled, "idle-worker" before its first
// claim, while the writer waits at its fourth piece until the fault is
// recorded (where no worker starts, this thread at the end of the case).
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "generator/output.h"
#include "generator/random.h"
#include "process/report.h"
#include "process/start.h"
#include "progress/progress.h"
#include "run/run.h"
#include "runtime/arguments.h"
#include "runtime/failure.h"
#include "tests/sleep_watch.h"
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

// Which of the worker faults the run causes.
enum class WorkerFault { OnClaim = 1, OnceAwaited, Idle };
WorkerFault workerFault = WorkerFault::OnClaim;

// Which read the worker has come to (0: none yet); whether it has claimed
// a piece; whether its fault, held no piece, is recorded; the writer's
// thread and the piece it last went to sleep for.
std::atomic<int> workerCame{0};
std::atomic<bool> workerClaimed{false};
std::atomic<bool> strayRecorded{false};
std::atomic<std::uint64_t> writerThread{0};
std::atomic<std::uint32_t> writerSleepsFor{NoPieceHeld};

// The worker's reads, one function for each fault, so that the report's
// address tells them apart.
[[gnu::noinline]] void ReadNowhere() {
  workerCame.store(static_cast<int>(WorkerFault::Idle));
  static_cast<void>(*nowhere);
}
[[gnu::noinline]] void ReadNowhereOnClaim() {
  workerCame.store(static_cast<int>(WorkerFault::OnClaim));
  static_cast<void>(*nowhere);
}
[[gnu::noinline]] void ReadNowhereOnceAwaited() {
  workerCame.store(static_cast<int>(WorkerFault::OnceAwaited));
  static_cast<void>(*nowhere);
}
void Read(WorkerFault fault) {
  if (fault == WorkerFault::Idle) ReadNowhere();
  if (fault == WorkerFault::OnClaim) ReadNowhereOnClaim();
  ReadNowhereOnceAwaited();
}

// Waits until `done` says so, five seconds at most (a bound against a hang
// where it never does: a worker that never starts, a thread that never
// sleeps), yielding meanwhile.
template <typename Done>
void AwaitBriefly(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
}

// What the writer waits for: the idle worker's fault recorded, or the
// other worker's claim.
bool WorkerHasCome() { return workerFault == WorkerFault::Idle ? strayRecorded.load() : workerClaimed.load(); }

// The loop's hook. The worker reads at its first claim, or there once the
// writer sleeps for that piece, or before any claim; the writer waits from
// its fourth piece on until the worker has claimed a piece (or, for the
// idle worker, until its fault is recorded), so that it does not write the
// whole case before a worker that is slow to start has come. Once the
// worker's wait gives up, it takes the writer for one that never sleeps;
// once the writer's gives up, it takes the worker for one that never
// starts (on Windows none does) and waits no more.
void AtLoopPoint(LoopPoint point, std::uint32_t piece) {
  static std::atomic<bool> writerGaveUp{false};
  switch (point) {
    case LoopPoint::WorkerClaims:
      if (workerFault == WorkerFault::Idle) Read(workerFault);
      break;
    case LoopPoint::WorkerClaimed:
      workerClaimed.store(true);
      if (workerFault == WorkerFault::OnceAwaited) {
        AwaitBriefly([piece] { return writerSleepsFor.load() == piece && SleepsOnAWord(writerThread.load()); });
      }
      Read(workerFault);
      break;
    case LoopPoint::SleepForPiece:
      writerThread.store(ThisThread());
      writerSleepsFor.store(piece);
      break;
    case LoopPoint::StrayFaultRecorded: strayRecorded.store(true); break;
    case LoopPoint::WriterComes:
      if (piece < 3 || writerGaveUp.load()) break;
      AwaitBriefly(WorkerHasCome);
      writerGaveUp.store(!WorkerHasCome());
      break;
    default: break;
  }
}

void CauseFault(char) {
  const std::string fault = ArgumentText(1);
  if (fault == "worker" || fault == "worker-awaited" || fault == "idle-worker") {
    workerFault = fault == "worker"           ? WorkerFault::OnClaim
                  : fault == "worker-awaited" ? WorkerFault::OnceAwaited
                                              : WorkerFault::Idle;
    LoopHook = AtLoopPoint;
    WriteTestCase(1000000, KeepBound(std::uint64_t{1} << 32), 1, StandardOutput, RunProgress);
    // A build that starts no worker reads it here instead, in the same code.
    Read(workerFault);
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
