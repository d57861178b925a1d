// POSIX body of platform.h.
#include "platform/platform.h"

#include <link.h>
#include <poll.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Where the linker put the first and the last byte of the program's image.
extern "C" const char __executable_start[];
extern "C" const char _end[];

namespace platform {
namespace {

std::string commandLine;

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

bool NeedsQuotes(const char* argument) {
  if (*argument == '\0') return true;
  for (const char* p = argument; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) <= 32) return true;
  }
  return false;
}

}  // namespace

void StartProcess(int argc, char** argv) {
  commandLine.clear();
  for (int i = 0; i < argc; ++i) {
    if (i > 0) commandLine += ' ';
    const bool quoted = NeedsQuotes(argv[i]);
    if (quoted) commandLine += '"';
    commandLine += argv[i];
    if (quoted) commandLine += '"';
  }
  // A pipe whose reader has gone must fail the write (EPIPE), not end the
  // process silently with a signal that no report would follow.
  std::signal(SIGPIPE, SIG_IGN);
}

const char* CommandLine() { return commandLine.c_str(); }

const char* NextCharacter(const char* position) {
  // One code page of single bytes: every byte is a character.
  return *position == '\0' ? position : position + 1;
}

const char PathSeparator = '/';

std::size_t ProgramPath(char (&path)[PathBufferSize]) {
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::size_t stored = length > 0 ? static_cast<std::size_t>(length) : 0;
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

bool BindStandardOutput(StreamHandle& handle, bool& characterDevice) {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0) return false;
  handle.value = STDOUT_FILENO;
  characterDevice = S_ISCHR(status.st_mode);
  return true;
}

std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count) {
  const int descriptor = static_cast<int>(handle.value);
  // A write-out hands over every byte or fails: a pipe or a signal may cut a
  // write short, and a parent may have left the descriptor non-blocking.
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      return error::DiskFull;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{descriptor, POLLOUT, 0};
      poll(&ready, 1, -1);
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

constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The Windows exception code for a fault signal.
std::uint32_t FaultCode(const siginfo_t& info) {
  switch (info.si_signo) {
    case SIGSEGV: return status::AccessViolation;
    case SIGBUS: return status::InPageError;
    case SIGILL: return info.si_code == ILL_PRVOPC ? status::PrivilegedInstruction : status::IllegalInstruction;
    default:
      switch (info.si_code) {
        case FPE_INTDIV: return status::IntegerDivideByZero;
        case FPE_INTOVF: return status::IntegerOverflow;
        case FPE_FLTDIV: return status::FloatDivideByZero;
        case FPE_FLTOVF: return status::FloatOverflow;
        case FPE_FLTUND: return status::FloatUnderflow;
        case FPE_FLTRES: return status::FloatInexactResult;
        case FPE_FLTSUB: return status::ArrayBoundsExceeded;
        default: return status::FloatInvalidOperation;
      }
  }
}

void OnFault(int, siginfo_t* info, void* context) {
  const mcontext_t& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
  FaultRecord fault;
  fault.Code = FaultCode(*info);
  fault.Address = reinterpret_cast<const void*>(machine.gregs[REG_RIP]);
  if (fault.Code == status::AccessViolation) {
    // Bit 1 of the page-fault error code marks a write.
    fault.AccessKind = (machine.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
    fault.InaccessibleAddress = info->si_addr;
    // A touch just below the stack pointer is the stack running into its guard.
    const auto touched = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const auto stack = static_cast<std::uintptr_t>(machine.gregs[REG_RSP]);
    if (touched + 65536 > stack && touched < stack + 65536) fault.Code = status::StackOverflow;
  }
  faultHandler(fault);
}

void OnInterrupt(int) { InterruptArrived = 1; }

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
  interrupt.sa_flags = SA_RESTART;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
}

void RemoveFaultHandler() {
  for (const int signal : FaultSignals) std::signal(signal, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

FaultRecord TakeInterrupt() {
  InterruptArrived = 0;
  FaultRecord fault;
  fault.Code = status::ControlCExit;
  return fault;
}

void ExitProcess(int status) { _exit(status); }

}  // namespace platform
