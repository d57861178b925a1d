// The operating-system services the program needs, behind one neutral interface.
// CMake builds exactly one system's body for it: posix.cpp with
// posix_terminal.cpp, or win32.cpp with win32_terminal.cpp. Nothing outside
// platform/ asks which system it runs on.
//
// Every failing service reports a Windows error code, and every fault a
// Windows exception code, whatever the system, so that a failure reads the
// same in a report from either build. Both sets are named once, here.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace platform {

// The Windows error codes the services report (GetLastError's values).
namespace error {
inline constexpr std::int32_t AccessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr std::int32_t InvalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr std::int32_t WriteProtect = 19;         // ERROR_WRITE_PROTECT
inline constexpr std::int32_t GeneralFailure = 31;       // ERROR_GEN_FAILURE
inline constexpr std::int32_t InvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::int32_t DiskFull = 112;            // ERROR_DISK_FULL
inline constexpr std::int32_t FileTooLarge = 223;        // ERROR_FILE_TOO_LARGE
inline constexpr std::int32_t NoData = 232;              // ERROR_NO_DATA: the pipe is being closed
inline constexpr std::int32_t OperationAborted = 995;    // ERROR_OPERATION_ABORTED: a write given up at a control-C
inline constexpr std::int32_t IoDevice = 1117;           // ERROR_IO_DEVICE
inline constexpr std::int32_t DiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
}  // namespace error

// The Windows exception codes of the faults (the STATUS_ values).
namespace status {
inline constexpr std::uint32_t DatatypeMisalignment = 0x80000002;
inline constexpr std::uint32_t Breakpoint = 0x80000003;
inline constexpr std::uint32_t SingleStep = 0x80000004;
inline constexpr std::uint32_t AccessViolation = 0xC0000005;
inline constexpr std::uint32_t InPageError = 0xC0000006;
inline constexpr std::uint32_t IllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t ArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t FloatDenormalOperand = 0xC000008D;
inline constexpr std::uint32_t FloatDivideByZero = 0xC000008E;
inline constexpr std::uint32_t FloatInexactResult = 0xC000008F;
inline constexpr std::uint32_t FloatInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t FloatOverflow = 0xC0000091;
inline constexpr std::uint32_t FloatStackCheck = 0xC0000092;
inline constexpr std::uint32_t FloatUnderflow = 0xC0000093;
inline constexpr std::uint32_t IntegerDivideByZero = 0xC0000094;
inline constexpr std::uint32_t IntegerOverflow = 0xC0000095;
inline constexpr std::uint32_t PrivilegedInstruction = 0xC0000096;
inline constexpr std::uint32_t StackOverflow = 0xC00000FD;
inline constexpr std::uint32_t ControlCExit = 0xC000013A;
// A failure object of the program, as the system sees it when it is offered
// or left to it: an application's own code by Microsoft's convention
// (severity error, the customer bit), "ssg" for the program, so that it
// meets no code of the system or of another runtime (C++ of Visual C++ is
// E06D7363, "msc").
inline constexpr std::uint32_t FailureObject = 0xE0737367;
}  // namespace status

// Takes what the process was started with. Must run first, before any other
// call here: on POSIX it keeps argc/argv for ProcessArguments() and stops a
// closed pipe or the caller's file-size limit from killing the process (the
// failed write is reported instead); on Windows both arguments are unused and
// the console's own services answer.
void StartProcess(int argc, char** argv);

// The arguments the process was started with, as the system hands them over,
// in one of two forms: Windows gives one command-line text (`commandLine`,
// zero-terminated, the program name as typed first), to be cut into
// arguments; POSIX gives a list (`count` entries of `list`, argument 0 naming
// the program), each entry one argument exactly as the caller passed it, and
// `commandLine` is null.
struct ArgumentSource {
  const char* commandLine = nullptr;
  const char* const* list = nullptr;
  int count = 0;
};

// The arguments of this process. Never fails; what it points to lives until
// the process ends.
ArgumentSource ProcessArguments();

// The position of the character after the one at `position` in the ANSI code
// page (a double-byte character is one step); `position` itself at the
// terminating zero.
const char* NextCharacter(const char* position);

// Room for a module path and its terminating zero.
inline constexpr std::size_t PathBufferSize = 261;

// The separator of directories in the paths ModuleOf and ProgramPath give.
extern const char PathSeparator;

// Stores the full path of the running program, at most 260 characters, and
// a terminating zero into `path`; returns its length, 0 when the system
// cannot tell. On POSIX without /proc it is the path the program was started
// by, which may be relative. Allocates nothing, so a fault handler may call
// it.
std::size_t ProgramPath(char (&path)[PathBufferSize]);

