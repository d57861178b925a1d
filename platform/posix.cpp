// The portable POSIX body of platform.h: what any POSIX system gives alike.
// What only Linux gives (the program's path and image) is in linux.cpp, what
// only one processor tells (the machine context of a fault) in the
// processor's body behind posix_processor.h.
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/posix_processor.h"

namespace platform {
namespace {

// The argument vector as the system passed it to main.
int argumentCount = 0;
const char* const* argumentList = nullptr;

// The Windows code for the failure `code` (an errno) of an operation on
// `descriptor`, so that a report reads alike on both systems.
std::int32_t WindowsErrorCode(int code, int descriptor) {
  switch (code) {
    case EPIPE: return error::NoData;
    case ENOSPC: return error::DiskFull;
    case EDQUOT: return error::DiskQuotaExceeded;
    case EFBIG: return error::FileTooLarge;
    case EBADF: {
      // A descriptor open for reading only refuses the write, as Windows
      // denies access to a handle without the right to write; one that is
      // not open at all is an invalid handle.
      const int mode = fcntl(descriptor, F_GETFL);
      return mode >= 0 && (mode & O_ACCMODE) == O_RDONLY ? error::AccessDenied : error::InvalidHandle;
    }
    case EACCES:
    case EPERM: return error::AccessDenied;
    case EROFS: return error::WriteProtect;
    case EINVAL: return error::InvalidParameter;
    case EIO: return error::IoDevice;
    default: return error::GeneralFailure;
  }
}

}  // namespace

void StartProcess(int argc, char** argv) {
  argumentCount = argc;
  argumentList = argv;
  // A pipe whose reader has gone, or a write past the caller's file-size
  // limit (ulimit -f), must fail the write (EPIPE, EFBIG), not end the process
  // silently with a signal that no report would follow.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

ArgumentSource ProcessArguments() {
  ArgumentSource source;
  source.list = argumentList;
  source.count = argumentCount;
  return source;
}

const char* NextCharacter(const char* position) {
  // One code page of single bytes: every byte is a character.
  return *position == '\0' ? position : position + 1;
}

const char PathSeparator = '/';

void ToConsoleCodePage(char*, std::size_t) {}

namespace {

// The name of the locale whose numeric rules setlocale(LC_NUMERIC, "") takes:
// the first of LC_ALL, LC_NUMERIC and LANG that is set and not empty, else C.
std::string_view NumericLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

// Whether `name` is the C locale, by one of its names: "C", "POSIX", or C with
// a code set ("C.UTF-8"), which changes the characters and not the numbers.
bool IsCLocale(std::string_view name) { return name == "C" || name == "POSIX" || name.starts_with("C."); }

}  // namespace

char LocaleDecimalMark() {
  // The C locale's separator is a point by definition. Loading it from the
  // locale files anyway took a quarter of the time of a short run.
  if (IsCLocale(NumericLocaleName())) return '.';
  char mark = '.';
  if (std::setlocale(LC_NUMERIC, "") != nullptr) {
    const char* point = std::localeconv()->decimal_point;
    if (point != nullptr && point[0] != '\0' && point[1] == '\0') mark = point[0];
  }
  // Nothing else may see the user's locale: every other conversion is fixed.
  std::setlocale(LC_NUMERIC, "C");
  return mark;
}

namespace {

// What a write may hand over once a wait found room: POLLOUT on a pipe
// promises room for one page, and no more.
constexpr std::size_t PromisedRoom = 4096;

}  // namespace

bool BindStandardOutput(StreamHandle& handle, StreamWriting& writing) {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0) return false;
  handle.value = STDOUT_FILENO;
  // A file, a disk or the null device takes a write at once or fails it;
  // anything else may hold it until a reader makes room.
  handle.mayWait = !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode) &&
                   !(S_ISCHR(status.st_mode) && StandardOutputIsFileOrNull());
  // A terminal shows each line as it is written. Nothing else (a file, a
  // pipe, a socket, /dev/null) can tell how the bytes were split, so they go
  // in writes of a pipe's whole buffer: one system call per 64 KiB instead
  // of one per 128 bytes, which was most of a long run's time.
  writing.statementEnd = S_ISCHR(status.st_mode) && isatty(STDOUT_FILENO) == 1;
  // A stream that may wait takes a page at a time (WriteStream), and what
  // is gathered must still reach a reader that is reading within the grace
  // time of a control-C: a page is gathered for it.
  writing.gatherBytes = writing.statementEnd ? 0 : handle.mayWait ? PromisedRoom : 64 * 1024;
  return true;
}

