// The Linux body of platform/streams.h: a write that takes what fits
// (pwritev2 with RWF_NOWAIT), the held bytes and size of a pipe (FIONREAD,
// F_GETPIPE_SZ), the wake-up pipe (pipe2) and the wait for room (ppoll).
#include "platform/streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <iterator>

#include "platform/errno_codes.h"
#include "platform/hand_over.h"
#include "platform/posix_internal.h"

namespace platform {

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
    // bytes were split, so they go in large writes: one system call per
    // 128 bytes was most of a long run's time, and a file system pays for
    // every call (a fresh file took 256 KiB writes faster than 64 KiB ones,
    // bench/README.md). A file, a disk or the null device takes a write at
    // once or fails it. The null device reads nothing: a worker's piece
    // goes to it from where the worker laid it, uncopied.
    {.statementEnd = false, .gatherBytes = 256 * 1024, .heldUpGatherBytes = 256 * 1024, .mayWait = false},
    {.statementEnd = false,
     .gatherBytes = 256 * 1024,
     .heldUpGatherBytes = 256 * 1024,
     .mayWait = false,
     .inPlaceFrom = 16 * 1024},
    // A write that never waits takes what fits at once, and the rest as room
    // comes. Half the room binding gives a pipe (PipeRoom): the reader takes
    // one write while the next is made. Once a reader holds the writes up,
    // it gets a page at a time: it takes one page after another within the
    // grace time of a control-C, not a whole write.
    {.statementEnd = false, .gatherBytes = 128 * 1024, .heldUpGatherBytes = PromisedRoom, .mayWait = true},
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

// The Windows error code with which every write to `descriptor`, of the
// status `status`, fails, or 0 when a write may go. A descriptor open for
// reading only refuses a write, as Windows denies access to a handle
// without the right to write. Another stream that may hold a write up
// (neither a file nor the null device, nor one that just took a write
// that never waits) is asked by a write of no bytes, which the system
// answers at once (EINVAL where there is no write at all: an epoll or
// timer descriptor) and which reaches no reader. Not a socket's: a
// datagram socket would send an empty datagram. Not a device's: its driver
// answers an empty write as it likes.
std::int32_t RefusalOf(int descriptor, const struct stat& status, StreamKind kind) {
  const int mode = fcntl(descriptor, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) return error::AccessDenied;
  if (kind != StreamKind::PagedPipe || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)) return 0;
  return write(descriptor, "", 0) < 0 ? WindowsErrorCode(errno, descriptor) : 0;
}

// The kind of stream on `descriptor` into `handle`, and the refusal of its
// writes, from one fstat; false when it cannot be told.
bool KindOf(int descriptor, StreamHandle& handle) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  StreamKind& kind = handle.kind;
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    kind = StreamKind::File;
  } else if (S_ISCHR(status.st_mode) && isatty(descriptor) == 1) {
    kind = StreamKind::Terminal;
  } else if (S_ISCHR(status.st_mode) && IsNullDevice(status.st_rdev)) {
    kind = StreamKind::Null;
  } else {
    kind = TakesWhatFits(descriptor) ? StreamKind::Pipe : StreamKind::PagedPipe;
  }
  handle.refusal = RefusalOf(descriptor, status, kind);
  return true;
}

