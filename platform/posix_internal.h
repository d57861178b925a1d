// What the POSIX bodies share among themselves, and nothing outside them.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string_view>

namespace platform {

// Ends the process by `signal` with its default action, as if no handler
// had been there: the caller sees the death by that signal.
// Async-signal-safe.
[[noreturn]] void DieBy(int signal);

struct FaultRecord;

// In a fault handler: when the calling thread is a worker, gives `fault` to
// its body's fault callback and parks the worker for good (it does not
// return then); on any other thread it returns at once. Async-signal-safe.
void HandFaultToWorker(const FaultRecord& fault);

// Notes the calling thread as the one that started the process, the one
// ForwardToMainThread sends signals on to. Called once, by StartProcess.
void NoteMainThread();

// On a thread other than the one that started the process (a worker),
// sends `signal` on to that one and returns true, so that a signal aimed at
// a worker does what it does aimed at the process; false on the starting
// thread itself, and before StartProcess. Async-signal-safe; keeps errno.
bool ForwardToMainThread(int signal);

// Whether a control-C has reached the process: taken by its handler, on any
// thread, since the start; it stays so once the report took it. When
// `readerGone` (a write found its pipe's reader gone), one that has not
// arrived yet is given up to InterruptOnItsWayMilliseconds. Never when the
// caller started the program with SIGINT ignored or blocked.
// Async-signal-safe.
bool InterruptHasArrived(bool readerGone);

// The processors that the CPU quota of the version 2 control groups
// allows a process, rounded up: the least of its own group's and its
// parents' cpu.max, with the tree at `root` (/sys/fs/cgroup) and
// `cgroups` what the process's /proc/self/cgroup reads (its "0::" line
// names its group). 0 when none of them has a quota, or there is no such
// line; at most UINT_MAX, however large a quota.
unsigned QuotaProcessors(std::string_view root, std::string_view cgroups);

// Whether `device`, the number of a character device, is the null device:
// told from the number alone, whatever name led to it.
bool IsNullDevice(dev_t device);

}  // namespace platform
