// Starts a built program for the end-to-end tests, the same way on every
// build: a list of arguments, a standard output of a chosen kind, and back
// come the exit status and the bytes of both streams. launch_posix.cpp forks
// and execs with real descriptors; launch_win32.cpp starts the program through
// CreateProcessA with the command line a user would type. Besides, the few
// facts of the build that the shared tests' expectations depend on.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The kinds of standard output every build gives a program.
enum class Output {
  File,        // a regular file, read back after the run
  Pipe,        // a pipe read as fast as the program writes
  ReaderGone,  // a pipe whose reader has gone before the program starts
  Device,      // a character device; read back only where DeviceBytesReadBack says so
  None,        // no standard output at all
  Unread,      // a pipe that nobody reads: a write waits once it is full
  Full,        // a device without room, every write failing as on a full disk; only where FullDeviceGiven
};

// The kind's name, for the messages of failed expectations.
inline const char* NameOf(Output kind) {
  constexpr const char* names[] = {"file",      "pipe",        "pipe without reader", "character device",
                                   "no output", "unread pipe", "full device"};
  return names[static_cast<int>(kind)];
}

struct LaunchOptions {
  Output output = Output::Pipe;
  bool errorGiven = true;  // false: no standard error at all
  // Standard error the very stream of standard output, one file for both
  // (as `> file 2>&1` makes them): its bytes come back in Launched::output.
  bool errorIntoOutput = false;
  // Memory bounded as a judge's sandbox bounds it: 64 MiB of address space
  // on Posix; on Windows a 32-bit process's own. Only where
  // MemoryBoundRefusal is null.
  bool boundedMemory = false;
  // When not 0, a pipe's reader goes away once it has read this many bytes
  // (or a few more): the program's next write finds no reader.
  std::size_t readLimit = 0;
  // Called with the output seen so far each time more arrives on a pipe or a
  // character device read back, or in a file watched as it grows; when it
  // answers true, the program gets an interrupt, as from control-C (once).
  std::function<bool(const std::string& output)> interruptWhen;
  // When not 0, the program gets the interrupt this many milliseconds after
  // its start, whatever it wrote (unless interruptWhen sent it first).
  unsigned interruptAfter = 0;
  // The program gets the interrupt as soon as it can take it, before it has
  // written anything but in the shortest runs: on Posix once it ignores
  // SIGPIPE and catches SIGINT, its handlers in place (under an Emulator,
  // which catches every signal itself, the program runs), and 50 ms later,
  // the time an emulated program may take to install them; on Windows, where
  // no other process sees a console handler, after the time wine takes to
  // start it, and again while it lives.
  bool interruptWhenCaught = false;
  // With Output::Unread: the program gets the interrupt once it waits on the
  // full pipe.
  bool interruptWhenBlocked = false;
  // With Output::Unread: the reader goes (the pipe's read end is closed) just
  // after the interrupt is sent, as a pipeline's reader that the same
  // control-C ended.
  bool readerGoneAtInterrupt = false;
  // The program may run on one processor only (its affinity mask), so that
  // a long run takes its one-thread way. The Windows program has no other
  // way: there this changes nothing.
  bool oneProcessor = false;
  // The program runs under the test program's own locale (its LANG and
  // LC_ALL) instead of the C locale. On Windows it always does: wine keeps
  // the locale the test program was started under.
  bool ownLocale = false;
};

// Seconds an interrupted program has to end, or a watched one to meet its
// interrupt, before the launcher kills it: a bound against hangs, far beyond
// any run's end, so that a hang fails the test instead of holding it.
inline constexpr int InterruptedRunEnd = 30;

struct Launched {
  unsigned long status = 0;  // the exit status (on Posix 128 + the signal that ended it)
  std::string output;        // what reached standard output
  std::string error;         // what reached standard error
  bool interrupted = false;  // the interrupt was sent
};

// Runs `program` (the path the build gave it) with `arguments` and waits for
// it to end, under the C locale unless LaunchOptions::ownLocale (on Windows
// the locale wine keeps for the test program, which the tests start under
// the C locale but for a run of their own). Aborts the test
// run when the program cannot be started.
Launched Launch(const std::string& program, const std::vector<std::string>& arguments,
                const LaunchOptions& options = {});

// The status a program ends with after its control-C report: on Posix a
// death by SIGINT (128 + 2, as a shell shows it), on Windows 1.
extern const unsigned long ControlCStatus;

// Whether the bytes written to Output::Device come back in Launched::output:
// a pseudo-terminal's do, the Windows NUL device keeps none.
extern const bool DeviceBytesReadBack;

// Whether the system has a device for Output::Full (Posix: /dev/full;
// Windows has none).
extern const bool FullDeviceGiven;

// Whether the program under test takes many times a native release build's
// time for each byte it writes: under an emulator or wine, or built with
// the sanitizers. What the tests run there is kept modest.
extern const bool ProgramSlowed;

// Whether the program gets its arguments as a list, each as passed (Posix),
// rather than one command line that it cuts by the console's rules, where
// quotes are taken off (Windows).
extern const bool ArgumentsAsAList;

// Whether every byte of an argument reaches the program as passed, also
// one that is no part of a UTF-8 sequence: Node, which starts the
// WebAssembly build, reads its arguments as UTF-8 text and hands such a
// byte on as U+FFFD.
extern const bool ArgumentBytesAsPassed;

// The file name of the built program `target` ("subseqgen", "fault_program")
// as a failure report prints it: with the build's suffix for programs.
std::string ReportedFileName(const std::string& target);

// The pattern of the code in the message of a write to a pipe whose reader
// has gone: 232 where the platform's error is mapped to it; wine answers with
// codes of its own.
extern const char* const BrokenPipeCodePattern;

// The pattern of an absolute code address of the fault program in its
// messages: the width of the build's addresses.
extern const char* const AbsoluteAddressPattern;

// The symbol of the address at which the build's program image starts in
// its symbol table: a report's offset into the image is from there.
extern const char* const ImageStartSymbol;

// Why LaunchOptions::boundedMemory cannot be met, or null where it can: not
// in a sanitized build, whose shadow memory needs more address space than the
// bound leaves, nor under an emulator that needs more itself.
extern const char* const MemoryBoundRefusal;

// Why a test of what the WebAssembly build run by Node cannot have does not
// run for it; each null in every other build. That build has no signals of
// its own (a control-C belongs to Node), no faults to catch and no code
// addresses, no progress line, and never a closed standard output.
extern const char* const SignalsRefusal;
extern const char* const FaultsRefusal;
extern const char* const ProgressLineRefusal;
extern const char* const ClosedOutputRefusal;
