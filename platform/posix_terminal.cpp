// POSIX body of platform/terminal.h: what the progress line
// asks about the terminal on standard error, its writes, and the signals
// that must not leave it behind.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

namespace platform {

std::size_t TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool TerminalTakesEscapes() {
  // Without TERM nothing says what the terminal understands: it is written
  // to as a dumb one.
  const char* name = std::getenv("TERM");
  return name != nullptr && name[0] != '\0' && std::strcmp(name, "dumb") != 0;
}

namespace {

constexpr int TerminalSignals[] = {SIGTERM, SIGHUP, SIGTSTP};

// The terminal signals, as one set.
sigset_t TerminalSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : TerminalSignals) sigaddset(&set, signal);
  return set;
}

// Whether the process may write to the terminal on standard error without
// being stopped for it: always unless it is the controlling terminal and
// another process group has it in the foreground.
bool InForeground() {
  const pid_t foreground = tcgetpgrp(STDERR_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

}  // namespace

bool WriteToTerminalNow(const char* bytes, std::size_t count) {
  // Held, so that a stop cannot come between the question and the write:
  // the write would then go on after a continuation in the background.
  const sigset_t held = TerminalSignalSet();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  const int saved = errno;
  bool written = false;
  if (InForeground()) {
    // O_NONBLOCK is a flag of the open file, which the shell shares: a
    // zero-timeout poll asks for room instead.
    pollfd room{STDERR_FILENO, POLLOUT, 0};
    if (poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0) {
      written = write(STDERR_FILENO, bytes, count) == static_cast<ssize_t>(count);
    }
  }
  errno = saved;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return written;
}

namespace {

void (*beforeTerminalSignal)() = nullptr;

void OnTerminalSignal(int signal) {
  const int saved = errno;
  beforeTerminalSignal();
  // The default action, taken from here: the signal is sent again with no
  // handler and let through. Only a stop comes back, once continued.
  struct sigaction ours;
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigaction(signal, &ours, nullptr);
  errno = saved;
}

}  // namespace

void CatchTerminalSignals(void (*before)()) {
  beforeTerminalSignal = before;
  struct sigaction action = {};
  action.sa_handler = OnTerminalSignal;
  // A write to standard output that a stop interrupts goes on after it.
  action.sa_flags = SA_RESTART;
  action.sa_mask = TerminalSignalSet();
  for (const int signal : TerminalSignals) {
    struct sigaction current;
    // What the caller ignores (nohup, a shell without job control) stays so.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace platform
