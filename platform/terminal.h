// The terminal that watches a run: the progress line's services.
// CMake builds one system's bodies for the platform headers (posix_*.cpp
// with linux*.cpp, win32*.cpp, or wasi.cpp); nothing outside platform/ asks
// which system it runs on.
#pragma once

#include <cstddef>

#include "platform/streams.h"

namespace platform {

// Whether standard output, as it was bound, is a regular file (a disk file
// on Windows) or the null device: where a long run writes without anyone
// reading it as it comes, unlike a pipe (a pager, another program) or a
// terminal. False before it is bound.
inline bool StandardOutputIsFileOrNull() {
  StreamKind kind;
  return BoundStandardOutputKind(kind) && (kind == StreamKind::File || kind == StreamKind::Null);
}

// The columns of the terminal on standard error now (on Windows the width
// of the console's screen buffer); 0 when it cannot tell. Allocates nothing,
// so a signal handler may call it.
std::size_t TerminalColumns();

// Whether the terminal on standard error takes the escape sequence that
// erases to the end of a line: on POSIX when TERM names a terminal other
// than "dumb"; a Windows console is written to as one that does not.
bool TerminalTakesEscapes();

// Writes `count` bytes to the terminal on standard error when that can be
// done at once, and returns whether it did; never waits. It writes nothing
// when the terminal has no room now (output stopped by control-S, a reader
// that does not keep up) or when it is the process's controlling terminal
// and the process is not in its foreground process group (a background job,
// which the write could stop). Never changes the terminal's modes or flags,
// which the shell shares. Allocates nothing, so a signal handler may call
// it.
bool WriteToTerminalNow(const char* bytes, std::size_t count);

// From now on, a signal that ends or stops the process from outside (on
// POSIX SIGTERM, SIGHUP and SIGTSTP) first calls `before` (which must be
// async-signal-safe) and then takes its default action; a stopped process
// goes on where it was once continued. A signal ignored when this is called
// stays ignored. Windows has no such signals: there it does nothing.
void CatchTerminalSignals(void (*before)());

}  // namespace platform
