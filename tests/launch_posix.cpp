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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/launch.h"
#include "tests/launch_posix.h"

#if defined(SUBSEQGEN_SANITIZED)
const char* const MemoryBoundRefusal = "AddressSanitizer needs more address space than the bound leaves";
const char* const WithoutProcRefusal = "the sanitizers' runtime needs /proc";
#elif defined(SUBSEQGEN_EMULATOR)
const char* const MemoryBoundRefusal = "qemu cannot start in an address space bounded that tightly";
const char* const WithoutProcRefusal = nullptr;
#elif defined(SUBSEQGEN_WASI)
const char* const MemoryBoundRefusal = "Node cannot start in an address space bounded that tightly";
const char* const WithoutProcRefusal = nullptr;
#else
const char* const MemoryBoundRefusal = nullptr;
const char* const WithoutProcRefusal = nullptr;
#endif
#ifdef SUBSEQGEN_WASI
const char* const SignalsRefusal =
    "WASI has no signals: a control-C ends Node, and the program with it, by SIGINT, with no report";
const char* const FaultsRefusal = "WebAssembly has no faults a program can catch and no code addresses";
const char* const ProgressLineRefusal = "the WASI build draws no progress line";
const char* const ClosedOutputRefusal = "Node opens /dev/null in place of a closed standard descriptor";
const char* const ThreadsRefusal = "Node cannot start without threads of its own; the WASI build runs on one";
const char* const IgnoredSignalRefusal = "Node sets every signal back to its default action at its start";
const char* const KindlessStreamRefusal = "Node's WASI refuses to start on a standard stream of no kind it knows";
const char* const WorkersRefusal = "the WASI build runs on one thread and starts no worker";
const bool WritesThroughNode = true;
#else
const char* const SignalsRefusal = nullptr;
const char* const FaultsRefusal = nullptr;
const char* const ProgressLineRefusal = nullptr;
const char* const ClosedOutputRefusal = nullptr;
const char* const ThreadsRefusal = nullptr;
const char* const IgnoredSignalRefusal = nullptr;
const char* const KindlessStreamRefusal = nullptr;
const char* const WorkersRefusal = nullptr;
const bool WritesThroughNode = false;
#endif
#ifdef SUBSEQGEN_EMULATOR
const char* const Emulator = SUBSEQGEN_EMULATOR;
#else
const char* const Emulator = nullptr;
#endif
#if defined(SUBSEQGEN_SANITIZED)
const char* const DescriptorLimitRefusal = "the loader needs a descriptor of its own for the sanitizers' runtime";
#elif defined(SUBSEQGEN_EMULATOR)
const char* const DescriptorLimitRefusal = "qemu exits when it may open no descriptor beyond the standard streams";
#elif defined(SUBSEQGEN_WASI)
const char* const DescriptorLimitRefusal = "Node needs some 18 descriptors of its own to start";
#else
const char* const DescriptorLimitRefusal = nullptr;
#endif
const unsigned long ControlCStatus = 128 + SIGINT;

std::string ShellCommandOf(const std::string& program) {
  if (Emulator == nullptr) return program;
  return std::string("'") + Emulator + "' -0 " + program + " " + program;
}

bool IsSilentDeathBy(const std::string& error, int signal) {
  if (Emulator == nullptr) return error.empty();
  // qemu tells of a signal whose default action dumps core in one line of
  // its own, whether or not a core file may be written.
  const std::regex line("qemu: uncaught target signal " + std::to_string(signal) + " \\([^)\n]*\\) - core dumped\n");
  return error.empty() || std::regex_match(error, line);
}
const bool DeviceBytesReadBack = true;
const bool FullDeviceGiven = true;
#ifdef SUBSEQGEN_SANITIZED
const bool ProgramSlowed = true;
#else
const bool ProgramSlowed = Emulator != nullptr;
#endif
const bool ArgumentsAsAList = true;
#ifdef SUBSEQGEN_WASI
const bool ArgumentBytesAsPassed = false;
#else
const bool ArgumentBytesAsPassed = true;
#endif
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
  PausedPipe,
  StalledPipe,
  Terminal,  // a pseudo-terminal in raw mode, so no byte is translated
  Full,
  Null,
  ReadOnly,
  BrokenPipe,
  Unread,      // a pipe whose read end is kept and never read
  UnreadFifo,  // the same, a FIFO
  Filled,      // the same, full before the program starts
  Given,       // a descriptor of the test's own, not read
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
    case Output::Full: return Stream::Full;
  }
  std::abort();
}