namespace {

// When waits for room end, in nanoseconds of CLOCK_MONOTONIC; 0 while they
// have no end. Set once, by the first control-C or the first report, from a
// signal handler or not: a lock-free atomic may be.
std::atomic<std::int64_t> waitsEnd{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Waits until `descriptor` has room, with `open` as the signal mask for the
// wait alone: 1 when it has room (or the wait failed, so that the write
// tells why), 0 when the wait for room has run out, -1 when a signal cut it
// short.
int WaitForRoom(int descriptor, const sigset_t& open) {
  pollfd ready{descriptor, POLLOUT, 0};
  timespec left{};
  const timespec* bound = nullptr;
  if (const std::int64_t end = waitsEnd.load(std::memory_order_relaxed); end != 0) {
    // Past the end a stream with room still takes the bytes; one without is given up.
    const std::int64_t rest = end > Now() ? end - Now() : 0;
    left.tv_sec = static_cast<time_t>(rest / 1000000000);
    left.tv_nsec = static_cast<long>(rest % 1000000000);
    bound = &left;
  }
  const int answer = ppoll(&ready, 1, bound, &open);
  if (answer == 0) return 0;
  return answer < 0 && errno == EINTR ? -1 : 1;
}

}  // namespace

void BoundWaitsForRoom() {
  std::int64_t none = 0;
  waitsEnd.compare_exchange_strong(none, Now() + std::int64_t{InterruptGraceMilliseconds} * 1000000);
}

std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count) {
  const int descriptor = static_cast<int>(handle.value);
  // On a stream that may wait, SIGINT is let in only while the wait for room
  // lasts, and a write hands over no more than the room the wait found, so
  // it never waits itself: a control-C that came just before the write
  // would otherwise leave it waiting on a pipe that nobody reads, with no
  // signal left to end it. (O_NONBLOCK would do it too, but the descriptor
  // is shared with the caller and whoever else holds it.)
  sigset_t interrupt;
  sigset_t open;
  if (handle.mayWait) {
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &open);
  }
  std::int32_t result = 0;
  // A write-out hands over every byte or fails: a pipe or a signal may cut a
  // write short, and a parent may have left the descriptor non-blocking.
  while (count > 0 && result == 0) {
    std::size_t piece = count;
    if (handle.mayWait) {
      const int room = WaitForRoom(descriptor, open);
      if (room == 0) result = error::OperationAborted;
      if (room <= 0) continue;
      if (piece > PromisedRoom) piece = PromisedRoom;
    }
    const ssize_t written = write(descriptor, bytes, piece);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      result = error::DiskFull;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      result = WindowsErrorCode(errno, descriptor);
    }
  }
  if (handle.mayWait) sigprocmask(SIG_SETMASK, &open, nullptr);
  return result;
}

std::int32_t CloseStream(StreamHandle handle) {
  const int descriptor = static_cast<int>(handle.value);
  // Linux releases the descriptor even when a signal cuts the close short:
  // trying again could close another one opened meanwhile.
  return close(descriptor) == 0 ? 0 : WindowsErrorCode(errno, descriptor);
}

