// Worker threads beside the program's main thread.
// CMake builds one system's bodies for the platform headers (the POSIX ones,
// or win32*.cpp); nothing outside platform/ asks which system it runs on.
#pragma once

#include "platform/faults.h"

namespace platform {

// The processors this process may use at once, at least 1: those of its
// affinity mask (`taskset -c 0` leaves one), fewer when the CPU quota of its
// control group allows fewer. Reads a few small files: the run asks only
// when it has much to do. Windows: 1, and the run stays on one thread.
unsigned UsableProcessors();

// The most workers StartWorker starts in a process. More than four gained
// the run nothing measurable, and each takes memory and a processor from
// whatever else runs.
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
// process by their default action); while KeepWorkersApart holds, on the
// processors it leaves them. Returns
// false, and nothing started, when the system cannot start one (no memory
// for its stack, no thread left) or MaxWorkers were started already;
// Windows: always false.
bool StartWorker(const WorkerBody& body);

// True: keeps the calling (main) thread on the processor it runs on now,
// and the workers, those started and those to come, on the other
// processors of its set; false: gives the calling thread back the set it
// had. Left to itself, the system may start or wake a worker on the main
// thread's processor while another processor stays idle, and the two then
// take turns for milliseconds at a time (seen on virtual machines, where a
// run on two processors took longer than on one). Where the set cannot be
// read or changed, or has one processor, every thread runs where the
// system puts it; where no worker starts (Windows, WASI): nothing. Never
// fails.
void KeepWorkersApart(bool apart);

// A moment's wait in a loop that waits for another thread: the processor's
// hint that the caller spins (x86 `pause`, aarch64 `yield`, riscv64
// `pause`), which draws less power and lets the other thread's stores come
// through sooner. Nothing where no worker starts. Never fails.
void SpinPause();

}  // namespace platform
