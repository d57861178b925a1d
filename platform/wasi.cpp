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
#include <iterator>

#include "platform/errno_codes.h"
#include "platform/faults.h"
#include "platform/hand_over.h"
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

// The rows of WritingOf, by StreamKind. Only a terminal shows how the bytes
// were split; every other stream takes them in large writes, each one call
// out of the instance into the runtime, which hands all of it over or
// fails: a file and the null device in the Linux build's writes of 256 KiB,
// a pipe in 64 KiB. No control-C reaches the program, so no reader needs
// smaller pieces once it holds the writes up.
constexpr StreamWriting Rows[] = {
    {.statementEnd = true, .gatherBytes = 0, .heldUpGatherBytes = 0, .mayWait = true},
    {.statementEnd = false, .gatherBytes = 256 * 1024, .heldUpGatherBytes = 256 * 1024, .mayWait = false},
    {.statementEnd = false, .gatherBytes = 256 * 1024, .heldUpGatherBytes = 256 * 1024, .mayWait = false},
    {.statementEnd = false, .gatherBytes = 64 * 1024, .heldUpGatherBytes = 64 * 1024, .mayWait = true},
    {.statementEnd = false, .gatherBytes = 64 * 1024, .heldUpGatherBytes = 64 * 1024, .mayWait = true},
};
static_assert(std::size(Rows) == static_cast<std::size_t>(StreamKind::PagedPipe) + 1);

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

const StreamWriting& WritingOf(StreamKind kind) { return Rows[static_cast<std::size_t>(kind)]; }

bool BindStandardOutput(StreamHandle& handle) {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0) return false;
  handle.value = STDOUT_FILENO;
  // WASI names no device: a character device other than a terminal is
  // taken for the null device, which writes the same way as a file.
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    handle.kind = StreamKind::File;
  } else if (S_ISCHR(status.st_mode)) {
    handle.kind = isatty(STDOUT_FILENO) == 1 ? StreamKind::Terminal : StreamKind::Null;
  } else {
    handle.kind = StreamKind::Pipe;
  }
  NoteBoundStandardOutput(handle.kind);
  return true;
}

void BoundWaitsForRoom() {
  if (waitsEnd == 0) waitsEnd = Now() + std::int64_t{InterruptGraceMilliseconds} * 1000000;
}

namespace {

// How the WASI body hands bytes over (HandOver's way): no wait can be
// asked for, so a stream without room is tried again after a pause, until
// the bound of the waits for room has passed.
struct WasiWay {
  int descriptor;

  static std::int32_t Before(std::size_t&) { return 0; }
  ssize_t Write(const char* bytes, std::size_t piece) const { return write(descriptor, bytes, piece); }
  static std::int32_t Again() {
    if (waitsEnd != 0 && Now() >= waitsEnd) return error::OperationAborted;
    const timespec pause{0, RetryNanoseconds};
    nanosleep(&pause, nullptr);
    return 0;
  }
  std::int32_t Failed(int number) const {
    // The runtime keeps the standard descriptors open (Node opens
    // /dev/null in place of a closed one) and grants writes on them
    // whatever the host's mode, which the instance cannot see: the host
    // refused a descriptor open for reading only, as Windows denies
    // access to a handle without the right to write.
    return number == EBADF ? error::AccessDenied : WindowsErrorCode(number, descriptor);
  }
};

}  // namespace

std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count, bool* heldUp) {
  WasiWay way{static_cast<int>(handle.value)};
  return HandOver(bytes, count, heldUp, way);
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

bool StartWorker(const WorkerBody&) { return false; }

// No worker starts: no other thread could change a word or sleep on one.
void SleepWhile(const std::atomic<std::uint32_t>&, std::uint32_t) {}

void WakeSleepers(std::atomic<std::uint32_t>&, int) {}

// --- The terminal ---

std::size_t TerminalColumns() { return 0; }

bool TerminalTakesEscapes() { return false; }

bool WriteToTerminalNow(const char*, std::size_t) { return false; }

void CatchTerminalSignals(void (*)()) {}

}  // namespace platform