void WriteStandardError(const char* bytes, std::size_t count) {
  WriteStream(StreamHandle{STDERR_FILENO}, bytes, count);
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

volatile std::sig_atomic_t InterruptArrived = 0;
volatile std::sig_atomic_t WriteOutUnderWay = 0;

namespace {

void (*faultHandler)(const FaultRecord&) = nullptr;

// The thread that installed the fault handler, and its system id, known
// once a worker has started: a fault in any other thread is a worker's.
pthread_t mainThread;
pid_t mainThreadId = 0;

// The signal that brings a worker's fault to the main thread: one the
// program sends only to itself.
int WorkerFaultSignal() { return SIGRTMIN; }

// The first worker fault, for the main thread's report; how many came.
FaultRecord workerFault;
volatile std::sig_atomic_t workerFaults = 0;

// In a worker's fault handler: hands the fault to the main thread, which
// stops where it is and reports it as its own, and waits for the end of the
// process. Its writes, its held bytes and the report stay the main
// thread's, so there is one report whatever faults at once.
[[noreturn]] void RelayWorkerFault(const FaultRecord& fault) {
  if (__atomic_fetch_add(&workerFaults, 1, __ATOMIC_SEQ_CST) == 0) {
    workerFault = fault;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    syscall(SYS_tgkill, getpid(), mainThreadId, WorkerFaultSignal());
  }
  for (;;) pause();
}

constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// The Windows code of a floating-point fault by the kernel's word, where
// the processor left no flags to read (or a signal was sent, not raised).
std::uint32_t FloatFaultCode(int signalCode) {
  switch (signalCode) {
    case FPE_FLTDIV: return status::FloatDivideByZero;
    case FPE_FLTOVF: return status::FloatOverflow;
    case FPE_FLTUND: return status::FloatUnderflow;
    case FPE_FLTRES: return status::FloatInexactResult;
    case FPE_FLTSUB: return status::ArrayBoundsExceeded;
    default: return status::FloatInvalidOperation;
  }
}

// The Windows exception code for a fault signal.
std::uint32_t FaultCode(const siginfo_t& info, const ucontext_t& context) {
  switch (info.si_signo) {
    case SIGSEGV:
      return processor::IsPrivilegedInstruction(info, context) ? status::PrivilegedInstruction
                                                               : status::AccessViolation;
    case SIGBUS: return info.si_code == BUS_ADRALN ? status::DatatypeMisalignment : status::InPageError;
    case SIGILL:
      return info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG ||
                     processor::IsPrivilegedInstruction(info, context)
                 ? status::PrivilegedInstruction
                 : status::IllegalInstruction;
    case SIGTRAP:
      // The trap flag and the debug registers' breakpoints are Windows' single step.
      return info.si_code == TRAP_TRACE || info.si_code == TRAP_HWBKPT ? status::SingleStep : status::Breakpoint;
    default: {
      // Linux cannot tell a quotient that overflows (the most negative
      // number divided by -1, Windows' integer overflow) from a division by
      // zero: both are FPE_INTDIV.
      if (info.si_code == FPE_INTDIV) return status::IntegerDivideByZero;
      if (info.si_code == FPE_INTOVF) return status::IntegerOverflow;
      const std::uint32_t flagged = processor::FloatFaultCode(context);
      return flagged != 0 ? flagged : FloatFaultCode(info.si_code);
    }
  }
}

// Ends the process by `signal` with its default action, as if no handler
// had been there: the caller sees the death by that signal. Async-signal-safe.
[[noreturn]] void DieBy(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Raised while it may be blocked (inside its own handler), it waits for
  // the unblocking, which delivers it.
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);  // a default action that does not end the process is none of these signals'
}

// Not instrumented by a sanitizer, whose stack bookkeeping may make
// unaligned accesses before the first statement.
__attribute__((no_sanitize("address"))) void OnFault(int signal, siginfo_t* info, void* untyped) {
  processor::EnterFaultHandler();
  // A code of 0 or less marks a signal that was sent (kill, tgkill,
  // sigqueue, a timer), not raised by the processor (SI_KERNEL and the
  // positive codes): no fault of the program, which must neither report an
  // invented fault nor write anything more, so it ends as the sender asked.
  if (info->si_code <= 0) DieBy(signal);
  const ucontext_t& context = *static_cast<ucontext_t*>(untyped);
  FaultRecord fault;
  fault.Code = FaultCode(*info, context);
  fault.Address = processor::FaultingInstruction(*info, context);
  if (fault.Code == status::AccessViolation) {
    fault.AccessKind = processor::IsWrite(*info, context) ? 1 : 0;
    fault.InaccessibleAddress = info->si_addr;
    // A touch just below the stack pointer is the stack running into its guard.
    const auto touched = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t stack = processor::StackPointer(context);
    if (touched + 65536 > stack && touched < stack + 65536) fault.Code = status::StackOverflow;
  }
  if (!pthread_equal(pthread_self(), mainThread)) RelayWorkerFault(fault);
  faultHandler(fault);
}

// A worker's fault that came while the channel was handing bytes over,
// for TakeHeldFault.
volatile std::sig_atomic_t faultHeld = 0;

// A worker's fault, relayed to the main thread, which reports it.
void OnWorkerFault(int signal, siginfo_t* info, void*) {
  // Only the program's own relay carries a fault; from anyone else the
  // signal does what it would have done.
  if (info->si_pid != getpid() || workerFaults == 0) {
    std::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  if (WriteOutUnderWay != 0) {
    faultHeld = 1;
    BoundWaitsForRoom();
    return;
  }
  faultHandler(workerFault);
}

void OnInterrupt(int) {
  InterruptArrived = 1;
  BoundWaitsForRoom();
}

// Whether the caller started the program with SIGINT ignored, as a shell
// starts a script's background job: then it stays ignored.
bool interruptIgnored = false;

// The fault handler runs here, so that it still has a stack when the
// program's own stack is exhausted.
alignas(16) char faultStack[64 * 1024];

}  // namespace

void InstallFaultHandler(void (*handler)(const FaultRecord& fault)) {
  faultHandler = handler;
  mainThread = pthread_self();
  stack_t alternate{};
  alternate.ss_sp = faultStack;
  alternate.ss_size = sizeof faultStack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : FaultSignals) sigaction(signal, &action, nullptr);
  struct sigaction previous = {};
  sigaction(SIGINT, nullptr, &previous);
  interruptIgnored = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN;
  if (interruptIgnored) return;
  struct sigaction interrupt = {};
  interrupt.sa_handler = OnInterrupt;
  // No SA_RESTART: a wait for room that it cuts short returns at once (EINTR).
  interrupt.sa_flags = 0;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
}