Stream StreamOf(PosixOutput kind) {
  switch (kind) {
    case PosixOutput::SlowPipe: return Stream::SlowPipe;
    case PosixOutput::PausedPipe: return Stream::PausedPipe;
    case PosixOutput::StalledPipe: return Stream::StalledPipe;
    case PosixOutput::ReadOnly: return Stream::ReadOnly;
    case PosixOutput::Full: return Stream::Full;
    case PosixOutput::Null: return Stream::Null;
    case PosixOutput::UnreadFifo: return Stream::UnreadFifo;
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
    case Stream::PausedPipe:
    case Stream::StalledPipe:
    case Stream::BrokenPipe:
    case Stream::Unread:
    case Stream::Filled:
      if (pipe(pipeEnds) != 0) Die("pipe");
      ends.parent = pipeEnds[0];
      ends.child = pipeEnds[1];
      if (kind == Stream::SlowPipe || kind == Stream::Filled) {
        fcntl(ends.child, F_SETFL, fcntl(ends.child, F_GETFL) | O_NONBLOCK);
      }
      if (kind == Stream::Filled) {
        const char page[4096] = {};
        while (write(ends.child, page, sizeof page) > 0) {
        }
        fcntl(ends.child, F_SETFL, fcntl(ends.child, F_GETFL) & ~O_NONBLOCK);
      }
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
      // The size of the terminal a person watches, which a new one lacks.
      winsize size{};
      size.ws_col = 80;
      size.ws_row = 24;
      ioctl(ends.child, TIOCSWINSZ, &size);
      break;
    }
    case Stream::Full:
    case Stream::Null:
    case Stream::ReadOnly:
      ends.child =
          open(kind == Stream::Full ? "/dev/full" : "/dev/null", kind == Stream::ReadOnly ? O_RDONLY : O_WRONLY);
      if (ends.child < 0) Die("open /dev/full or /dev/null");
      break;
    case Stream::UnreadFifo: {
      char directory[] = "/tmp/subseqgen-fifo-XXXXXX";
      if (mkdtemp(directory) == nullptr) Die("mkdtemp");
      const std::string name = std::string(directory) + "/fifo";
      if (mkfifo(name.c_str(), 0600) != 0) Die("mkfifo");
      // The read end first: opening the write end waits for a reader.
      ends.parent = open(name.c_str(), O_RDONLY | O_NONBLOCK);
      ends.child = open(name.c_str(), O_WRONLY);
      if (ends.parent < 0 || ends.child < 0) Die("open fifo");
      unlink(name.c_str());
      rmdir(directory);
      break;
    }
    case Stream::Given:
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
// `descriptor` is full: the program waits for room. A pipe is full without
// a free page: its pages are used up, the last one perhaps in part, which
// only a write already waiting in the pipe still fills. With
// `twoPagesShort`, full is two pages short of that: a plain writer that
// cannot poll hands a page over only where two are free.
bool WaitsOnFullPipe(pid_t pid, int descriptor, bool twoPagesShort) {
  constexpr int Page = 4096;
  int held = 0;
  const int capacity = fcntl(descriptor, F_GETPIPE_SZ);
  if (ioctl(descriptor, FIONREAD, &held) != 0 || capacity <= 0) return false;
  if (held <= capacity - (twoPagesShort ? 2 : 1) * Page) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the parenthesised program name.
  const std::size_t nameEnd = line.rfind(')');
  return nameEnd != std::string::npos && line.compare(nameEnd, 3, ") S") == 0;
}

// The id of the thread of `pid` started last (the highest, as Linux hands
// them out), or 0 while it has no thread but its first.
pid_t NewestThread(pid_t pid) {
  pid_t newest = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (thread != pid && thread > newest) newest = thread;
  }
  return newest;
}