// When waits for room end, in nanoseconds of CLOCK_MONOTONIC; 0 while they
// have no end. Set once, by the first control-C or the first report, from a
// signal handler or not: a lock-free atomic may be.
std::atomic<std::int64_t> waitsEnd{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// The wake-up pipe, made when standard output is bound to a stream that may
// wait: BoundWaitsForRoom writes one byte into it, which ends a wait for
// room that began before the bound, or was about to begin, however the two
// interleave. So no signal is ever blocked around a write: a control-C is
// taken as it comes, on whichever thread.
int wakeUp[2] = {-1, -1};

std::int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// `descriptor` itself when it is above the standard streams, else a copy
// above them (the original closed): a stream left closed by the caller must
// stay closed. -1 when no copy can be made.
int AboveStandardStreams(int descriptor) {
  if (descriptor > STDERR_FILENO) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(descriptor);
  return moved;
}

// Both ends or neither: a limit of descriptors may leave room for one end
// alone, which no wait could use.
void MakeWakeUpPipe() {
  if (wakeUp[0] >= 0 || pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeUp[0] = AboveStandardStreams(wakeUp[0]);
  wakeUp[1] = AboveStandardStreams(wakeUp[1]);
  if (wakeUp[0] >= 0 && wakeUp[1] >= 0) return;
  for (int& end : wakeUp) {
    if (end >= 0) close(end);
    end = -1;
  }
}

// How long one poll of a wait for room lasts at most without a wake-up
// pipe: a control-C taken on another thread cuts no poll of this one
// short, and the wait sees the bound it set only when it looks again.
constexpr std::int64_t UnwokenPollNanoseconds = 10000000;

// How long a wait whose poll failed (a sandbox may refuse the call) sleeps
// before it tries again: it cannot tell whether there is room.
constexpr long FailedPollPauseNanoseconds = 1000000;

// What WaitForRoom found.
enum class Room {
  // The stream has room.
  Found,
  // The wait for room has run out: the bytes are given up.
  RunOut,
  // A signal, a look at the bound or the bound itself cut the wait short:
  // it is waited for again.
  CutShort,
  // The poll failed, and the wait paused a while (not past the bound):
  // whether there is room is not known. A write that never waits may try;
  // a plain one only where PageMayGo. One that finds no room waits again,
  // or past the bound gives the bytes up.
  Unknown,
};

// Whether a plain write of a page at most may go to `descriptor` when no
// poll can tell: a pipe or a FIFO holds such a write only while all its
// pages are in use, and writes fill them one after another, so that one
// holding two pages less than its capacity has a page free. Any other
// stream (a terminal, a socket) cannot tell its room without a poll, and is
// written as it was before polls were asked: a terminal takes its lines, or
// holds them as it holds any write.
bool PageMayGo(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  if (!S_ISFIFO(status.st_mode)) return true;
  int held = 0;
  if (ioctl(descriptor, FIONREAD, &held) != 0) return false;
  const long capacity = fcntl(descriptor, F_GETPIPE_SZ);
  const long page = sysconf(_SC_PAGESIZE);
  return capacity > 0 && page > 0 && held <= capacity - 2 * page;
}

// Whether the bound of the waits for room is set and has passed.
bool BoundHasPassed() {
  const std::int64_t end = waitsEnd.load();
  return end != 0 && Now() >= end;
}

// Waits until `descriptor` has room, the wait for room runs out, or it is
// cut short (Room says which).
Room WaitForRoom(int descriptor) {
  pollfd ready[2] = {{descriptor, POLLOUT, 0}, {wakeUp[0], POLLIN, 0}};
  // Without end: -1.
  std::int64_t rest = -1;
  const std::int64_t end = waitsEnd.load();
  if (end != 0) {
    // Past the end a stream with room still takes the bytes; one without is
    // given up. The wake-up byte stays in its pipe: the time alone ends
    // this wait.
    rest = end > Now() ? end - Now() : 0;
    ready[1].fd = -1;
  }
  if (wakeUp[0] < 0 && (rest < 0 || rest > UnwokenPollNanoseconds)) rest = UnwokenPollNanoseconds;
  const timespec left{static_cast<time_t>(rest / 1000000000), static_cast<long>(rest % 1000000000)};
  const int answer = ppoll(ready, 2, rest < 0 ? nullptr : &left, nullptr);
  if (answer > 0) return ready[0].revents == 0 ? Room::CutShort : Room::Found;
  if (answer < 0 && errno != EINTR) {
    const timespec pause{0, FailedPollPauseNanoseconds};
    if (!BoundHasPassed()) nanosleep(&pause, nullptr);
    return Room::Unknown;
  }
  // The clock tells whether the bound has passed, whatever ended the poll.
  return BoundHasPassed() ? Room::RunOut : Room::CutShort;
}

// How many bytes a pipe of standard output is made to hold: two of the
// gathered writes. Where the reader runs on another processor beside the
// writer, a pipe of the usual 64 KiB wakes it for every page and takes one
// write at a time, and the run went at a fraction of the pace it has on one
// processor (bench/README.md).
constexpr int PipeRoom = 2 * 128 * 1024;

// Makes the pipe or FIFO on `descriptor` hold PipeRoom bytes where it holds
// fewer: it only grows, and the bytes and their order stay as they are for
// its reader. Where the system refuses (a user's limit on pipe pages), it
// stays as it was.
void GrowPipe(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  const int capacity = fcntl(descriptor, F_GETPIPE_SZ);
  if (capacity >= 0 && capacity < PipeRoom) static_cast<void>(fcntl(descriptor, F_SETPIPE_SZ, PipeRoom));
}

}  // namespace

const StreamWriting& WritingOf(StreamKind kind) { return Rows[static_cast<std::size_t>(kind)]; }

bool BindStandardOutput(StreamHandle& handle) {
  if (!KindOf(STDOUT_FILENO, handle)) return false;
  handle.value = STDOUT_FILENO;
  if (handle.refusal == 0 && (handle.kind == StreamKind::Pipe || handle.kind == StreamKind::PagedPipe)) {
    GrowPipe(STDOUT_FILENO);
  }
  NoteBoundStandardOutput(handle.kind);
  if (WritingOf(handle.kind).mayWait) MakeWakeUpPipe();
  return true;
}

void BoundWaitsForRoom() {
  std::int64_t none = 0;
  if (!waitsEnd.compare_exchange_strong(none, Now() + std::int64_t{InterruptGraceMilliseconds} * 1000000)) return;
  // Before the binding there is no pipe, and no wait to end.
  const int saved = errno;
  const char byte = 0;
  if (wakeUp[1] >= 0) static_cast<void>(write(wakeUp[1], &byte, 1));
  errno = saved;
}

namespace {

// How the Linux body hands bytes over (HandOver's way). On a stream that
// may wait, a write hands over no more than the room a wait found, so that
// it never waits itself, where neither a control-C nor the bound could end
// it. (O_NONBLOCK would do it too, but the descriptor is shared with the
// caller and whoever else holds it.)
struct LinuxWay {
  int descriptor;
  bool mayWait;
  // A write that takes what fits never waits, so it is tried before any
  // wait for room; a plain one waits first, and then hands over no more
  // than the room the wait promised.
  bool takesWhatFits;
  bool waitFirst;
  // The last wait could not tell whether there is room: a write that finds
  // none waits again, and past the bound gives the bytes up.
  bool roomUnknown = false;

  std::int32_t Before(std::size_t& piece) {
    roomUnknown = false;
    if (!mayWait || !waitFirst) {
      waitFirst = true;
      return 0;
    }
    const Room room = WaitForRoom(descriptor);
    if (room == Room::RunOut) return error::OperationAborted;
    if (room == Room::CutShort) return LookAgain;
    roomUnknown = room == Room::Unknown;
    if (roomUnknown && !takesWhatFits && !PageMayGo(descriptor)) {
      return BoundHasPassed() ? error::OperationAborted : LookAgain;
    }
    if (!takesWhatFits && piece > PromisedRoom) piece = PromisedRoom;
    return 0;
  }
  ssize_t Write(const char* bytes, std::size_t piece) const {
    return takesWhatFits ? WriteWhatFits(descriptor, bytes, piece) : write(descriptor, bytes, piece);
  }
  std::int32_t Again() const { return roomUnknown && BoundHasPassed() ? error::OperationAborted : 0; }
  std::int32_t Failed(int number) const { return WindowsErrorCode(number, descriptor); }
};

}  // namespace

std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count, bool* heldUp) {
  const bool takesWhatFits = handle.kind == StreamKind::Pipe;
  LinuxWay way{static_cast<int>(handle.value), WritingOf(handle.kind).mayWait, takesWhatFits, !takesWhatFits};
  // A stream that refuses every write is given none: it may be one that a
  // wait for room would wait on for ever (the read end of a pipe whose
  // writer lives).
  std::int32_t result = handle.refusal != 0 && count > 0 ? handle.refusal : HandOver(bytes, count, heldUp, way);
  // A write that fails once a control-C has reached the process ends the
  // run as the control-C, whatever its error: most often the reader (the
  // next program of a pipeline) was ended by the same control-C, and a
  // shell stops its loop only when this program dies by SIGINT too.
  if (result != 0 && InterruptHasArrived(result == error::NoData)) result = error::OperationAborted;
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