void RemoveFaultHandler() {
  for (const int signal : FaultSignals) std::signal(signal, SIG_DFL);
  if (!interruptIgnored) std::signal(SIGINT, SIG_DFL);
}

void OfferFailure(const void*, const void*) {}

void TakeHeldFault() {
  if (faultHeld == 0) return;
  faultHeld = 0;
  faultHandler(workerFault);
}

FaultRecord TakeInterrupt() {
  InterruptArrived = 0;
  FaultRecord fault;
  fault.Code = status::ControlCExit;
  return fault;
}

namespace {

// Where each worker's fault handler runs.
constexpr std::size_t WorkerSignalStack = 32 * 1024;
alignas(16) char workerSignalStacks[MaxWorkers][WorkerSignalStack];

// What a worker runs; one per worker started.
struct WorkerStart {
  void (*body)(void*);
  void* argument;
  char* signalStack;
};
WorkerStart workerStarts[MaxWorkers];
unsigned workersStarted = 0;

void* RunWorker(void* start) {
  const auto& worker = *static_cast<const WorkerStart*>(start);
  stack_t alternate{};
  alternate.ss_sp = worker.signalStack;
  alternate.ss_size = WorkerSignalStack;
  sigaltstack(&alternate, nullptr);
  worker.body(worker.argument);
  // Never ended: a thread's end would take down its alternate stack as if
  // the thread had made it (so a sanitizer's runtime does), and the process
  // ends soon anyway. Every signal but the faults is blocked here.
  for (;;) pause();
}

// The worker's own stack: its loop and a fault handler's way to the relay
// need a few KiB.
constexpr std::size_t WorkerStack = 128 * 1024;

}  // namespace

bool StartWorker(void (*body)(void* argument), void* argument) {
  if (workersStarted == MaxWorkers) return false;
  if (mainThreadId == 0) {
    mainThreadId = static_cast<pid_t>(syscall(SYS_gettid));
    // The relay's handler, on the main thread's alternate stack.
    struct sigaction relay = {};
    relay.sa_sigaction = OnWorkerFault;
    relay.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&relay.sa_mask);
    sigaction(WorkerFaultSignal(), &relay, nullptr);
  }
  WorkerStart& start = workerStarts[workersStarted];
  start = {body, argument, workerSignalStacks[workersStarted]};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, WorkerStack);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The new thread takes the mask it starts with: every signal blocked but
  // the faults, which only its own code can cause.
  sigset_t blocked;
  sigset_t before;
  sigfillset(&blocked);
  for (const int signal : FaultSignals) sigdelset(&blocked, signal);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, RunWorker, &start) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  if (started) ++workersStarted;
  return started;
}

void ExitProcess(int status) { _exit(status); }

void ExitAfterInterrupt(int) {
  // A shell runs the next command of a loop or a script after one that only
  // failed; it stops there only when the command died by SIGINT, which tells
  // it that the user pressed control-C. So after its report the program
  // ends as an unhandled SIGINT would have ended it, not with status 1.
  DieBy(SIGINT);
}

}  // namespace platform
