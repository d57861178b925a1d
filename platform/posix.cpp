// POSIX body of platform.h.
#include "platform/platform.h"

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/extended_format.h"

// Where the linker put the first and the last byte of the program's image.
extern "C" const char __executable_start[];
extern "C" const char _end[];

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

std::size_t ProgramPath(char (&path)[PathBufferSize]) {
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::size_t stored = length > 0 ? static_cast<std::size_t>(length) : 0;
  // Without /proc (a chroot, a sandbox) the kernel still tells the path the
  // program was started by, as execve was given it; its file name is the
  // same but where a link led there.
  const char* started = stored == 0 ? reinterpret_cast<const char*>(getauxval(AT_EXECFN)) : nullptr;
  for (; started != nullptr && started[stored] != '\0' && stored + 1 < PathBufferSize; ++stored) {
    path[stored] = started[stored];
  }
  path[stored] = '\0';
  return stored;
}

namespace {

// What dl_iterate_phdr looks for, and what it found.
struct ImageSearch {
  std::uintptr_t address;
  char* path;
  std::uintptr_t base;
  bool found;
};

int MatchImage(dl_phdr_info* image, std::size_t, void* data) {
  auto& search = *static_cast<ImageSearch*>(data);
  std::uintptr_t lowest = UINTPTR_MAX;
  bool holds = false;
  for (int i = 0; i < image->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = image->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = image->dlpi_addr + segment.p_vaddr;
    if (start < lowest) lowest = start;
    if (search.address >= start && search.address - start < segment.p_memsz) holds = true;
  }
  if (!holds) return 0;
  const char* name = image->dlpi_name != nullptr ? image->dlpi_name : "";
  std::size_t length = 0;
  for (; name[length] != '\0' && length + 1 < PathBufferSize; ++length) search.path[length] = name[length];
  search.path[length] = '\0';
  search.base = lowest;
  search.found = length > 0;
  return 1;
}

}  // namespace

bool ModuleOf(const void* address, char (&path)[PathBufferSize], std::uintptr_t& base) {
  // The program's own image first: the linker marks where it begins and
  // ends, which needs no lock, and the loader may not name it. The offset
  // from its first byte is the same in every run, wherever it was loaded.
  const auto where = reinterpret_cast<std::uintptr_t>(address);
  const auto start = reinterpret_cast<std::uintptr_t>(__executable_start);
  const auto end = reinterpret_cast<std::uintptr_t>(_end);
  if (where >= start && where < end) {
    if (ProgramPath(path) == 0) return false;
    base = start;
    return true;
  }
  // Another image: a shared library, or the kernel's vDSO.
  ImageSearch search{where, path, 0, false};
  dl_iterate_phdr(MatchImage, &search);
  if (search.found) base = search.base;
  return search.found;
}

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

bool BindStandardOutput(StreamHandle& handle, StreamWriting& writing) {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0) return false;
  handle.value = STDOUT_FILENO;
  // A terminal shows each line as it is written. Nothing else (a file, a
  // pipe, a socket, /dev/null) can tell how the bytes were split, so they go
  // in writes of a pipe's whole buffer: one system call per 64 KiB instead
  // of one per 128 bytes, which was most of a long run's time.
  writing.statementEnd = S_ISCHR(status.st_mode) && isatty(STDOUT_FILENO) == 1;
  writing.gatherBytes = writing.statementEnd ? 0 : 64 * 1024;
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

// The processor's numbers of the exceptions behind the signals, as the
// kernel leaves them in the machine context.
constexpr greg_t BreakpointTrap = 3;
constexpr greg_t GeneralProtectionTrap = 13;
constexpr greg_t X87Trap = 16;
constexpr greg_t SimdTrap = 19;

// The x87 status word's stack-fault bit: set with an invalid operation when
// the register stack overflowed or ran empty.
constexpr std::uint16_t StackFault = 0x40;

