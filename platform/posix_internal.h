// What the POSIX bodies share among themselves, and nothing outside them.
#pragma once

#include <sys/types.h>

#include <csignal>

namespace platform {

// Ends the process by `signal` with its default action, as if no handler
// had been there: the caller sees the death by that signal.
// Async-signal-safe.
[[noreturn]] void DieBy(int signal);

// Makes ready, once, the way a worker's fault reaches the main thread; the
// first worker's start calls it from the main thread.
void PrepareWorkerFaultRelay();

// Fills `blocked` with every signal but the faults, which only a thread's
// own code can cause.
void BlockAllButFaults(sigset_t& blocked);

// Whether `device`, the number of a character device, is the null device:
// told from the number alone, whatever name led to it.
bool IsNullDevice(dev_t device);

}  // namespace platform
