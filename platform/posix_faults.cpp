// The POSIX body of platform/faults.h: faults arrive as signals. What only
// one processor tells (the machine context of a fault) is in the
// processor's body behind posix_processor.h.
#include "platform/faults.h"

#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <ctime>

#include "platform/posix_internal.h"
#include "platform/posix_processor.h"
#include "platform/streams.h"

namespace platform {

std::atomic<int> InterruptArrived{0};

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

// Ends the process by `signal` with its default action, as if no handler
// had been there: the caller sees the death by that signal. Async-signal-safe.
}  // namespace

void DieBy(int signal) {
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

namespace {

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
  // A worker's fault goes to its own callback and the worker stops there.
  HandFaultToWorker(fault);
  faultHandler(fault);
}

// Set by the first control-C and never cleared, unlike InterruptArrived,
// which the raise of its failure takes.
std::atomic<int> interruptReached{0};

// On whichever thread takes it: the bound of the waits for room ends the
// main thread's wait too.
void OnInterrupt(int) {
  // In this order: whoever sees it reached finds it arrived too.
  InterruptArrived = 1;
  interruptReached = 1;
  BoundWaitsForRoom();
}

// Whether the caller started the program with SIGINT ignored, as a shell
// starts a script's background job, or blocked: then it stays so, and no
// control-C ever arrives.
bool interruptIgnored = false;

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
  sigset_t faults;
  sigemptyset(&faults);
  for (const int signal : FaultSignals) {
    sigaction(signal, &action, nullptr);
    sigaddset(&faults, signal);
  }
  // A caller may start the program with them blocked: the kernel would then
  // end the program at its own fault by the default action, with no report.
  sigset_t mask;
  pthread_sigmask(SIG_UNBLOCK, &faults, &mask);
  struct sigaction previous = {};
  sigaction(SIGINT, nullptr, &previous);
  interruptIgnored =
      ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) || sigismember(&mask, SIGINT) == 1;
  if (interruptIgnored) return;
  struct sigaction interrupt = {};
  interrupt.sa_handler = OnInterrupt;
  // No SA_RESTART: a wait for room that it cuts short returns at once (EINTR).
  interrupt.sa_flags = 0;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
}

void RemoveFaultHandler() {
  if (!interruptIgnored) std::signal(SIGINT, SIG_DFL);
}

void OfferFailure(const void*, const void*) {}

bool InterruptHasArrived(bool readerGone) {
  if (interruptIgnored) return false;
  // Sent to a process group, a control-C reaches the processes one after
  // another, and the thread that the system picks for it may not run at once.
  for (int waited = 0; readerGone && interruptReached == 0 && waited < InterruptOnItsWayMilliseconds; ++waited) {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
  return interruptReached != 0;
}

FaultRecord TakeInterrupt() {
  InterruptArrived = 0;
  FaultRecord fault;
  fault.Code = status::ControlCExit;
  return fault;
}

}  // namespace platform
