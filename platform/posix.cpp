// The portable POSIX body of platform.h: what any POSIX system gives alike.
// What only Linux gives (the program's path and image) is in linux.cpp, what
// only one processor tells (the machine context of a fault) in the
// processor's body behind posix_processor.h.
#include "platform/platform.h"

#include <poll.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix_processor.h"

namespace platform {
namespace {

// The argument vector as the system passed it to main.
int argumentCount = 0;
const char* const* argumentList = nullptr;

// The Windows code for the same failure, so that a report reads alike on
// both systems.
std::int32_t WindowsErrorCode(int code) {
  switch (code) {
    case EPIPE: return error::NoData;
    case ENOSPC: return error::DiskFull;
    case EDQUOT: return error::DiskQuotaExceeded;
    case EFBIG: return error::FileTooLarge;
    case EBADF: return error::InvalidHandle;
    case EACCES:
    case EPERM: return error::AccessDenied;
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

bool BindStandardOutput(StreamHandle& handle, bool& characterDevice) {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0) return false;
  handle.value = STDOUT_FILENO;
  characterDevice = S_ISCHR(status.st_mode);
  return true;
}

namespace {

// Set by the first control-C and never cleared: the process is on its way to
// its end, and no write may wait for long any more.
volatile std::sig_atomic_t interruptSeen = 0;

// Waits until `descriptor` has room for a write: without end until a
// control-C has arrived, then at most the grace time. False when the wait ran
// out, or was cut short by the control-C's arrival.
bool WaitForRoom(int descriptor) {
  pollfd ready{descriptor, POLLOUT, 0};
  return poll(&ready, 1, interruptSeen != 0 ? InterruptGraceMilliseconds : -1) > 0;
}

}  // namespace

std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count) {
  const int descriptor = static_cast<int>(handle.value);
  // A write-out hands over every byte or fails: a pipe or a signal may cut a
  // write short, and a parent may have left the descriptor non-blocking.
  while (count > 0) {
    // After a control-C a write must not block on a stream that nobody
    // drains: it is made only once the stream has room. (A control-C that
    // comes between this test and write(2) is not seen until the write
    // returns or another signal arrives, so a write on a full pipe that
    // nobody reads can still wait.)
    if (interruptSeen != 0 && !WaitForRoom(descriptor)) return error::OperationAborted;
    const ssize_t written = write(descriptor, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      return error::DiskFull;
    } else if (errno == EINTR) {
      // SIGINT is caught without SA_RESTART so that it ends a blocked write
      // here; the next round gives the stream its grace time.
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitForRoom(descriptor);
    } else {
      return WindowsErrorCode(errno);
    }
  }
  return 0;
}

void WriteStandardError(const char* bytes, std::size_t count) {
  WriteStream(StreamHandle{STDERR_FILENO}, bytes, count);
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

volatile std::sig_atomic_t InterruptArrived = 0;

namespace {

void (*faultHandler)(const FaultRecord&) = nullptr;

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

// Not instrumented by a sanitizer, whose stack bookkeeping may make
// unaligned accesses before the first statement.
__attribute__((no_sanitize("address"))) void OnFault(int, siginfo_t* info, void* untyped) {
  processor::EnterFaultHandler();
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
  faultHandler(fault);
}

void OnInterrupt(int) {
  InterruptArrived = 1;
  interruptSeen = 1;
}

// The fault handler runs here, so that it still has a stack when the
// program's own stack is exhausted.
alignas(16) char faultStack[64 * 1024];

}  // namespace

void InstallFaultHandler(void (*handler)(const FaultRecord& fault)) {
  faultHandler = handler;
  stack_t alternate{};
  alternate.ss_sp = faultStack;
  alternate.ss_size = sizeof faultStack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : FaultSignals) sigaction(signal, &action, nullptr);
  struct sigaction interrupt = {};
  interrupt.sa_handler = OnInterrupt;
  // No SA_RESTART: a write blocked on a full pipe returns at once (EINTR).
  interrupt.sa_flags = 0;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
}

void RemoveFaultHandler() {
  for (const int signal : FaultSignals) std::signal(signal, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

void OfferFailure(const void*, const void*) {}

FaultRecord TakeInterrupt() {
  InterruptArrived = 0;
  FaultRecord fault;
  fault.Code = status::ControlCExit;
  return fault;
}

void ExitProcess(int status) { _exit(status); }

}  // namespace platform
