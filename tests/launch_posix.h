// What only the Posix body of the launcher gives a program, for the tests of
// the Posix build alone: standard outputs that only descriptors make, an
// environment and an argument vector of the test's choosing, a file-size
// limit, a sandbox without /proc, and a trace of the program's writes.
#pragma once

#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/launch.h"

enum class PosixOutput {
  SlowPipe,     // a non-blocking pipe, read in small pieces with pauses
  PausedPipe,   // a pipe read a page at a time, with pauses of 10 ms between reads
  StalledPipe,  // a pipe left unread for the first second, then read as fast as the program writes
  ReadOnly,     // /dev/null opened for reading only: every write is refused
  Full,         // /dev/full: every write fails as on a full disk
  Null,         // /dev/null: a character device that takes every byte
  UnreadFifo,   // a FIFO whose read end is kept open and never read
};

// How a signal is sent: by kill(2), sigqueue(3) or tgkill(2), each of which
// marks it as sent (a code of 0 or less). Thread aims it at the program's
// main thread, Worker at the thread it started last: sent once the program
// has a thread besides its main one (under an Emulator, the emulator's
// own count too), never while it has none, so that a program that starts
// no worker is never interrupted (none is the main thread's either way).
enum class Sender { Kill, Queue, Thread, Worker };

// A system call on descriptor 1 that fails, with `error` as its errno.
struct FailingCall {
  long number;  // SYS_write (pwritev2 too), SYS_close
  int error;
};

// How a Posix launch differs from Launch's; each field left as it is
// changes nothing.
struct PosixStart {
  // The program is one of this machine's own (a shell), started as it is,
  // without the Emulator in front.
  bool hostProgram = false;
  // Standard output, in place of LaunchOptions::output.
  std::optional<PosixOutput> output;
  // When not empty, standard output is a new file at this path (on a
  // filesystem of the test's choosing), read back after the run.
  std::string outputFile;
  // The program's whole environment, "NAME=value" each.
  std::vector<std::string> environment = {"LANG=C"};
  // The program's whole argument vector, argv[0] included, in place of its
  // path followed by the arguments; an empty list passes no argv[0] at all
  // (but under an Emulator, which always passes one).
  std::optional<std::vector<std::string>> argv;
  // The largest file the program may write, in bytes (RLIMIT_FSIZE, as
  // `ulimit -f` sets it in blocks).
  std::optional<rlim_t> fileSizeLimit;
  // In a mount namespace of its own, whose /proc is an empty filesystem, as
  // in a minimal sandbox. Needs the right to mount (root).
  bool withoutProc = false;
  // Standard error a pseudo-terminal, as a person at a terminal watches a run
  // whose output goes elsewhere; its bytes come back raw, as the terminal
  // received them.
  bool errorOnTerminal = false;
  // When not empty, the program gets an interrupt, as from control-C, once
  // its standard error holds this text.
  std::string interruptOnError;
  // The system refuses the program every new thread (a seccomp filter
  // fails clone and clone3 with EAGAIN), as when no stack fits any more.
  bool threadsRefused = false;
  // Traces the program's system calls, for PosixLaunched::writeCalls. Its
  // output must fit in a pipe's buffer: it is read after the program ends.
  // Refused under an Emulator, which implements no ptrace.
  bool traceWrites = false;
  // The signal the interrupt sends, in place of SIGINT, and how.
  int interruptSignal = SIGINT;
  Sender sender = Sender::Kill;
  // The program leads a process group of its own, and the interrupt goes to
  // the whole group, as a terminal sends a control-C.
  bool interruptGroup = false;
  // The program starts with SIGINT ignored, as a script's background job does.
  bool interruptIgnored = false;
  // Signals the program starts with blocked, as a caller may leave its mask
  // (Python's pthread_sigmask in a preexec_fn, say).
  std::vector<int> blockedSignals;
  // Standard error a pipe that is full before the start and that nobody
  // reads. The program is killed when it has not ended after
  // InterruptedRunEnd seconds.
  bool errorFull = false;
  // A system call on standard output that fails, by a seccomp filter
  // installed just before the program starts.
  std::optional<FailingCall> failingCall;
  // When 0 or more, standard output is a copy of this descriptor of the
  // test's own, which the launcher neither reads nor closes.
  int outputDescriptor = -1;
  // The most descriptors the program may have open (RLIMIT_NOFILE, as
  // `ulimit -n` sets it).
  std::optional<rlim_t> descriptorLimit;
  // Standard input closed, in place of /dev/null.
  bool inputClosed = false;
  // The system refuses the program its waits on descriptors (a seccomp
  // filter fails ppoll and pselect6 with EPERM), as a sandbox may. An
  // interrupt when blocked on an unread FIFO then comes once it is full but
  // for two pages, which a plain writer that cannot poll leaves free.
  bool pollRefused = false;
  // The program is killed when it has not ended InterruptedRunEnd seconds
  // after its start, interrupted or not: a bound against a hang.
  bool bounded = false;
  // Counts the program's threads at its end, for
  // PosixLaunched::threadsAtExit: its exit_group call is held (a seccomp
  // filter with a listener) until they are counted, all still there.
  bool countThreadsAtExit = false;
};

