// The POSIX body of platform/streams.h.
#include "platform/streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iterator>

#include "platform/posix_internal.h"

namespace platform {
namespace {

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

void ToConsoleCodePage(char*, std::size_t) {}

namespace {

// What a plain write may hand over once a wait found room: POLLOUT on a pipe
// promises room for one page, and no more.
constexpr std::size_t PromisedRoom = 4096;

// The rows of WritingOf, by StreamKind.
constexpr StreamWriting Rows[] = {
    // A terminal shows each line as it is written.
    {.statementEnd = true, .gatherBytes = 0, .heldUpGatherBytes = 0, .mayWait = true},
    // Nothing else (a file, a pipe, a socket, /dev/null) can tell how the
    // bytes were split, so they go in writes of a pipe's whole buffer: one
    // system call per 64 KiB instead of one per 128 bytes, which was most of
    // a long run's time. A file, a disk or the null device takes a write at
    // once or fails it.
    {.statementEnd = false, .gatherBytes = 64 * 1024, .heldUpGatherBytes = 64 * 1024, .mayWait = false},
    {.statementEnd = false, .gatherBytes = 64 * 1024, .heldUpGatherBytes = 64 * 1024, .mayWait = false},
    // A write that never waits takes what fits of the 64 KiB at once, and
    // the rest as room comes. Once a reader holds the writes up, it gets a
    // page at a time: it takes one page after another within the grace
    // time of a control-C, not 64 KiB.
    {.statementEnd = false, .gatherBytes = 64 * 1024, .heldUpGatherBytes = PromisedRoom, .mayWait = true},
    // A plain write takes a page after each wait (WriteStream), and what is
    // gathered must still reach a reader that is reading within the grace
    // time of a control-C: a page is gathered for it.
    {.statementEnd = false, .gatherBytes = PromisedRoom, .heldUpGatherBytes = PromisedRoom, .mayWait = true},
};
static_assert(std::size(Rows) == static_cast<std::size_t>(StreamKind::PagedPipe) + 1);

// Hands as many of the `count` bytes to `descriptor` as it has room for
// now, and never waits for more: the count taken, or -1 with errno (EAGAIN
// when there is no room at all).
ssize_t WriteWhatFits(int descriptor, const char* bytes, std::size_t count) {
  iovec piece{const_cast<char*>(bytes), count};
  return pwritev2(descriptor, &piece, 1, -1, RWF_NOWAIT);
}

// Whether `descriptor` takes a write that never waits, asked without
// writing a byte: one byte from address 0, which no process maps, is
// refused for its address (or for want of room) only where the write is
// known; elsewhere the way of writing is refused (an older kernel, an
// emulator without the call).
bool TakesWhatFits(int descriptor) {
  const ssize_t answer = WriteWhatFits(descriptor, nullptr, 1);
  return answer < 0 && (errno == EFAULT || errno == EAGAIN);
}

// The kind of stream on `descriptor` into `kind`, from one fstat; false
// when it cannot be told.
bool KindOf(int descriptor, StreamKind& kind) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    kind = StreamKind::File;
  } else if (S_ISCHR(status.st_mode) && isatty(descriptor) == 1) {
    kind = StreamKind::Terminal;
  } else if (S_ISCHR(status.st_mode) && IsNullDevice(status.st_rdev)) {
    kind = StreamKind::Null;
  } else {
    kind = TakesWhatFits(descriptor) ? StreamKind::Pipe : StreamKind::PagedPipe;
  }
  return true;
}

// The kind standard output was last bound as, once it was.
StreamKind boundKind = StreamKind::PagedPipe;
bool outputBound = false;

}  // namespace

const StreamWriting& WritingOf(StreamKind kind) { return Rows[static_cast<std::size_t>(kind)]; }

bool BindStandardOutput(StreamHandle& handle) {
  if (!KindOf(STDOUT_FILENO, handle.kind)) return false;
  handle.value = STDOUT_FILENO;
  boundKind = handle.kind;
  outputBound = true;
  return true;
}

bool BoundStandardOutputKind(StreamKind& kind) {
  kind = boundKind;
  return outputBound;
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

std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count, bool* heldUp) {
  const int descriptor = static_cast<int>(handle.value);
  const bool mayWait = WritingOf(handle.kind).mayWait;
  // A write that takes what fits never waits, so it is tried before any
  // wait for room; a plain one waits first, and then hands over no more
  // than the room the wait promised.
  const bool takesWhatFits = handle.kind == StreamKind::Pipe;
  bool waitFirst = !takesWhatFits;
  // On a stream that may wait, SIGINT is let in only while the wait for room
  // lasts, and a write never waits itself: a control-C that came just
  // before the write would otherwise leave it waiting on a pipe that nobody
  // reads, with no signal left to end it. (O_NONBLOCK would do it too, but
  // the descriptor is shared with the caller and whoever else holds it.)
  sigset_t interrupt;
  sigset_t open;
  if (mayWait) {
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &open);
  }
  std::int32_t result = 0;
  // Whether the first call took every byte: else the stream held the write up.
  bool tookAllAtOnce = false;
  bool firstCall = true;
  // A write-out hands over every byte or fails: a pipe or a signal may cut a
  // write short, and a parent may have left the descriptor non-blocking.
  while (count > 0 && result == 0) {
    std::size_t piece = count;
    if (mayWait && waitFirst) {
      const int room = WaitForRoom(descriptor, open);
      if (room == 0) result = error::OperationAborted;
      if (room <= 0) continue;
      if (!takesWhatFits && piece > PromisedRoom) piece = PromisedRoom;
    }
    waitFirst = true;
    const ssize_t written = takesWhatFits ? WriteWhatFits(descriptor, bytes, piece) : write(descriptor, bytes, piece);
    if (firstCall) tookAllAtOnce = written >= 0 && static_cast<std::size_t>(written) == count;
    firstCall = false;
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      result = error::DiskFull;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      result = WindowsErrorCode(errno, descriptor);
    }
  }
  if (mayWait) sigprocmask(SIG_SETMASK, &open, nullptr);
  if (heldUp != nullptr) *heldUp = !tookAllAtOnce;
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

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace platform
