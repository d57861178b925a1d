// A pipe full when a program binds it, for the tests of how a full pipe is
// told and written.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

// Fills the pipe whose write end is `writeEnd` to its last byte without
// waiting, then makes the descriptor blocking again, as a caller leaves it.
// False when its flags cannot be read or changed.
inline bool FillPipe(int writeEnd) {
  const int flags = fcntl(writeEnd, F_GETFL);
  if (flags < 0 || fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const std::string page(4096, 'x');
  while (write(writeEnd, page.data(), page.size()) > 0) {
  }
  while (write(writeEnd, page.data(), 1) > 0) {
  }
  return fcntl(writeEnd, F_SETFL, flags) == 0;
}
