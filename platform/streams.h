// The standard streams: binding standard output, writing to it and to
// standard error.
// CMake builds one system's bodies for the platform headers (posix_*.cpp
// with linux*.cpp, win32*.cpp, or wasi.cpp); nothing outside platform/ asks
// which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codes.h"

namespace platform {

// What a stream is, told when standard output is bound. Each kind is
// written as its row of the build's table says (WritingOf).
enum class StreamKind : std::uint8_t {
  // A terminal (on Windows a console): a person watches it.
  Terminal,
  // A regular file or a block device (on Windows a disk file).
  File,
  // The null device (on Windows any character device but a console).
  Null,
  // A pipe, a socket or another stream that may hold a write until a reader
  // makes room, and that takes a write that never waits: as much as fits.
  Pipe,
  // As Pipe, but without such a write: after a wait for room it takes a
  // page.
  PagedPipe,
};

// How the streams of one kind are written: a row of the build's table.
struct StreamWriting {
  // Each write statement goes out in one write at its end: a person may be
  // watching the stream (a terminal on POSIX; on Windows any character
  // device, a console or NUL, as the system's own channel does it).
  bool statementEnd = false;
  // When not 0, the write-outs are gathered below the channel and handed to
  // the stream in writes of this many bytes (the rest when the channel
  // flushes); 0: each write-out is one write, as it comes.
  std::size_t gatherBytes = 0;
  // What is gathered instead after a write that the stream held up (it had
  // no room for all the bytes at once: its reader is slower than the run),
  // until a write finds room again: no more than a reader that is reading
  // takes within the grace time of a control-C, for what is gathered then
  // must still reach it.
  std::size_t heldUpGatherBytes = 0;
  // Whether a write may wait for room without end (a reader holds it up);
  // on Windows no write looks at it.
  bool mayWait = true;
  // When not 0, a text handed over whole that holds this many bytes or more
  // goes to the stream from where it lies, in one write after what is
  // gathered before it, instead of being copied into the gathering: a
  // stream that reads no byte of it (the null device) then costs the call
  // and nothing else. 0: every byte is gathered.
  std::size_t inPlaceFrom = 0;
};

// The build's row for `kind`.
const StreamWriting& WritingOf(StreamKind kind);

// An open standard stream, as the system names it, and its kind; a stream
// not bound by BindStandardOutput is written as one that may wait.
struct StreamHandle {
  std::intptr_t value = -1;
  StreamKind kind = StreamKind::PagedPipe;
  // The Windows error code with which every write to the stream fails, as
  // binding found it without handing a byte to any reader; 0 when writes
  // may go. Linux finds one for a descriptor open for reading only
  // (error::AccessDenied) and for one that takes no write at all (the
  // system's error: an epoll or timer descriptor), on which a wait for room
  // could last for ever; Windows finds none, its writes fail at once.
  std::int32_t refusal = 0;
};

// Binds standard output: on success sets `handle`, its kind and refusal
// told now, and returns true. On Linux a pipe it may write is made to hold
// 256 KiB where it holds fewer (its bytes unchanged for the reader). Returns false when there is no usable
// standard output (none given, or its kind cannot be told).
bool BindStandardOutput(StreamHandle& handle);

// The kind standard output had when it was last bound, into `kind`; false
// when it never was.
bool BoundStandardOutputKind(StreamKind& kind);

// Keeps `kind` as what BoundStandardOutputKind tells from now on: each
// build's BindStandardOutput calls it once it has bound.
void NoteBoundStandardOutput(StreamKind kind);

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
// stream took them, else the Windows error code of the failure; the
// handle's refusal, when it has one, with no write made. A stream
// without room is waited for, without end until a control-C arrives or
// BoundWaitsForRoom is called; from then on a write still finding no room
// InterruptGraceMilliseconds after the first of the two (on Windows: at a
// tick of that period, counted from the control-C) is given up and returns
// error::OperationAborted, whatever part of the bytes it handed over. A
// control-C that arrives while a write waits, or just before, on any
// thread, ends the wait as it arrives (on Linux without a wake-up pipe,
// which a limit of descriptors may leave no room for, at the wait's next
// look at the bound, a few milliseconds on); once
// one has arrived, a write that fails for any reason (a reader that the
// same control-C ended, waited for up to InterruptOnItsWayMilliseconds)
// returns error::OperationAborted too. A wait whose poll fails (a sandbox
// may refuse it) never takes that for room: after a short pause it tries
// again, by a write that never waits where the stream takes one, else by a
// plain write where the system tells that a page fits (a pipe or a FIFO
// with a page free), else by another poll, until the bytes go or the bound
// runs out. Never
// makes the descriptor non-blocking: others may share it. When `heldUp` is
// given, sets it to whether the stream held the write up: its first call
// did not take every byte (for want of room, or a page at a time).
std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count, bool* heldUp = nullptr);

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
