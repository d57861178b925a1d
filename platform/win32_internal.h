// What the Win32 body keeps apart for its tests, and nothing outside it.
#pragma once

#include <cstdint>

namespace platform {

// The outcome of a write that failed with the system's error `code`, once
// `reached` tells whether a control-C has reached the process:
// error::OperationAborted when one has, else `code`. A code that tells of
// the pipe's reader gone (ERROR_BROKEN_PIPE, ERROR_NO_DATA) waits for one on
// its way, asking `reached` again each millisecond, up to
// InterruptOnItsWayMilliseconds; any other is settled by one question.
// Never fails.
std::int32_t SettleFailedWrite(std::uint32_t code, bool (*reached)());

}  // namespace platform
