// What the kernel counts of this thread's writes, for the tests of how many
// write calls a stream gets.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// The write calls this thread has made so far (whatever the call: write,
// pwritev2) and the bytes they wrote; -1 each when the kernel does not
// tell.
struct WritesSoFar {
  long calls = -1;
  long bytes = -1;
};

// Reads WritesSoFar from /proc/thread-self/io, without allocating, so that
// a sanitizer's bookkeeping of memory, which writes to probe it, makes no
// call between two readings.
inline WritesSoFar ReadWritesSoFar() {
  WritesSoFar so;
  const int io = open("/proc/thread-self/io", O_RDONLY);
  if (io < 0) return so;
  char figures[512];
  const ssize_t got = read(io, figures, sizeof figures - 1);
  close(io);
  if (got <= 0) return so;
  figures[got] = '\0';
  if (const char* at = std::strstr(figures, "syscw: ")) so.calls = std::strtol(at + 7, nullptr, 10);
  if (const char* at = std::strstr(figures, "wchar: ")) so.bytes = std::strtol(at + 7, nullptr, 10);
  return so;
}
