// Worker threads beside the program's main thread.
// CMake builds one system's bodies for the platform headers (the POSIX ones,
// or win32*.cpp); nothing outside platform/ asks which system it runs on.
#pragma once

#include <atomic>

#include "platform/faults.h"

namespace platform {

// The processors this process may use at once, at least 1: those of its
// affinity mask (`taskset -c 0` leaves one), fewer when the CPU quota of its
// control group allows fewer. Reads a few small files: the run asks only
// when it has much to do. Windows: 1, and the run stays on one thread.
unsigned UsableProcessors();

// The most workers StartWorker starts in a process.
inline constexpr unsigned MaxWorkers = 8;

// Starts `body(argument)` on a worker thread of its own, with a small stack
// and an alternate signal stack of its own, and the calling (main) thread's
// signal mask: a signal aimed at a worker does what it does aimed at the
// process (a control-C reaches the main thread, SIGTERM and the like end
// the process by their default action). A fault in a worker stops the main thread where it is and is
// reported from there, as a fault of the main thread would be; the worker
// never goes on. Returns false, and nothing started, when the system cannot
// start one (no memory for its stack, no thread left) or MaxWorkers were
// started already; Windows: always false. A worker runs until the process
// ends: once `body` has returned, it waits for that.
bool StartWorker(void (*body)(void* argument), void* argument);

// Set (to 1) by the output channel while it hands bytes to its stream and
// clears (to 0) when it is done: a worker's fault that arrives meanwhile
// would stop the main thread with the bytes neither handed over nor held,
// and its report could lose them or send them twice. Such a fault is held
// until the channel calls TakeHeldFault, and every wait for room ends after
// the grace time from its arrival, so that the channel gets there soon.
extern std::atomic<int> WriteOutUnderWay;

// Reports a worker's fault that was held while WriteOutUnderWay was set,
// as if it arrived now (it does not return then); else nothing. Cheap
// enough for every write-out. Windows has no workers: nothing.
void TakeHeldFault();

}  // namespace platform
