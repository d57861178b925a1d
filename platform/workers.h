// Worker threads beside the program's main thread.
// CMake builds one system's bodies for the platform headers (the POSIX ones,
// win32*.cpp or wasi.cpp); nothing outside platform/ asks which system it
// runs on.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/faults.h"

namespace platform {

// The processors this process may use at once, at least 1: those of its
// affinity mask (`taskset -c 0` leaves one), fewer when the CPU quota of its
// control group allows fewer. Reads a few small files: the run asks only
// when it has much to do. Windows and WASI: 1, and the run stays on one
// thread.
unsigned UsableProcessors();

// The most workers StartWorker starts in a process: four, the most that
// the benchmark measures (bench/README.md, one, two and four processors);
// each takes memory and a processor from whatever else runs.
inline constexpr unsigned MaxWorkers = 4;

// What a worker runs, and what is told of its fault.
struct WorkerBody {
  // The worker's work; once it returns, the worker waits for the process's
  // end.
  void (*run)(void* argument);
  // Called on the worker, in its fault handler, with a fault of its own
  // code (in Windows terms, as InstallFaultHandler's handler gets it): it
  // may only make async-signal-safe calls and touch lock-free atomics. When
  // it returns, the worker is parked: it never goes on and waits for the
  // process's end. Nothing else learns of the fault, so a worker's fault
  // reaches a report only through what `fault` records.
  void (*fault)(const FaultRecord& fault, void* argument);
  void* argument;
};

// Starts `body` on a worker thread of its own, with a small stack, an
// alternate signal stack of its own and the calling (main) thread's signal
// mask: a signal aimed at a worker does what it does aimed at the process
// (a control-C reaches the main thread, SIGTERM and the like end the
// process by their default action). Returns false, and nothing started,
// when the system cannot start one (no memory for its stack, no thread
// left) or MaxWorkers were started already; Windows: always false.
bool StartWorker(const WorkerBody& body);

// Sleeps while `word` holds `value`: returns at once when it holds another,
// else once WakeSleepers wakes the caller, or earlier for no reason the
// caller can tell (a signal taken, a spurious wake), so the caller looks at
// the word again. The look and the sleep are one step: a store to the word
// and its WakeSleepers that come after the look cannot be missed. Takes no
// lock and makes only async-signal-safe calls (on Linux the futex system
// call). Where no worker starts (Windows, WASI) no other thread can change
// the word, so it returns at once.
void SleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t value);

// Wakes up to `count` threads that sleep on `word` in SleepWhile, after a
// store to it (at least 1; INT_MAX for all). Async-signal-safe: a fault
// callback may call it. Nothing where no worker starts. Never fails.
void WakeSleepers(std::atomic<std::uint32_t>& word, int count);

}  // namespace platform