// The legacy prefixes of an instruction (segments, operand and address
// size, lock, repeat) and REX.
bool IsPrefix(unsigned char byte) {
  constexpr unsigned char Legacy[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
  for (const unsigned char prefix : Legacy) {
    if (byte == prefix) return true;
  }
  return (byte & 0xF0) == 0x40;
}

// Whether the instruction at `code` is one that only the kernel may run.
// Linux reports it, like an access to a non-canonical address, as a SIGSEGV
// of a general-protection fault; Windows tells the two apart by the
// instruction, as this does.
bool IsPrivilegedInstruction(const unsigned char* code) {
  // An instruction has at most 15 bytes, so a longer run of prefixes is none.
  for (int prefixes = 0; prefixes < 14 && IsPrefix(*code); ++prefixes) ++code;
  const unsigned char op = code[0];
  // hlt, cli, sti; ins, outs, in and out
  if (op == 0xF4 || op == 0xFA || op == 0xFB) return true;
  if ((op >= 0x6C && op <= 0x6F) || (op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF)) return true;
  if (op != 0x0F) return false;
  // clts, invd, wbinvd, moves to and from control and debug registers, wrmsr, rdmsr
  const unsigned char second = code[1];
  return second == 0x06 || second == 0x08 || second == 0x09 || (second >= 0x20 && second <= 0x23) || second == 0x30 ||
         second == 0x32;
}

// The Windows code of a floating-point fault. Linux folds a denormal operand
// into underflow and a stack fault into an invalid operation; the unmasked
// flags that the unit (x87 or SSE) raised tell them apart.
std::uint32_t FloatFaultCode(const mcontext_t& machine, int signalCode) {
  const greg_t trap = machine.gregs[REG_TRAPNO];
  unsigned raised = 0;
  if (machine.fpregs != nullptr && trap == X87Trap) raised = machine.fpregs->swd & ~machine.fpregs->cwd & 0x3F;
  if (machine.fpregs != nullptr && trap == SimdTrap) {
    const unsigned control = machine.fpregs->mxcsr;  // the masks are the flags' bits shifted up by 7
    raised = control & ~(control >> 7) & 0x3F;
  }
  if ((raised & FloatFlags::InvalidOperation) != 0) {
    const bool stack = trap == X87Trap && (machine.fpregs->swd & StackFault) != 0;
    return stack ? status::FloatStackCheck : status::FloatInvalidOperation;
  }
  if ((raised & FloatFlags::ZeroDivide) != 0) return status::FloatDivideByZero;
  if ((raised & FloatFlags::Overflow) != 0) return status::FloatOverflow;
  if ((raised & FloatFlags::Underflow) != 0) return status::FloatUnderflow;
  if ((raised & FloatFlags::Denormal) != 0) return status::FloatDenormalOperand;
  if ((raised & FloatFlags::Inexact) != 0) return status::FloatInexactResult;
  // No flag to read (a signal sent rather than raised): the kernel's word.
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
std::uint32_t FaultCode(const siginfo_t& info, const mcontext_t& machine) {
  switch (info.si_signo) {
    case SIGSEGV: {
      // The instruction was fetched and decoded, so its bytes can be read.
      const bool privileged = info.si_code == SI_KERNEL && machine.gregs[REG_TRAPNO] == GeneralProtectionTrap &&
                              IsPrivilegedInstruction(reinterpret_cast<const unsigned char*>(machine.gregs[REG_RIP]));
      return privileged ? status::PrivilegedInstruction : status::AccessViolation;
    }
    case SIGBUS: return info.si_code == BUS_ADRALN ? status::DatatypeMisalignment : status::InPageError;
    case SIGILL:
      return info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG ? status::PrivilegedInstruction
                                                                      : status::IllegalInstruction;
    case SIGTRAP:
      // The trap flag and the debug registers' breakpoints are Windows' single step.
      return info.si_code == TRAP_TRACE || info.si_code == TRAP_HWBKPT ? status::SingleStep : status::Breakpoint;
    default:
      // Linux cannot tell a quotient that overflows (the most negative
      // number divided by -1, Windows' integer overflow) from a division by
      // zero: both are FPE_INTDIV.
      if (info.si_code == FPE_INTDIV) return status::IntegerDivideByZero;
      if (info.si_code == FPE_INTOVF) return status::IntegerOverflow;
      return FloatFaultCode(machine, info.si_code);
  }
}

// Not instrumented by a sanitizer, whose stack bookkeeping may make
// unaligned accesses before the first statement.
__attribute__((no_sanitize("address"))) void OnFault(int, siginfo_t* info, void* context) {
  // An alignment-check fault leaves the check on for the handler too, where
  // any unaligned access would end the process at once.
  asm volatile("pushfq\n\tandq $~0x40000, (%%rsp)\n\tpopfq" ::: "memory", "cc");
  const mcontext_t& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
  FaultRecord fault;
  fault.Code = FaultCode(*info, machine);
  fault.Address = reinterpret_cast<const void*>(machine.gregs[REG_RIP]);
  // After a breakpoint the processor points past its one-byte instruction;
  // the fault is the instruction itself, as Windows reports it.
  if (info->si_code == SI_KERNEL && machine.gregs[REG_TRAPNO] == BreakpointTrap) {
    fault.Address = static_cast<const char*>(fault.Address) - 1;
  }
  if (fault.Code == status::AccessViolation) {
    // Bit 1 of the page-fault error code marks a write.
    fault.AccessKind = (machine.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
    fault.InaccessibleAddress = info->si_addr;
    // A touch just below the stack pointer is the stack running into its guard.
    const auto touched = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const auto stack = static_cast<std::uintptr_t>(machine.gregs[REG_RSP]);
    if (touched + 65536 > stack && touched < stack + 65536) fault.Code = status::StackOverflow;
  }
  if (!pthread_equal(pthread_self(), mainThread)) RelayWorkerFault(fault);
  faultHandler(fault);
}

// A worker's fault, relayed to the main thread, which reports it.
void OnWorkerFault(int signal, siginfo_t* info, void*) {
  // Only the program's own relay carries a fault; from anyone else the
  // signal does what it would have done.
  if (info->si_pid != getpid() || workerFaults == 0) {
    std::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  faultHandler(workerFault);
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

namespace {

// The CPU quota of the control group at `group` (a path below
// /sys/fs/cgroup) and of those above it, in processors rounded up; 0 for
// none. cpu.max reads "max PERIOD" without a quota, "QUOTA PERIOD" with one.
unsigned QuotaProcessors(std::string_view group) {
  unsigned least = 0;
  for (;;) {
    char path[512] = "/sys/fs/cgroup";
    std::size_t length = std::strlen(path);
    if (length + group.size() + sizeof "/cpu.max" > sizeof path) return least;
    std::memcpy(path + length, group.data(), group.size());
    std::memcpy(path + length + group.size(), "/cpu.max", sizeof "/cpu.max");
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
      char text[64] = {};
      const ssize_t got = read(file, text, sizeof text - 1);
      close(file);
      char* end = nullptr;
      const unsigned long quota = got > 0 ? std::strtoul(text, &end, 10) : 0;
      const unsigned long period = end != nullptr && end != text ? std::strtoul(end, nullptr, 10) : 0;
      if (quota > 0 && period > 0) {
        const auto processors = static_cast<unsigned>((quota + period - 1) / period);
        if (least == 0 || processors < least) least = processors;
      }
    }
    if (group.empty()) return least;
    group = group.substr(0, group.rfind('/'));
  }
}

// The path of this process's control group (version 2), from its "0::"
// line in /proc/self/cgroup, into `group`; false when there is none.
bool ControlGroup(char (&group)[256], std::string_view& path) {
  const int file = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  const ssize_t got = read(file, group, sizeof group - 1);
  close(file);
  if (got <= 0) return false;
  const std::string_view text(group, static_cast<std::size_t>(got));
  const std::size_t start = text.find("0::");
  if (start == std::string_view::npos) return false;
  path = text.substr(start + 3);
  path = path.substr(0, path.find('\n'));
  if (path == "/") path = "";
  return true;
}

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

unsigned UsableProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  unsigned processors = 1;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  char group[256];
  std::string_view path;
  if (ControlGroup(group, path)) {
    const unsigned quota = QuotaProcessors(path);
    if (quota != 0 && quota < processors) processors = quota;
  }
  return processors > 0 ? processors : 1;
}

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

}  // namespace platform
