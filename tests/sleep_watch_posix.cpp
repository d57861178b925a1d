// Linux's body of tests/sleep_watch.h: a thread's wchan names the kernel
// function it sleeps in, the futex wait's under any emulator too, since an
// emulated thread's futex call is the system's own.
#include "tests/sleep_watch.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

std::uint64_t ThisThread() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

bool SleepsOnAWord(std::uint64_t thread) {
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/wchan";
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char name[128] = {};
  const ssize_t got = read(file, name, sizeof name - 1);
  close(file);
  return got > 0 && std::strstr(name, "futex") != nullptr;
}
const bool WorkersStart = true;