// The threads of the process that thread `thread` belongs to.
std::size_t ThreadsOf(pid_t thread) {
  std::size_t threads = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator task("/proc/" + std::to_string(thread) + "/task", error), end;
       !error && task != end; task.increment(error)) {
    ++threads;
  }
  return threads;
}

// A message of one byte with room for the rights to one descriptor, as
// HoldExit's listener goes from the program's side to the launcher.
struct ListenerMessage {
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  char byte = 0;
  iovec data{&byte, 1};
  msghdr message{};

  ListenerMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof room;
  }
  ListenerMessage(const ListenerMessage&) = delete;
  ListenerMessage& operator=(const ListenerMessage&) = delete;
};

// Holds every exit_group call of this process and of what it executes
// until the holder of the listener that it sends through `socket` lets it
// go on, so that the threads of a program can be counted at its end, all
// still there; the rest passes. False when the system refuses the filter.
// Async-signal-safe.
bool HoldExit(int socket) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  const int listener =
      static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
  if (listener < 0) return false;
  ListenerMessage sending;
  cmsghdr* rights = CMSG_FIRSTHDR(&sending.message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof listener);
  std::memcpy(CMSG_DATA(rights), &listener, sizeof listener);
  const bool sent = sendmsg(socket, &sending.message, 0) == 1;
  close(listener);
  return sent;
}

// The listener that HoldExit sent through `socket`, or -1 when none came.
int ReceiveListener(int socket) {
  int listener = -1;
  ListenerMessage receiving;
  if (recvmsg(socket, &receiving.message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* rights = CMSG_FIRSTHDR(&receiving.message);
  if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS) return -1;
  std::memcpy(&listener, CMSG_DATA(rights), sizeof listener);
  return listener;
}

// Takes the exit_group call held at `listener`, counts the threads of the
// process that made it, and lets the call go on; the count, 0 when no call
// was there to take.
std::size_t CountAtExit(int listener) {
  seccomp_notif held{};
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &held) != 0) return 0;
  const std::size_t threads = ThreadsOf(static_cast<pid_t>(held.pid));
  seccomp_notif_resp going{};
  going.id = held.id;
  going.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &going);
  return threads;
}

// Whether the process `pid` has `signal` in the set of its status line
// `field` ("SigCgt:", caught by a handler of its own; "SigIgn:", ignored).
bool HasInSet(pid_t pid, const char* field, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string name = field;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name, 0) == 0) {
      return ((std::stoull(line.substr(name.size()), nullptr, 16) >> (signal - 1)) & 1) != 0;
    }
  }
  return false;
}

// Whether the program `pid` has its handlers in place: its first act is to
// ignore SIGPIPE, and then it catches SIGINT, last of its handlers. Under
// an Emulator the first sign is the only one: the emulator catches every
// signal itself from its own start, long before the program runs, and a
// signal that comes while it is still starting meets the emulator, not the
// program (qemu may even die of it by another signal). What the program
// ignores, the emulator ignores for it; that tells the program running,
// its handlers a few system calls ahead (HandlersComeWithin).
bool HandlersInPlace(pid_t pid) { return HasInSet(pid, "SigIgn:", SIGPIPE) && HasInSet(pid, "SigCgt:", SIGINT); }

// How long after HandlersInPlace first holds the program may still be
// installing them: under an emulator, some ten system calls between the
// SIGPIPE it ignores first and the SIGINT handler it installs last, each
// emulated, on a machine that may be busy. A SIGINT in between ends the
// program by its default action. The largest count's kept pass, which the
// signal is meant for, lasts a tenth of a second and more natively.
constexpr auto HandlersComeWithin = std::chrono::milliseconds(50);

// Makes the system call `call` of this process and of the program it
// execs fail on descriptor 1 with its errno, through a seccomp filter;
// false when the system refuses the filter. A failing write fails both
// calls that write, write and pwritev2. Async-signal-safe.
bool InstallFailingCall(const FailingCall& call) {
  const long also = call.number == SYS_write ? SYS_pwritev2 : call.number;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call.number), 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(also), 0, 3),
      // The low half of the first argument, the descriptor.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(call.error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The bytes the pwritev2 call `call` of the stopped program `pid` asks to