// When `address` lies in a loaded image (the program or a library), stores
// that image's path into `path`, its load address into `base`, and returns
// true; otherwise false. Allocates nothing, so a fault handler may call it.
// On POSIX it takes no lock for the program's own image either; on Windows
// it reads the module list under the loader's lock, which the program's one
// thread never holds when it faults.
bool ModuleOf(const void* address, char (&path)[PathBufferSize], std::uintptr_t& base);

// The user's decimal separator when the locale has one of exactly one
// character; otherwise '.'.
char LocaleDecimalMark();

// An open standard stream, as the system names it.
struct StreamHandle {
  std::intptr_t value = -1;
  // Whether a write may wait for room without end: on POSIX anything but a
  // regular file or a disk (a pipe, a terminal, a socket); BindStandardOutput
  // tells. Windows does not look at it.
  bool mayWait = true;
};

// How the output channel's write-outs are to reach a stream.
struct StreamWriting {
  // Each write statement goes out in one write at its end: a person may be
  // watching the stream (a terminal on POSIX; on Windows any character
  // device, a console or NUL, as the system's own channel does it).
  bool statementEnd = false;
  // When not 0, the write-outs are gathered below the channel and handed to
  // the stream in writes of this many bytes (the rest when the channel
  // flushes); 0: each write-out is one write, as it comes.
  std::size_t gatherBytes = 0;
};

// Binds standard output. On success sets `handle` and `writing` and returns
// true. Returns false when there is no usable standard output (none given,
// or its kind cannot be told).
bool BindStandardOutput(StreamHandle& handle, StreamWriting& writing);

// How long the end of the process may wait for room on its streams, from
// a control-C or from the start of a report: a reader that is reading gets
// the last bytes, one that is not holds the end no longer than this.
inline constexpr int InterruptGraceMilliseconds = 100;

// Hands all `count` bytes (any count) to the stream. Returns 0 when the
// stream took them, else the Windows error code of the failure. A stream
// without room is waited for, without end until a control-C arrives or
// BoundWaitsForRoom is called; from then on a write still finding no room
// InterruptGraceMilliseconds after the first of the two (on Windows: at a
// tick of that period, counted from the control-C) is given up and returns
// error::OperationAborted, whatever part of the bytes it handed over. A
// control-C that arrives while a write waits, or just before, ends the wait
// as it arrives. Never makes the descriptor non-blocking: others may share
// it.
std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count);

// Bounds every wait for room from now on by InterruptGraceMilliseconds,
// counted from the first call or from a control-C, whichever came first:
// for the end of the process, whose report must not wait without end on a
// stream that nobody reads. Allocates nothing, so a fault handler may call
// it. On Windows it does nothing: there a control-C's canceller alone gives
// up writes.
void BoundWaitsForRoom();

// Closes the stream once its last bytes are written, so that an error the
// file system tells only at close (a network or user-space file system)
// is not lost: 0, or the Windows error code of the failure. Not tried again
// when a signal cuts it short (the descriptor is gone either way). On
// Windows the handle stays open, and the answer is 0.
std::int32_t CloseStream(StreamHandle handle);

// Converts `length` bytes of `text` in place from the program's code page to
// the console's (Windows has two; POSIX one, so it leaves the text as it is).
// Allocates nothing.
void ToConsoleCodePage(char* text, std::size_t length);

// Writes the bytes to standard error in one write. The outcome is ignored: a
// missing or closed standard error swallows them.
void WriteStandardError(const char* bytes, std::size_t count);

// Whether standard output, or standard error, is a terminal a person
// watches (a console on Windows), not a file, a pipe or another device.
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// A fault of the processor or the memory, as Windows would report it: its
// exception code (one of `status`, or another), the faulting instruction
// and, for an access violation, the access kind (0 read, else write) and the
// address it touched.
struct FaultRecord {
  std::uint32_t Code = 0;
  const void* Address = nullptr;
  std::uintptr_t AccessKind = 0;
  const void* InaccessibleAddress = nullptr;
};

// Sends every fault of the program's own code (a bad access, an arithmetic or
// instruction fault, a stack overflow, each already in Windows terms) to
// `handler`, which must not return. It runs on a stack of its own, so that a
// stack overflow can be reported too: on POSIX in a signal handler, where it
// may only make async-signal-safe calls; on Windows after the system's
// last-chance filter has let the program report the fault (it does not when
// a debugger is to see it).
// A control-C is not sent: it is held for TakeInterrupt, and a write of the
// program's one thread that it finds waiting for room is given up after the
// grace time (see WriteStream). A caller that started the program with
// SIGINT ignored (a script's background job) keeps it ignored. On POSIX a
// fault signal sent from outside (kill, sigqueue, a timer) is no fault of
// the program: it takes the signal's default action at once, and nothing
// more is written.
void InstallFaultHandler(void (*handler)(const FaultRecord& fault));

