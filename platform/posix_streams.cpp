// The POSIX body of platform/streams.h.
#include "platform/streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/errno_codes.h"
#include "platform/terminal.h"

namespace platform {

void ToConsoleCodePage(char*, std::size_t) {}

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

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace platform