// write: the sum of its pieces' lengths, read from the program's memory;
// 0 for a call with a piece at address 0, which asks whether the stream
// takes such a write and hands nothing over.
std::size_t PiecesAsked(pid_t pid, const __ptrace_syscall_info& call) {
  std::size_t asked = 0;
  for (std::uint64_t i = 0; i < call.entry.args[2]; ++i) {
    const auto piece = static_cast<std::uintptr_t>(call.entry.args[1] + i * sizeof(iovec));
    const long base = ptrace(PTRACE_PEEKDATA, pid, piece + offsetof(iovec, iov_base), nullptr);
    const long length = ptrace(PTRACE_PEEKDATA, pid, piece + offsetof(iovec, iov_len), nullptr);
    if (base == 0) return 0;
    asked += static_cast<std::size_t>(length);
  }
  return asked;
}

// Runs the traced program `pid`, stopped after its exec, to its end, and
// records the byte count of each of its write() and pwritev2() calls on
// standard output; returns its wait status.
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
    // The call and its arguments as the kernel tells them, the same on every processor.
    __ptrace_syscall_info call;
    if (entering && ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) > 0 &&
        call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.args[0] == STDOUT_FILENO) {
      if (call.entry.nr == SYS_write) calls.push_back(call.entry.args[2]);
      if (call.entry.nr == SYS_pwritev2) {
        if (const std::size_t asked = PiecesAsked(pid, call); asked != 0) calls.push_back(asked);
      }
    }
    entering = !entering;
  }
}

// Installs a filter that fails the two system calls `first` and `second`
// of this process and of what it executes with `error`; the rest passes.
// Async-signal-safe.
bool RefuseCalls(long first, long second, int error) {
  const std::uint32_t refusal = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
  sock_filter program[] = {
      // Another architecture's calls have other numbers: let them all pass.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(first), 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(second), 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, refusal),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool IsReadAsItComes(Stream kind) {
  return kind == Stream::Pipe || kind == Stream::SlowPipe || kind == Stream::PausedPipe ||
         kind == Stream::StalledPipe || kind == Stream::Terminal;
}

}  // namespace

