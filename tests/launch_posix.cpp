// The launcher's Posix body: fork and exec, with real descriptors as the
// program's standard streams.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/launch.h"
#include "tests/launch_posix.h"

#ifdef SUBSEQGEN_SANITIZED
const bool MemoryCanBeBounded = false;
const bool RunsWithoutProc = false;
#else
const bool MemoryCanBeBounded = true;
const bool RunsWithoutProc = true;
#endif
const bool DeviceBytesReadBack = true;
const char* const BrokenPipeCodePattern = "232";
// Eight digits at least; a 64-bit address loaded high takes the digits it needs.
const char* const AbsoluteAddressPattern = "[0-9A-F]{8,16}";

const char* const ImageStartSymbol = "__executable_start";

std::string ReportedFileName(const std::string& target) { return target; }

namespace {

// As `ulimit -v 65536`.
constexpr rlim_t MemoryBound = 64ull << 20;

// Every standard stream a Posix test can give a program.
enum class Stream {
  File,
  Pipe,
  SlowPipe,
  Terminal,  // a pseudo-terminal in raw mode, so no byte is translated
  Full,
  Null,
  BrokenPipe,
  Unread,  // a pipe whose read end is kept and never read
  Closed,
};

Stream StreamOf(Output kind) {
  switch (kind) {
    case Output::File: return Stream::File;
    case Output::Pipe: return Stream::Pipe;
    case Output::ReaderGone: return Stream::BrokenPipe;
    case Output::Device: return Stream::Terminal;
    case Output::None: return Stream::Closed;
    case Output::Unread: return Stream::Unread;
  }
  std::abort();
}

Stream StreamOf(PosixOutput kind) {
  switch (kind) {
    case PosixOutput::SlowPipe: return Stream::SlowPipe;
    case PosixOutput::Full: return Stream::Full;
    case PosixOutput::Null: return Stream::Null;
  }
  std::abort();
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

std::string ReadAll(int descriptor) {
  std::string all;
  char chunk[65536];
  lseek(descriptor, 0, SEEK_SET);
  for (ssize_t n; (n = read(descriptor, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

// The descriptor the child gets as standard output, and the parent's end.
struct Ends {
  int child = -1;
  int parent = -1;
};

Ends OpenStream(Stream kind) {
  Ends ends;
  int pipeEnds[2];
  switch (kind) {
    case Stream::File: {
      char name[] = "/tmp/subseqgen-output-XXXXXX";
      ends.child = mkstemp(name);
      if (ends.child < 0) Die("mkstemp");
      unlink(name);
      ends.parent = dup(ends.child);
      break;
    }
    case Stream::Pipe:
    case Stream::SlowPipe:
    case Stream::BrokenPipe:
    case Stream::Unread:
      if (pipe(pipeEnds) != 0) Die("pipe");
      ends.parent = pipeEnds[0];
      ends.child = pipeEnds[1];
      if (kind == Stream::SlowPipe) fcntl(ends.child, F_SETFL, fcntl(ends.child, F_GETFL) | O_NONBLOCK);
      if (kind == Stream::BrokenPipe) {
        close(ends.parent);
        ends.parent = -1;
      }
      break;
    case Stream::Terminal: {
      ends.parent = posix_openpt(O_RDWR | O_NOCTTY);
      if (ends.parent < 0 || grantpt(ends.parent) != 0 || unlockpt(ends.parent) != 0) Die("posix_openpt");
      ends.child = open(ptsname(ends.parent), O_RDWR | O_NOCTTY);
      if (ends.child < 0) Die("open pty");
      termios mode;
      tcgetattr(ends.child, &mode);
      cfmakeraw(&mode);
      tcsetattr(ends.child, TCSANOW, &mode);
      break;
    }
    case Stream::Full:
    case Stream::Null:
      ends.child = open(kind == Stream::Full ? "/dev/full" : "/dev/null", O_WRONLY);
      if (ends.child < 0) Die("open /dev/full or /dev/null");
      break;
    case Stream::Closed: break;
  }
  return ends;
}

// Appends to `seen` what the file behind `descriptor` holds beyond it (read
// in place: the program's offset, which the descriptor shares, stays where it
// is), up to its size at the call, so that a program writing faster than
// this reads is still looked at while it runs; true when there was more.
bool GrowsInto(int descriptor, std::string& seen) {
  struct stat file;
  if (fstat(descriptor, &file) != 0) return false;
  const auto size = static_cast<std::size_t>(file.st_size);
  char chunk[65536];
  bool grew = false;
  while (seen.size() < size) {
    const std::size_t want = size - seen.size() < sizeof chunk ? size - seen.size() : sizeof chunk;
    const ssize_t n = pread(descriptor, chunk, want, static_cast<off_t>(seen.size()));
    if (n <= 0) break;
    seen.append(chunk, static_cast<std::size_t>(n));
    grew = true;
  }
  return grew;
}

// Whether the process `pid` sleeps while the pipe whose read end is
// `descriptor` is full: the program waits in a write that has no room.
bool WaitsOnFullPipe(pid_t pid, int descriptor) {
  int held = 0;
  const int capacity = fcntl(descriptor, F_GETPIPE_SZ);
  if (ioctl(descriptor, FIONREAD, &held) != 0 || capacity <= 0 || held < capacity) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the parenthesised program name.
  const std::size_t nameEnd = line.rfind(')');
  return nameEnd != std::string::npos && line.compare(nameEnd, 3, ") S") == 0;
}

// Runs the traced program `pid`, stopped after its exec, to its end, and
// records the byte count of each of its write() calls on standard output;
// returns its wait status.
int TraceWrites(pid_t pid, std::vector<std::size_t>& calls) {
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int signal = 0;
  bool entering = true;  // the stops come in pairs, at a call's entry and at its return
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
    if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) return status;
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // the program's own signal, passed on
      continue;
    }
    if (entering) {
      user_regs_struct registers;
      ptrace(PTRACE_GETREGS, pid, nullptr, &registers);
      if (registers.orig_rax == SYS_write && registers.rdi == STDOUT_FILENO) calls.push_back(registers.rdx);
    }
    entering = !entering;
  }
}

// Installs a filter that fails every clone and clone3 of this process and
// of what it executes with EAGAIN; the rest passes. Async-signal-safe.
bool RefuseThreads() {
  constexpr std::uint32_t Refusal = SECCOMP_RET_ERRNO | EAGAIN;
  sock_filter program[] = {
      // Another architecture's calls have other numbers: let them all pass.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, Refusal),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool IsReadAsItComes(Stream kind) {
  return kind == Stream::Pipe || kind == Stream::SlowPipe || kind == Stream::Terminal;
}

}  // namespace

PosixLaunched LaunchPosix(const std::string& program, const std::vector<std::string>& arguments,
                          const PosixStart& start, const LaunchOptions& options) {
  const Stream outputKind = !start.outputFile.empty() ? Stream::File
                            : start.output            ? StreamOf(*start.output)
                                                      : StreamOf(options.output);
  Ends output;
  if (start.outputFile.empty()) {
    output = OpenStream(outputKind);
  } else {
    output.child = open(start.outputFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (output.child < 0) Die(start.outputFile.c_str());
    output.parent = dup(output.child);
  }
  const Stream errorKind = start.errorOnTerminal ? Stream::Terminal : Stream::Pipe;
  Ends error = OpenStream(options.errorGiven && !options.errorIntoOutput ? errorKind : Stream::Closed);

  std::vector<char*> argv;
  if (start.argv) {
    for (const std::string& argument : *start.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  } else {
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : start.environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  // A step of the start that the system refused comes back through this
  // pipe, which the exec closes.
  int refusal[2];
  if (pipe2(refusal, O_CLOEXEC) != 0) Die("pipe2");

  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const auto place = [](int from, int to) {
      if (from < 0) {
        close(to);
      } else if (from != to) {
        dup2(from, to);
      }
    };
    place(output.child, 1);
    place(options.errorIntoOutput ? output.child : error.child, 2);
    // Opened after the streams are placed, /dev/null may land on a closed 1 or 2: close it there again.
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    if (devNull > 0) close(devNull);
    for (int descriptor = 3; descriptor < 256; ++descriptor) {
      if (descriptor != refusal[1]) close(descriptor);
    }
    const auto refuse = [&](int step) {
      const int what[2] = {step, errno};
      if (write(refusal[1], what, sizeof what) < 0) _exit(126);
      _exit(126);
    };
    if (start.traceWrites && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) refuse(3);
    if (start.withoutProc) {
      if (unshare(CLONE_NEWNS) != 0) refuse(0);
      // Private, so that the mount below stays in this namespace.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse(1);
      if (mount("none", "/proc", "tmpfs", MS_RDONLY, "size=4k") != 0) refuse(2);
    }
    if (options.boundedMemory) {
      const rlimit limit{MemoryBound, MemoryBound};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.oneProcessor) {
      cpu_set_t allowed;
      if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) refuse(4);
      int first = 0;
      while (!CPU_ISSET(first, &allowed)) ++first;
      CPU_ZERO(&allowed);
      CPU_SET(first, &allowed);
      if (sched_setaffinity(0, sizeof allowed, &allowed) != 0) refuse(4);
    }
    if (start.threadsRefused && !RefuseThreads()) refuse(5);
    if (start.fileSizeLimit) {
      const rlimit limit{*start.fileSizeLimit, *start.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The program is to meet the signals as a caller's shell leaves them.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (output.child >= 0) close(output.child);
  if (error.child >= 0) close(error.child);

  PosixLaunched launched;
  close(refusal[1]);
  int refused[2];
  if (read(refusal[0], refused, sizeof refused) == sizeof refused) {
    constexpr const char* steps[] = {"unshare", "mount --make-rprivate /", "mount tmpfs /proc",
                                     "ptrace",  "sched_setaffinity",       "seccomp"};
    launched.refused = std::string(steps[refused[0]]) + ": " + std::strerror(refused[1]);
  }
  close(refusal[0]);
  const bool fileWatched = outputKind == Stream::File && options.interruptWhen;
  const bool blockWatched = outputKind == Stream::Unread && options.interruptWhenBlocked;
  const auto started = std::chrono::steady_clock::now();
  const auto interruptAt = started + std::chrono::milliseconds(options.interruptAfter);
  // A program that neither meets its interrupt nor ends after it in time is
  // killed: the test fails instead of hanging.
  auto deadline = started + std::chrono::seconds(InterruptedRunEnd);
  const auto interrupt = [&] {
    kill(pid, SIGINT);
    launched.interrupted = true;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(InterruptedRunEnd);
  };
  // Read both streams as they come, so that neither pipe fills and blocks the
  // program (but the pipe that nobody is to read).
  pollfd watched[2] = {{IsReadAsItComes(outputKind) ? output.parent : -1, POLLIN, 0},
                       {options.errorGiven ? error.parent : -1, POLLIN, 0}};
  std::string* sinks[2] = {&launched.output, &launched.error};
  int status = 0;
  // A traced program runs to its end first; its streams are read after it.
  bool ended = start.traceWrites && launched.refused.empty();
  if (ended) status = TraceWrites(pid, launched.writeCalls);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!launched.interrupted && options.interruptAfter != 0 && now >= interruptAt) interrupt();
    const bool watching = !launched.interrupted && (fileWatched || blockWatched);
    // While something is watched, or an interrupted program's time runs,
    // look every millisecond; until a timed interrupt, when it is due.
    int look = watching || launched.interrupted ? 1 : -1;
    if (look < 0 && options.interruptAfter != 0) {
      look = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(interruptAt - now).count());
    }
    if (watched[0].fd < 0 && watched[1].fd < 0) {
      if (look < 0) break;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      usleep(1000);
    } else if (poll(watched, 2, look) < 0 && errno != EINTR) {
      Die("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      // A slow reader takes small pieces with pauses, so the writer meets a full pipe.
      const bool slow = i == 0 && outputKind == Stream::SlowPipe;
      char chunk[65536];
      const ssize_t n = read(watched[i].fd, chunk, slow ? 512 : sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
        if (i == 0 && options.interruptWhen && !launched.interrupted && options.interruptWhen(launched.output)) {
          interrupt();
        }
        if (i == 1 && !start.interruptOnError.empty() && !launched.interrupted &&
            launched.error.find(start.interruptOnError) != std::string::npos) {
          interrupt();
        }
        if (i == 0 && options.readLimit != 0 && launched.output.size() >= options.readLimit) {
          close(output.parent);
          output.parent = watched[0].fd = -1;
          continue;
        }
        if (slow) usleep(200);
      } else if (n == 0 || errno != EINTR) {
        watched[i].fd = -1;  // end of the pipe, or EIO once the terminal's last writer is gone
      }
    }
    if (fileWatched && !launched.interrupted && GrowsInto(output.parent, launched.output) &&
        options.interruptWhen(launched.output)) {
      interrupt();
    }
    if (blockWatched && !launched.interrupted && WaitsOnFullPipe(pid, output.parent)) interrupt();
    if (look > 0 && std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
  }
  while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  launched.status = static_cast<unsigned long>(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  if (outputKind == Stream::File) launched.output = ReadAll(output.parent);
  for (const int descriptor : {output.parent, error.parent}) {
    if (descriptor >= 0) close(descriptor);
  }
  return launched;
}

Launched Launch(const std::string& program, const std::vector<std::string>& arguments, const LaunchOptions& options) {
  PosixLaunched launched = LaunchPosix(program, arguments, PosixStart{}, options);
  if (!launched.refused.empty()) Die(launched.refused.c_str());
  return launched;
}
