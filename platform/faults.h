// Faults of the program's own code, and the control-C.
// CMake builds one system's bodies for the platform headers (posix_*.cpp
// with linux*.cpp, win32*.cpp, or wasi.cpp); nothing outside platform/ asks
// which system it runs on.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/codes.h"

namespace platform {

// A fault of the processor or the memory, as Windows would report it: its
// exception code (one of `status`, or another), the faulting instruction
// and, for an access violation, the access kind (0 read, else write) and the
// address it touched.
struct FaultRecord {
  std::uint32_t Code = 0;
  const void* Address = nullptr;
  std::uintptr_t AccessKind = 0;
  const void* InaccessibleAddress = nullptr;
};

// Sends every fault of the main thread's own code (a bad access, an
// arithmetic or instruction fault, a stack overflow, each already in Windows
// terms) to `handler`, which must not return; a worker's goes to its own
// callback instead (StartWorker). It runs on a stack of its own, so that a
// stack overflow can be reported too: on POSIX in a signal handler, where it
// may only make async-signal-safe calls; on Windows after the system's
// last-chance filter has let the program report the fault (it does not when
// a debugger is to see it).
// A control-C is not sent: it is held for TakeInterrupt, and a write of the
// program's main thread that it finds waiting for room is given up after
// the grace time (see WriteStream); once it has arrived, any failed write
// is given up as at the control-C. A caller that started the program with
// SIGINT ignored (a script's background job), or on POSIX blocked, keeps it
// so: then no control-C arrives. On POSIX the fault signals are unblocked,
// whatever mask the caller gave, so that a fault of the program's own code
// is always reported; a fault signal sent from outside (kill, tgkill,
// sigqueue, a timer), at any thread, is no fault of the program: it takes
// the signal's default action at once, and nothing more is written.
void InstallFaultHandler(void (*handler)(const FaultRecord& fault));

// Puts back the system's own handling of control-C (an ignored SIGINT stays
// ignored), so that one that comes while the process ends ends it as it
// ends any other program, and of faults for what runs once the program's
// own code is done: on Windows the libraries' detach code that ExitProcess
// runs. POSIX ends with _exit or with a signal's default action, which run
// nothing more in the process: its fault handlers stay, so that a worker's
// fault in the last moments still stays with its worker.
void RemoveFaultHandler();

// Offers a failure object that escaped the run (`failure`, null for an
// object the program does not know, raised at `address`) to the system's
// last-chance filter, as every fault is offered before its report. Returns
// when the program is to report it. When the system keeps it (Windows
// answers "go on searching" where a debugger is to see it), the program's
// own handling is removed and the failure raised to the system as an
// exception of code status::FailureObject whose two parameters are
// `address` and `failure`: then it does not return. POSIX has no such
// filter: it returns at once.
void OfferFailure(const void* failure, const void* address);

// Not 0 while a control-C has arrived that nobody took yet; cheap enough to
// test at the end of every write statement.
extern std::atomic<int> InterruptArrived;

// The record of the control-C that set InterruptArrived, which it clears.
FaultRecord TakeInterrupt();

}  // namespace platform