// Puts back the system's own handling of faults and control-C (an ignored
// SIGINT stays ignored).
void RemoveFaultHandler();

// Offers a failure object that escaped the run (`failure`, null for an
// object the program does not know, raised at `address`) to the system's
// last-chance filter, as every fault is offered before its report. Returns
// when the program is to report it. When the system keeps it (Windows
// answers "go on searching" where a debugger is to see it), the program's
// own handling is removed and the failure raised to the system as an
// exception of code status::FailureObject whose two parameters are
// `address` and `failure`: then it does not return. POSIX has no such
// filter: it returns at once.
void OfferFailure(const void* failure, const void* address);

// Not 0 while a control-C has arrived that nobody took yet; cheap enough to
// test at the end of every write statement.
extern volatile std::sig_atomic_t InterruptArrived;

// The record of the control-C that set InterruptArrived, which it clears.
FaultRecord TakeInterrupt();

// The processors this process may use at once, at least 1: those of its
// affinity mask (`taskset -c 0` leaves one), fewer when the CPU quota of its
// control group allows fewer. Reads a few small files: the run asks only
// when it has much to do. Windows: 1, and the run stays on one thread.
unsigned UsableProcessors();

// The most workers StartWorker starts in a process.
inline constexpr unsigned MaxWorkers = 8;

// Starts `body(argument)` on a worker thread of its own, with a small stack
// and an alternate signal stack of its own, every asynchronous signal
// (control-C and the like) blocked, so that they all come to the main
// thread. A fault in a worker stops the main thread where it is and is
// reported from there, as a fault of the main thread would be; the worker
// never goes on. Returns false, and nothing started, when the system cannot
// start one (no memory for its stack, no thread left) or MaxWorkers were
// started already; Windows: always false. A worker runs until the process
// ends: once `body` has returned, it waits for that.
bool StartWorker(void (*body)(void* argument), void* argument);

// Set (to 1) by the output channel while it hands bytes to its stream and
// clears (to 0) when it is done: a worker's fault that arrives meanwhile
// would stop the main thread with the bytes neither handed over nor held,
// and its report could lose them or send them twice. Such a fault is held
// until the channel calls TakeHeldFault, and every wait for room ends after
// the grace time from its arrival, so that the channel gets there soon.
extern volatile std::sig_atomic_t WriteOutUnderWay;

// Reports a worker's fault that was held while WriteOutUnderWay was set,
// as if it arrived now (it does not return then); else nothing. Cheap
// enough for every write-out. Windows has no workers: nothing.
void TakeHeldFault();

// Ends the process at once with `status`; nothing more is written.
[[noreturn]] void ExitProcess(int status);

// Ends the process at once after a control-C was reported, as the caller
// expects of a control-C: on POSIX by SIGINT itself, with its default
// action, so that the caller sees a death by SIGINT (`status` is not used);
// on Windows with `status`.
[[noreturn]] void ExitAfterInterrupt(int status);

// ---- The terminal that watches a run: the progress line's services ----

// Whether standard output is a regular file (a disk file on Windows) or the
// null device: where a long run writes without anyone reading it as it
// comes, unlike a pipe (a pager, another program) or a terminal.
bool StandardOutputIsFileOrNull();

// The columns of the terminal on standard error now (on Windows the width
// of the console's screen buffer); 0 when it cannot tell. Allocates nothing,
// so a signal handler may call it.
std::size_t TerminalColumns();

// Whether the terminal on standard error takes the escape sequence that
// erases to the end of a line: on POSIX when TERM names a terminal other
// than "dumb"; a Windows console is written to as one that does not.
bool TerminalTakesEscapes();

// Writes `count` bytes to the terminal on standard error when that can be
// done at once, and returns whether it did; never waits. It writes nothing
// when the terminal has no room now (output stopped by control-S, a reader
// that does not keep up) or when it is the process's controlling terminal
// and the process is not in its foreground process group (a background job,
// which the write could stop). Never changes the terminal's modes or flags,
// which the shell shares. Allocates nothing, so a signal handler may call
// it.
bool WriteToTerminalNow(const char* bytes, std::size_t count);

// From now on, a signal that ends or stops the process from outside (on
// POSIX SIGTERM, SIGHUP and SIGTSTP) first calls `before` (which must be
// async-signal-safe) and then takes its default action; a stopped process
// goes on where it was once continued. A signal ignored when this is called
// stays ignored. Windows has no such signals: there it does nothing.
void CatchTerminalSignals(void (*before)());

}  // namespace platform