struct PosixLaunched : Launched {
  // Why the system refused the start asked for (say "mount: Operation not
  // permitted"), and then the program did not run; empty when it ran.
  std::string refused;
  // With PosixStart::traceWrites: the byte count of each write() or
  // pwritev2() call the program made on its standard output, in order.
  std::vector<std::size_t> writeCalls;
  // With an interrupt sent: the time from it until the program had ended.
  std::chrono::milliseconds endAfterInterrupt{0};
  // With PosixStart::countThreadsAtExit: the threads the program had when
  // it asked to exit (the emulator's own among them, under one); 0 when it
  // never asked (a signal ended it).
  std::size_t threadsAtExit = 0;
};

// As Launch, started as `start` says.
PosixLaunched LaunchPosix(const std::string& program, const std::vector<std::string>& arguments,
                          const PosixStart& start, const LaunchOptions& options = {});

// Why the built programs cannot run without /proc, or null where they can:
// not in a sanitized build, whose runtime reads its memory map there.
extern const char* const WithoutProcRefusal;

// Why a test of threads refused, or of a signal ignored from the start,
// does not run for the WebAssembly build run by Node; null in every other
// build.
extern const char* const ThreadsRefusal;
extern const char* const IgnoredSignalRefusal;

// Why a test of a standard output that is no file, device, pipe or socket
// (an epoll, inotify or timer descriptor) does not run for the WebAssembly
// build run by Node; null in every other build.
extern const char* const KindlessStreamRefusal;

// Why a test of a program allowed no descriptors beyond its standard
// streams does not run: qemu, Node and a sanitized program's loader need
// more of their own to start; null where the program starts so.
extern const char* const DescriptorLimitRefusal;

// Why a test of the workers a run starts does not run for the WebAssembly
// build, which starts none; null in every other build.
extern const char* const WorkersRefusal;

// Whether the program's writes go through Node, which meets a failed one
// otherwise than the POSIX build: it passes no quota error on (that reads
// as any other failure, 31), and WASI keeps no read-only mode of a standard
// descriptor, so that every refused write on one is access denied.
extern const bool WritesThroughNode;

// The emulator that the launcher puts in front of every program it starts
// (qemu-aarch64-static, say), where the build's programs are of another
// processor and no binfmt_misc runs them; null where they run as they are.
extern const char* const Emulator;

// The command that runs a built program from a shell: the Emulator and its
// -0 option in front of `program` (a shell word), or `program` alone.
std::string ShellCommandOf(const std::string& program);

// Whether `error` is what the launched program's standard error holds when
// it died by `signal` and wrote nothing itself: nothing, or under an
// Emulator the emulator's own line about the signal.
bool IsSilentDeathBy(const std::string& error, int signal);
