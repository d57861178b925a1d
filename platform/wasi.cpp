// The WASI body of the platform headers: what a WebAssembly program gets
// from WASI (preview 1) under the npm package's launcher. WASI has no
// signals, no threads, no images with addresses and no terminal modes: a
// control-C belongs to the runtime (Node dies by SIGINT), a trap ends the
// instance before any handler could run, and the run stays on one thread
// with no progress line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/errno_codes.h"
#include "platform/faults.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "platform/workers.h"

namespace platform {

// --- The process ---

namespace {

int argumentCount = 0;
const char* const* argumentList = nullptr;

// The name reports give the program, whatever path the launcher was started
// by: the package's command.
constexpr char ProgramName[] = "subseqgen";

// The variable in which the launcher hands over the user's decimal mark,
// which it finds in the runtime's locale data: WASI's C library knows no
// locale but C.
constexpr char DecimalMarkVariable[] = "SUBSEQGEN_DECIMAL_MARK";

}  // namespace

void StartProcess(int argc, char** argv) {
  argumentCount = argc;
  argumentList = argv;
}

ArgumentSource ProcessArguments() {
  ArgumentSource source;
  source.list = argumentList;
  source.count = argumentCount;
  return source;
}

const char* NextCharacter(const char* position) { return *position == '\0' ? position : position + 1; }

const char PathSeparator = '/';

std::size_t ProgramPath(char (&path)[PathBufferSize]) {
  std::memcpy(path, ProgramName, sizeof ProgramName);
  return sizeof ProgramName - 1;
}

bool ModuleOf(const void*, char (&)[PathBufferSize], std::uintptr_t&) { return false; }

char LocaleDecimalMark() {
  const char* mark = std::getenv(DecimalMarkVariable);
  return mark != nullptr && mark[0] != '\0' && mark[1] == '\0' ? mark[0] : '.';
}

std::size_t CurrentExceptionName(char (&name)[ExceptionNameSize]) {
  name[0] = '\0';
  return 0;
}

void ExitProcess(int status) { std::_Exit(status); }

// No control-C ever reaches the program: the runtime takes it.
void ExitAfterInterrupt(int status) { std::_Exit(status); }

// --- The standard streams ---

namespace {

// When waits for room end, in nanoseconds of CLOCK_MONOTONIC; 0 while they
// have no end.
std::int64_t waitsEnd = 0;

std::int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// WASI cannot wait for room on a descriptor that the caller made
// non-blocking: the write is tried again after this pause.
constexpr long RetryNanoseconds = 1000000;

}  // namespace

bool BindStandardOutput(StreamHandle& handle, StreamWriting& writing) {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0) return false;
  handle.value = STDOUT_FILENO;
  handle.mayWait = !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode);
  // Only a terminal shows how the bytes were split; everything else takes
  // them in large writes, each a call out of the instance into the runtime.
  writing.statementEnd = isatty(STDOUT_FILENO) == 1;
  writing.gatherBytes = writing.statementEnd ? 0 : 64 * 1024;
  return true;
}

void BoundWaitsForRoom() {
  if (waitsEnd == 0) waitsEnd = Now() + std::int64_t{InterruptGraceMilliseconds} * 1000000;
}

std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count) {
  const int descriptor = static_cast<int>(handle.value);
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      return error::DiskFull;
    } else if (errno == EAGAIN) {
      if (waitsEnd != 0 && Now() >= waitsEnd) return error::OperationAborted;
      const timespec pause{0, RetryNanoseconds};
      nanosleep(&pause, nullptr);
    } else if (errno == EBADF) {
      // The runtime keeps the standard descriptors open (Node opens
      // /dev/null in place of a closed one) and grants writes on them
      // whatever the host's mode, which the instance cannot see: the host
      // refused a descriptor open for reading only, as Windows denies
      // access to a handle without the right to write.
      return error::AccessDenied;
    } else if (errno != EINTR) {
      return WindowsErrorCode(errno, descriptor);
    }
  }
  return 0;
}

std::int32_t CloseStream(StreamHandle handle) {
  const int descriptor = static_cast<int>(handle.value);
  return close(descriptor) == 0 ? 0 : WindowsErrorCode(errno, descriptor);
}

void ToConsoleCodePage(char*, std::size_t) {}

void WriteStandardError(const char* bytes, std::size_t count) {
  WriteStream(StreamHandle{STDERR_FILENO}, bytes, count);
}

// No progress line: the runtime's terminal cannot be asked whether the
// process is in its foreground, nor written to without waiting.
bool StandardErrorIsTerminal() { return false; }

// --- Faults ---

// A trap ends the instance in the runtime: there is nothing to install.
void InstallFaultHandler(void (*)(const FaultRecord&)) {}

void RemoveFaultHandler() {}

void OfferFailure(const void*, const void*) {}

std::atomic<int> InterruptArrived{0};

FaultRecord TakeInterrupt() {
  InterruptArrived = 0;
  FaultRecord record;
  record.Code = status::ControlCExit;
  return record;
}

// --- Workers ---

unsigned UsableProcessors() { return 1; }

bool StartWorker(void (*)(void*), void*) { return false; }

std::atomic<int> WriteOutUnderWay{0};

void TakeHeldFault() {}

// --- The terminal ---

bool StandardOutputIsFileOrNull() {
  struct stat output;
  return fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode);
}

std::size_t TerminalColumns() { return 0; }

bool TerminalTakesEscapes() { return false; }

bool WriteToTerminalNow(const char*, std::size_t) { return false; }

void CatchTerminalSignals(void (*)()) {}

}  // namespace platform
