// What a test may learn of a thread of its own process: whether it sleeps
// in the kernel's wait on a word, so that a test can hold another thread
// until the first is really asleep there, not just on its way.
#pragma once

#include <cstdint>

// The calling thread, as SleepsOnAWord knows it.
std::uint64_t ThisThread();

// True while thread `thread` (from ThisThread) of this process sleeps in
// the system's wait on a word (on Linux a futex wait, from the thread's
// wchan); false while it runs or sleeps elsewhere, and where it cannot be
// told (no /proc; Windows, where no worker starts, so no thread of the
// piece loop sleeps).
bool SleepsOnAWord(std::uint64_t thread);

// Whether this system's build starts workers at all (Windows: no).
extern const bool WorkersStart;
