// The loop that hands every byte of a write to the system, for the bodies of
// platform/streams.h that write with write(2) (linux_streams.cpp and
// wasi.cpp), and nothing outside them: each body says only how it waits,
// how it writes and what a failure means on its system.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/codes.h"

namespace platform {

// What a body's Before answers for a call that is not to be made now: look
// at the stream again (a wait was cut short). No Windows error code is
// negative.
inline constexpr std::int32_t LookAgain = -1;

// Hands all `count` bytes at `bytes` to the system, a call at a time, as
// `way` says: before each call `way.Before(piece)` answers 0 to make it
// (having cut `piece`, the bytes it may hand over, to what the stream has
// room for), LookAgain to ask again, or the Windows error code that ends
// the write; `way.Write(bytes, piece)` makes the call, as write(2) answers;
// after a call that found no room (EAGAIN) `way.Again()` answers 0 to go on
// or the code that ends the write; any other failure but EINTR ends it with
// `way.Failed(errno)`. A call that takes no byte of some is a full device.
// Returns 0 once every byte went, else the code. When `heldUp` is given,
// sets it to whether the first call did not take every byte (false where
// no call was made).
template <typename Way>
std::int32_t HandOver(const char* bytes, std::size_t count, bool* heldUp, Way& way) {
  const std::size_t whole = count;
  bool firstCall = true;
  bool tookAllAtOnce = true;
  std::int32_t result = 0;
  // A pipe or a signal may cut a write short, and a parent may have left
  // the descriptor non-blocking: the loop goes on until every byte went.
  while (count > 0 && result == 0) {
    std::size_t piece = count;
    const std::int32_t before = way.Before(piece);
    if (before == LookAgain) continue;
    if (before != 0) {
      result = before;
      break;
    }
    const ssize_t written = way.Write(bytes, piece);
    if (firstCall) tookAllAtOnce = written >= 0 && static_cast<std::size_t>(written) == whole;
    firstCall = false;
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      result = error::DiskFull;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      result = way.Again();
    } else if (errno != EINTR) {
      result = way.Failed(errno);
    }
  }
  if (heldUp != nullptr) *heldUp = !tookAllAtOnce;
  return result;
}

}  // namespace platform