PosixLaunched LaunchPosix(const std::string& program, const std::vector<std::string>& arguments,
                          const PosixStart& start, const LaunchOptions& options) {
  const Stream outputKind = !start.outputFile.empty()     ? Stream::File
                            : start.outputDescriptor >= 0 ? Stream::Given
                            : start.output                ? StreamOf(*start.output)
                                                          : StreamOf(options.output);
  Ends output;
  if (outputKind == Stream::Given) {
    output.child = dup(start.outputDescriptor);
    if (output.child < 0) Die("dup");
  } else if (start.outputFile.empty()) {
    output = OpenStream(outputKind);
  } else {
    output.child = open(start.outputFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (output.child < 0) Die(start.outputFile.c_str());
    output.parent = dup(output.child);
  }
  const Stream errorKind = start.errorOnTerminal ? Stream::Terminal : start.errorFull ? Stream::Filled : Stream::Pipe;
  Ends error = OpenStream(options.errorGiven && !options.errorIntoOutput ? errorKind : Stream::Closed);

  // The program's argument vector, argv[0] first.
  std::vector<const char*> names;
  if (start.argv) {
    for (const std::string& argument : *start.argv) names.push_back(argument.c_str());
  } else {
    names.push_back(program.c_str());
    for (const std::string& argument : arguments) names.push_back(argument.c_str());
  }
  std::vector<char*> argv;
  if (Emulator != nullptr && !start.hostProgram) {
    // The emulator passes the program the name that follows -0 as its argv[0].
    for (const char* prefix : {Emulator, "-0", names.empty() ? program.c_str() : names[0], program.c_str()}) {
      argv.push_back(const_cast<char*>(prefix));
    }
    if (!names.empty()) names.erase(names.begin());
  }
  for (const char* name : names) argv.push_back(const_cast<char*>(name));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : start.environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : start.blockedSignals) sigaddset(&blocked, signal);

  // A step of the start that the system refused comes back through this
  // pipe, which the exec closes.
  int refusal[2];
  if (pipe2(refusal, O_CLOEXEC) != 0) Die("pipe2");
  // The listener of the program's held exit comes back through this pair.
  int exitHold[2] = {-1, -1};
  if (start.countThreadsAtExit && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, exitHold) != 0) {
    Die("socketpair");
  }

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
    if (start.inputClosed) close(0);
    for (int descriptor = 3; descriptor < 256; ++descriptor) {
      if (descriptor != refusal[1] && descriptor != exitHold[1]) close(descriptor);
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
    if (start.threadsRefused && !RefuseCalls(SYS_clone, SYS_clone3, EAGAIN)) refuse(5);
    if (start.pollRefused && !RefuseCalls(SYS_ppoll, SYS_pselect6, EPERM)) refuse(5);
    if (start.fileSizeLimit) {
      const rlimit limit{*start.fileSizeLimit, *start.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (start.descriptorLimit) {
      const rlimit limit{*start.descriptorLimit, *start.descriptorLimit};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // A program that a signal ends leaves no core file behind (under an
    // emulator, qemu then says so in a line of its own on standard error).
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (start.interruptGroup) setpgid(0, 0);
    // The program is to meet the signals as a caller's shell leaves them.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, start.interruptIgnored ? SIG_IGN : SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (start.failingCall && !InstallFailingCall(*start.failingCall)) refuse(5);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    // Last: from here on every exit of the child waits for the parent.
    if (start.countThreadsAtExit && !HoldExit(exitHold[1])) refuse(6);
    execve(Emulator != nullptr && !start.hostProgram ? Emulator : program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (start.interruptGroup) setpgid(pid, pid);
  if (output.child >= 0) close(output.child);
  if (error.child >= 0) close(error.child);

  PosixLaunched launched;
  close(refusal[1]);
  int refused[2];
  if (read(refusal[0], refused, sizeof refused) == sizeof refused) {
    constexpr const char* steps[] = {
        "unshare", "mount --make-rprivate /", "mount tmpfs /proc", "ptrace", "sched_setaffinity",
        "seccomp", "seccomp with a listener"};
    launched.refused = std::string(steps[refused[0]]) + ": " + std::strerror(refused[1]);
  }
  close(refusal[0]);
  int listener = -1;
  if (start.countThreadsAtExit) {
    close(exitHold[1]);
    listener = ReceiveListener(exitHold[0]);
    close(exitHold[0]);
  }
  const bool fileWatched = outputKind == Stream::File && options.interruptWhen;
  const bool blockWatched =
      (outputKind == Stream::Unread || outputKind == Stream::UnreadFifo) && options.interruptWhenBlocked;
  const auto started = std::chrono::steady_clock::now();
  const auto interruptAt = started + std::chrono::milliseconds(options.interruptAfter);
  // A program that neither meets its interrupt nor ends after it in time is
  // killed: the test fails instead of hanging.
  auto deadline = started + std::chrono::seconds(InterruptedRunEnd);
  auto interruptedAt = started;
  // An interrupt aimed at a worker while the program has none waits for
  // one (for ever: the deadline's kill ends the wait, uninterrupted).
  bool awaitingWorker = false;
  const auto interrupt = [&] {
    const int signal = start.interruptSignal;
    if (start.interruptGroup) {
      kill(-pid, signal);
    } else if (start.sender == Sender::Queue) {
      sigqueue(pid, signal, sigval{});
    } else if (start.sender == Sender::Worker) {
      const pid_t worker = NewestThread(pid);
      awaitingWorker = worker == 0;
      if (awaitingWorker) return;
      syscall(SYS_tgkill, pid, worker, signal);
    } else if (start.sender == Sender::Thread) {
      syscall(SYS_tgkill, pid, pid, signal);
    } else {
      kill(pid, signal);
    }
    if (options.readerGoneAtInterrupt && output.parent >= 0) {
      close(output.parent);
      output.parent = -1;
    }
    launched.interrupted = true;
    interruptedAt = std::chrono::steady_clock::now();
    deadline = interruptedAt + std::chrono::seconds(InterruptedRunEnd);
  };
  // Read both streams as they come, so that neither pipe fills and blocks the
  // program (but the pipe that nobody is to read).
  pollfd watched[3] = {{IsReadAsItComes(outputKind) ? output.parent : -1, POLLIN, 0},
                       {options.errorGiven && !start.errorFull ? error.parent : -1, POLLIN, 0},
                       {listener, POLLIN, 0}};
  std::string* sinks[2] = {&launched.output, &launched.error};
  int status = 0;
  // A traced program runs to its end first; its streams are read after it.
  bool ended = start.traceWrites && launched.refused.empty();
  if (ended) status = TraceWrites(pid, launched.writeCalls);
  // A stalled reader lets the pipe fill and the writer wait before it reads.
  if (outputKind == Stream::StalledPipe) std::this_thread::sleep_for(std::chrono::seconds(1));
  bool handlersSeen = false;
  auto handlersSeenAt = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!launched.interrupted && options.interruptAfter != 0 && now >= interruptAt) interrupt();
    if (awaitingWorker) interrupt();
    const bool watching = !launched.interrupted && (fileWatched || blockWatched || options.interruptWhenCaught);
    // While something is watched, or an interrupted or bounded program's
    // time runs, look every millisecond; until a timed interrupt, when it is
    // due.
    int look = watching || launched.interrupted || start.errorFull || start.bounded || awaitingWorker ? 1 : -1;
    if (look < 0 && options.interruptAfter != 0) {
      look = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(interruptAt - now).count());
    }
    if (watched[0].fd < 0 && watched[1].fd < 0 && watched[2].fd < 0) {
      if (look < 0) break;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      usleep(1000);
    } else if (poll(watched, 3, look) < 0 && errno != EINTR) {
      Die("poll");
    }
    if (watched[2].fd >= 0 && (watched[2].revents & POLLIN) != 0) {
      launched.threadsAtExit = std::max(launched.threadsAtExit, CountAtExit(listener));
    } else if (watched[2].revents != 0) {
      watched[2].fd = -1;  // no process is left to hold
    }
    for (int i = 0; i < 2; ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      // A slow reader takes small pieces with pauses, so the writer meets a full pipe.
      const bool slow = i == 0 && outputKind == Stream::SlowPipe;
      const bool paused = i == 0 && outputKind == Stream::PausedPipe;
      char chunk[65536];
      const ssize_t n = read(watched[i].fd, chunk, slow ? 512 : paused ? 4096 : sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
        // Half the pause comes before the look at what arrived, half after:
        // an interrupt finds the pipe full again, and no room comes soon.
        if (paused) usleep(5000);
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
        if (paused) usleep(5000);
      } else if (n == 0 || errno != EINTR) {
        watched[i].fd = -1;  // end of the pipe, or EIO once the terminal's last writer is gone
      }
    }
    if (fileWatched && !launched.interrupted && GrowsInto(output.parent, launched.output) &&
        options.interruptWhen(launched.output)) {
      interrupt();
    }
    if (blockWatched && !launched.interrupted &&
        WaitsOnFullPipe(pid, output.parent, outputKind == Stream::UnreadFifo && start.pollRefused)) {
      interrupt();
    }
    if (options.interruptWhenCaught && !launched.interrupted) {
      if (!handlersSeen && HandlersInPlace(pid)) {
        handlersSeen = true;
        handlersSeenAt = now;
      }
      if (handlersSeen && now >= handlersSeenAt + HandlersComeWithin) interrupt();
    }
    if (look > 0 && std::chrono::steady_clock::now() > deadline) kill(start.interruptGroup ? -pid : pid, SIGKILL);
  }
  while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (launched.interrupted) {
    launched.endAfterInterrupt =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interruptedAt);
  }
  launched.status = static_cast<unsigned long>(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  if (outputKind == Stream::File) launched.output = ReadAll(output.parent);
  for (const int descriptor : {output.parent, error.parent, listener}) {
    if (descriptor >= 0) close(descriptor);
  }
  return launched;
}

Launched Launch(const std::string& program, const std::vector<std::string>& arguments, const LaunchOptions& options) {
  PosixStart start;
  if (options.ownLocale) {
    start.environment.clear();
    for (const char* name : {"LANG", "LC_ALL"}) {
      if (const char* value = std::getenv(name)) start.environment.push_back(std::string(name) + "=" + value);
    }
  }
  PosixLaunched launched = LaunchPosix(program, arguments, start, options);
  if (!launched.refused.empty()) Die(launched.refused.c_str());
  return launched;
}
