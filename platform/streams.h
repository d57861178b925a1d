// The standard streams: binding standard output, writing to it and to
// standard error.
// CMake builds one system's bodies for the platform headers (the POSIX ones,
// or win32*.cpp); nothing outside platform/ asks which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codes.h"

namespace platform {

// An open standard stream, as the system names it.
struct StreamHandle {
  std::intptr_t value = -1;
  // Whether a write may wait for room without end: on POSIX anything but a
  // regular file or a disk (a pipe, a terminal, a socket); BindStandardOutput
  // tells. Windows does not look at it.
  bool mayWait = true;
};

// How the output channel's write-outs are to reach a stream.
struct StreamWriting {
  // Each write statement goes out in one write at its end: a person may be
  // watching the stream (a terminal on POSIX; on Windows any character
  // device, a console or NUL, as the system's own channel does it).
  bool statementEnd = false;
  // When not 0, the write-outs are gathered below the channel and handed to
  // the stream in writes of this many bytes (the rest when the channel
  // flushes); 0: each write-out is one write, as it comes.
  std::size_t gatherBytes = 0;
};

// Binds standard output. On success sets `handle` and `writing` and returns
// true. Returns false when there is no usable standard output (none given,
// or its kind cannot be told).
bool BindStandardOutput(StreamHandle& handle, StreamWriting& writing);

// How long the end of the process may wait for room on its streams, from
// a control-C or from the start of a report: a reader that is reading gets
// the last bytes, one that is not holds the end no longer than this.
inline constexpr int InterruptGraceMilliseconds = 100;

// How long a write that found its pipe's reader gone waits for a control-C
// on its way: a reader that the same control-C ended may tell of it before
// the control-C has reached this program's handler (the system sends it to
// one process after another and runs the handler on a thread of its choice).
inline constexpr int InterruptOnItsWayMilliseconds = 50;

// Hands all `count` bytes (any count) to the stream. Returns 0 when the
// stream took them, else the Windows error code of the failure. A stream
// without room is waited for, without end until a control-C arrives or
// BoundWaitsForRoom is called; from then on a write still finding no room
// InterruptGraceMilliseconds after the first of the two (on Windows: at a
// tick of that period, counted from the control-C) is given up and returns
// error::OperationAborted, whatever part of the bytes it handed over. A
// control-C that arrives while a write waits, or just before, ends the wait
// as it arrives; once one has arrived, a write that fails for any reason
// (a reader that the same control-C ended, waited for up to
// InterruptOnItsWayMilliseconds) returns error::OperationAborted too. Never makes the descriptor non-blocking: others
// may share it.
std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count);

// Bounds every wait for room from now on by InterruptGraceMilliseconds,
// counted from the first call or from a control-C, whichever came first:
// for the end of the process, whose report must not wait without end on a
// stream that nobody reads. Allocates nothing, so a fault handler may call
// it. On Windows it does nothing: there a control-C's canceller alone gives
// up writes.
void BoundWaitsForRoom();

// Closes the stream once its last bytes are written, so that an error the
// file system tells only at close (a network or user-space file system)
// is not lost: 0, or the Windows error code of the failure. Not tried again
// when a signal cuts it short (the descriptor is gone either way). On
// Windows the handle stays open, and the answer is 0.
std::int32_t CloseStream(StreamHandle handle);

// Converts `length` bytes of `text` in place from the program's code page to
// the console's (Windows has two; POSIX one, so it leaves the text as it is).
// Allocates nothing.
void ToConsoleCodePage(char* text, std::size_t length);

// Writes the bytes to standard error in one write. The outcome is ignored: a
// missing or closed standard error swallows them.
void WriteStandardError(const char* bytes, std::size_t count);

// Whether standard error is a terminal a person watches (a console on
// Windows), not a file, a pipe or another device.
bool StandardErrorIsTerminal();

}  // namespace platform
