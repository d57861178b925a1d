#include "platform/process.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "platform/workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_fault_test.h"
#include "platform/posix_internal.h"
#include "runtime/arguments.h"
#include "tests/full_pipe.h"
#include "tests/writes_so_far.h"

namespace {

TEST(PosixArguments, ArgumentZeroIsTheProgramsOwnPath) {
  const std::string path = ArgumentText(0);
  ASSERT_GE(path.size(), 11u);
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.size() - 11), "/unit_tests");
}

// Standard output is `descriptor` (closed when -1) for the life of the object.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(int descriptor) : saved_(dup(STDOUT_FILENO)) {
    if (descriptor < 0) {
      close(STDOUT_FILENO);
    } else {
      dup2(descriptor, STDOUT_FILENO);
    }
  }
  ~StandardOutputOn() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// Whether a write that never waits takes a byte on `descriptor`: asked of
// a scratch stream with a real byte, apart from the binding's own question.
bool TakesAByteWithoutWaiting(int descriptor) {
  iovec byte{const_cast<char*>("x"), 1};
  return pwritev2(descriptor, &byte, 1, -1, RWF_NOWAIT) == 1;
}

// Each kind of stream, as the binding tells it on real descriptors, is
// written as its row says: a terminal a statement at a time; a file and
// /dev/null, which never wait, in 256 KiB writes, /dev/null taking a text of
// 16 KiB or more from where it lies; a pipe, a socket or another device,
// which may, in 128 KiB writes where a write that never waits takes what
// fits (a page at a time once the reader holds them up), else a page at a
// time. A descriptor that no write can reach is told
// refused, with the code its write would fail with: one open for reading
// only, whatever its kind, and one without any write (epoll).
TEST(PosixStandardOutput, BindingTellsTheKindAndItsRowOnRealDescriptors) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int scratchPipe[2];
  ASSERT_EQ(pipe(scratchPipe), 0);
  const bool pipeTakesWhatFits = TakesAByteWithoutWaiting(scratchPipe[1]);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int scratchSockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, scratchSockets), 0);
  const bool socketTakesWhatFits = TakesAByteWithoutWaiting(scratchSockets[1]);
  int datagrams[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagrams), 0);
  int scratchDatagrams[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, scratchDatagrams), 0);
  const bool datagramTakesWhatFits = TakesAByteWithoutWaiting(scratchDatagrams[1]);
  char fileName[] = "/tmp/subseqgen-bind-XXXXXX";
  const int file = mkstemp(fileName);
  ASSERT_GE(file, 0);
  const int readOnlyFile = open(fileName, O_RDONLY);
  ASSERT_GE(readOnlyFile, 0);
  unlink(fileName);
  const int epoll = epoll_create1(0);
  ASSERT_GE(epoll, 0);
  const int null = open("/dev/null", O_WRONLY);
  const int readOnlyNull = open("/dev/null", O_RDONLY);
  // A character device that is neither a terminal nor the null device.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const bool fullTakesWhatFits = TakesAByteWithoutWaiting(full);
  int terminal = -1;
  int terminalSide = -1;
  ASSERT_EQ(openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);
  using platform::StreamKind;
  const auto pipeKind = [](bool takesWhatFits) { return takesWhatFits ? StreamKind::Pipe : StreamKind::PagedPipe; };
  using platform::error::AccessDenied;
  struct Case {
    const char* what;
    int descriptor;
    bool bound;
    StreamKind kind;
    std::int32_t refusal;
  };
  const Case cases[] = {
      {"a pipe", pipeEnds[1], true, pipeKind(pipeTakesWhatFits), 0},
      {"a socket", sockets[1], true, pipeKind(socketTakesWhatFits), 0},
      {"a datagram socket", datagrams[1], true, pipeKind(datagramTakesWhatFits), 0},
      {"a regular file", file, true, StreamKind::File, 0},
      {"/dev/null", null, true, StreamKind::Null, 0},
      {"/dev/full", full, true, pipeKind(fullTakesWhatFits), 0},
      {"a pseudo-terminal", terminalSide, true, StreamKind::Terminal, 0},
      {"a closed descriptor", -1, false, StreamKind::PagedPipe, 0},
      {"the read end of a pipe", pipeEnds[0], true, StreamKind::PagedPipe, AccessDenied},
      {"a file open for reading only", readOnlyFile, true, StreamKind::File, AccessDenied},
      {"/dev/null open for reading only", readOnlyNull, true, StreamKind::Null, AccessDenied},
      {"an epoll descriptor", epoll, true, StreamKind::PagedPipe, platform::error::InvalidParameter},
  };
  struct Row {
    StreamKind kind;
    bool statementEnd;
    std::size_t gatherBytes;
    std::size_t heldUpGatherBytes;
    bool mayWait;
    std::size_t inPlaceFrom;
  };
  const Row rows[] = {
      {StreamKind::Terminal, true, 0, 0, true, 0},
      {StreamKind::File, false, 262144, 262144, false, 0},
      {StreamKind::Null, false, 262144, 262144, false, 16384},
      {StreamKind::Pipe, false, 131072, 4096, true, 0},
      {StreamKind::PagedPipe, false, 4096, 4096, true, 0},
  };
  for (const Row& row : rows) {
    const platform::StreamWriting& writing = platform::WritingOf(row.kind);
    const int kind = static_cast<int>(row.kind);
    EXPECT_EQ(writing.statementEnd, row.statementEnd) << "kind " << kind;
    EXPECT_EQ(writing.gatherBytes, row.gatherBytes) << "kind " << kind;
    EXPECT_EQ(writing.heldUpGatherBytes, row.heldUpGatherBytes) << "kind " << kind;
    EXPECT_EQ(writing.mayWait, row.mayWait) << "kind " << kind;
    EXPECT_EQ(writing.inPlaceFrom, row.inPlaceFrom) << "kind " << kind;
  }
  for (const Case& c : cases) {
    platform::StreamHandle handle;
    bool bound = false;
    {
      const StandardOutputOn standard(c.descriptor);
      bound = platform::BindStandardOutput(handle);
    }
    EXPECT_EQ(bound, c.bound) << c.what;
    if (!bound) continue;
    EXPECT_EQ(handle.value, STDOUT_FILENO) << c.what;
    EXPECT_EQ(handle.kind, c.kind) << c.what;
    EXPECT_EQ(handle.refusal, c.refusal) << c.what;
    // The progress line reads the same kind, as bound.
    EXPECT_EQ(platform::StandardOutputIsFileOrNull(), c.kind == StreamKind::File || c.kind == StreamKind::Null)
        << c.what;
  }
  // Nothing was written by the binding's question.
  int held = -1;
  EXPECT_EQ(ioctl(pipeEnds[0], FIONREAD, &held), 0);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(ioctl(sockets[0], FIONREAD, &held), 0);
  EXPECT_EQ(held, 0);
  // Not even an empty datagram, which a receive takes as one of 0 bytes.
  char datagram[8];
  EXPECT_EQ(recv(datagrams[0], datagram, sizeof datagram, MSG_DONTWAIT), -1);
  for (const int* pair : {pipeEnds, scratchPipe, sockets, scratchSockets, datagrams, scratchDatagrams}) {
    close(pair[0]);
    close(pair[1]);
  }
  for (const int descriptor : {file, readOnlyFile, epoll, null, readOnlyNull, full, terminal, terminalSide}) {
    close(descriptor);
  }
}

// The processors a run may use are exactly those of the affinity mask,
// fewer only where the control group's quota allows fewer (the quota of the
// tree as it stands, read by QuotaProcessors, whose reading of cpu.max is
// held below against a tree of the test's own): one processor allowed gives
// one, so `taskset -c 0` keeps a run on its own thread, and two give two.
TEST(PosixProcessors, UsableProcessorsAreTheAffinityMasksWithinTheQuota) {
  std::ifstream cgroupFile("/proc/self/cgroup");
  const std::string cgroups((std::istreambuf_iterator<char>(cgroupFile)), std::istreambuf_iterator<char>());
  const unsigned quota = platform::QuotaProcessors("/sys/fs/cgroup", cgroups);
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) allowed.push_back(cpu);
  }
  std::vector<std::size_t> counts = {allowed.size()};
  for (std::size_t count = 1; count < allowed.size() && count <= 3; ++count) counts.push_back(count);
  for (const std::size_t count : counts) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    cpu_set_t seen;
    ASSERT_EQ(sched_getaffinity(0, sizeof seen, &seen), 0);
    const auto inMask = static_cast<unsigned>(CPU_COUNT(&seen));
    EXPECT_EQ(inMask, count);
    const unsigned expected = quota != 0 && quota < inMask ? quota : inMask;
    EXPECT_EQ(platform::UsableProcessors(), expected) << count << " allowed, a quota of " << quota;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

// The CPU quota, read from a plain directory laid out as a version 2
// control group tree: the process's group and each of its parents may set
// one, the least counts, and a part of a period is a processor more.
TEST(PosixProcessors, QuotaIsTheLeastOfTheGroupsAndItsParentsRoundedUp) {
  char root[] = "/tmp/subseqgen-cgroup-XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> limits;  // a group below the root, its cpu.max
    const char* cgroups;                                      // what /proc/self/cgroup reads
    unsigned processors;
  };
  const std::string beyond = std::to_string((std::uint64_t{1} << 32) * 100000 + 1);
  const Case cases[] = {
      {"a quota of whole periods", {{"/a/b", "200000 100000"}, {"/a", "max 100000"}}, "0::/a/b\n", 2},
      {"a part of a period", {{"/a/b", "150001 100000"}}, "0::/a/b\n", 2},
      {"less than a period", {{"/a/b", "5000 100000"}}, "0::/a/b\n", 1},
      {"the parent's, the group's own is max", {{"/a/b", "max 100000"}, {"/a", "300000 100000"}}, "0::/a/b\n", 3},
      {"the parent's, smaller", {{"/a/b", "800000 100000"}, {"/a", "250000 100000"}}, "0::/a/b\n", 3},
      {"the group's, smaller", {{"/a/b", "100000 50000"}, {"/a", "900000 100000"}}, "0::/a/b\n", 2},
      {"the grandparent's", {{"/a/b/c", "max 100000"}, {"/a", "100000 100000"}}, "0::/a/b/c\n", 1},
      {"max everywhere", {{"/a/b", "max 100000"}, {"/a", "max 100000"}}, "0::/a/b\n", 0},
      {"no cpu.max at all", {}, "0::/a/b\n", 0},
      {"the root group", {{"", "400000 100000"}}, "0::/\n", 4},
      {"after lines of version 1", {{"/a", "200000 100000"}}, "12:cpu,cpuacct:/x\n1:name=systemd:/y\n0::/a\n", 2},
      {"version 1 alone", {{"/a", "200000 100000"}}, "12:cpu,cpuacct:/a\n", 0},
      {"2^32 periods and more, no wrap", {{"/a", beyond + " 100000"}}, "0::/a\n", UINT_MAX},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(std::string(root) + "/a/b/c");
    for (const auto& [group, limit] : c.limits) {
      std::ofstream(std::string(root) + group + "/cpu.max") << limit << "\n";
    }
    EXPECT_EQ(platform::QuotaProcessors(root, c.cgroups), c.processors) << c.what;
  }
  std::filesystem::remove_all(root);
}

// The locale's separator follows LC_ALL, then LC_NUMERIC, then LANG, the
// first that is set and not empty; the C locale by any name gives a point.
TEST(PosixLocale, DecimalMarkFollowsTheVariablesInTheirOrder) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  std::setlocale(LC_NUMERIC, "C");
  struct Case {
    const char* all;
    const char* numeric;
    const char* lang;
    char mark;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, '.'},       {nullptr, nullptr, "de_DE.UTF-8", ','},
      {nullptr, nullptr, "C.UTF-8", '.'},     {nullptr, "de_DE.UTF-8", "C", ','},
      {"", "de_DE.UTF-8", "C", ','},          {"C", "de_DE.UTF-8", "de_DE.UTF-8", '.'},
      {"POSIX", nullptr, "de_DE.UTF-8", '.'}, {"de_DE.UTF-8", "C", "C", ','},
      {nullptr, "", "de_DE.UTF-8", ','},      {nullptr, nullptr, "xx_NOWHERE", '.'},
  };
  const char* const variables[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(variables[i])) saved[i] = value;
  }
  const auto set = [](const char* variable, const char* value) {
    if (value != nullptr) {
      setenv(variable, value, 1);
    } else {
      unsetenv(variable);
    }
  };
  for (const Case& c : cases) {
    set("LC_ALL", c.all);
    set("LC_NUMERIC", c.numeric);
    set("LANG", c.lang);
    EXPECT_EQ(platform::LocaleDecimalMark(), c.mark)
        << "LC_ALL=" << (c.all ? c.all : "(unset)") << " LC_NUMERIC=" << (c.numeric ? c.numeric : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
    // Nothing else in the process sees the user's numbers.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  }
  for (int i = 0; i < 3; ++i) set(variables[i], saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace

void FaultPageWithoutFile() {
  const int file = memfd_create("empty", 0);
  const auto* page = static_cast<const volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0));
  static_cast<void>(page[0]);
}

namespace {

int recordTo = -1;

[[noreturn]] void SendRecord(const platform::FaultRecord& fault) {
  if (write(recordTo, &fault, sizeof fault) != sizeof fault) _exit(3);
  _exit(0);
}

}  // namespace

platform::FaultRecord RecordOf(void (*cause)()) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    recordTo = ends[1];
    platform::InstallFaultHandler(SendRecord);
    cause();
    _exit(2);
  }
  close(ends[1]);
  platform::FaultRecord fault;
  if (read(ends[0], &fault, sizeof fault) != sizeof fault) fault = {};
  close(ends[0]);
  waitpid(child, nullptr, 0);
  return fault;
}

void ExpectFaultRecords(std::span<const ProcessorFault> faults, void (*jump)()) {
  constexpr std::uint32_t Violation = platform::status::AccessViolation;
  for (const ProcessorFault& c : faults) {
    const platform::FaultRecord fault = RecordOf(c.cause);
    EXPECT_EQ(fault.Code, c.code) << c.what << ": got " << std::hex << fault.Code;
    EXPECT_EQ(fault.Address, c.at) << c.what;
    if (c.code != Violation) continue;
    EXPECT_EQ(fault.AccessKind, c.accessKind) << c.what;
    EXPECT_EQ(fault.InaccessibleAddress, reinterpret_cast<const void*>(c.touched)) << c.what;
  }
  const platform::FaultRecord jumped = RecordOf(jump);
  EXPECT_EQ(jumped.Code, Violation);
  EXPECT_EQ(jumped.AccessKind, 0u);
  EXPECT_EQ(jumped.InaccessibleAddress, nullptr);
  EXPECT_EQ(RecordOf(FaultPageWithoutFile).Code, 0xC0000006);
}

// The kinds of pipe this system can write: a page after each wait always,
// and where a write that never waits works, one that takes what fits.
std::vector<platform::StreamKind> PipeKinds() {
  std::vector<platform::StreamKind> kinds = {platform::StreamKind::PagedPipe};
  int scratch[2];
  if (pipe(scratch) != 0) return kinds;
  if (TakesAByteWithoutWaiting(scratch[1])) kinds.push_back(platform::StreamKind::Pipe);
  close(scratch[0]);
  close(scratch[1]);
  return kinds;
}

// The calls a write of `bytes` into an empty pipe of `room` bytes makes
// before it must wait: one that takes what fits fills the room at once, a
// plain one a page at a time.
long CallsToFill(platform::StreamKind kind, std::size_t bytes, std::size_t room) {
  const std::size_t filled = bytes < room ? bytes : room;
  return kind == platform::StreamKind::Pipe ? 1 : static_cast<long>((filled + 4095) / 4096);
}

// Takes the signals of the process on a thread of its own, for ever: the
// thread that started it blocks them.
void* TakeSignals(void*) {
  for (;;) pause();
}

// A write of any count hands over every byte in order; on a pipe that
// nobody reads, a control-C ends its wait for room, however large the
// write, also taken on another thread (its handler's own calls are not the
// write's), and what the pipe got is where the bytes begin: the pipe's
// whole room, taken in as few calls as the kind of pipe allows, and no
// write that waits past it.
TEST(PosixWriteStream, LargeWritesArriveWholeAndAControlCEndsTheirWait) {
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  struct Answer {
    std::int32_t code = -1;
    bool heldUp = false;
    long calls = -1;
  };
  for (const platform::StreamKind kind : PipeKinds()) {
    for (const bool read : {true, false}) {
      const std::string what =
          std::string(read ? "read" : "unread") + ", kind " + std::to_string(static_cast<int>(kind));
      int data[2];
      int answer[2];
      ASSERT_EQ(pipe(data), 0);
      ASSERT_EQ(pipe(answer), 0);
      const auto capacity = static_cast<std::size_t>(fcntl(data[0], F_GETPIPE_SZ));
      const pid_t child = fork();
      if (child == 0) {
        close(data[0]);
        platform::InstallFaultHandler(SendRecord);
        pthread_t taker;
        if (pthread_create(&taker, nullptr, TakeSignals, nullptr) != 0) _exit(4);
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
        Answer told;
        const long before = ReadWritesSoFar().calls;
        told.code =
            platform::WriteStream(platform::StreamHandle{data[1], kind}, bytes.data(), bytes.size(), &told.heldUp);
        told.calls = before < 0 ? -1 : ReadWritesSoFar().calls - before;
        _exit(write(answer[1], &told, sizeof told) == sizeof told ? 0 : 3);
      }
      close(data[1]);
      close(answer[1]);
      std::string received;
      if (read) {
        char chunk[65536];
        for (ssize_t n; (n = ::read(data[0], chunk, sizeof chunk)) > 0;)
          received.append(chunk, static_cast<std::size_t>(n));
      } else {
        // Once the pipe has no free page, the writer waits: the control-C comes then.
        for (int held = 0; ioctl(data[0], FIONREAD, &held) == 0 && static_cast<std::size_t>(held) <= capacity - 4096;)
          usleep(1000);
        kill(child, SIGINT);
      }
      // A writer that the control-C did not end is killed, and the test fails.
      pollfd ended{answer[0], POLLIN, 0};
      if (poll(&ended, 1, 30000) == 0) kill(child, SIGKILL);
      Answer told;
      const bool answered = ::read(answer[0], &told, sizeof told) == sizeof told;
      waitpid(child, nullptr, 0);
      if (!read) {
        char chunk[65536];
        for (ssize_t n; (n = ::read(data[0], chunk, sizeof chunk)) > 0;)
          received.append(chunk, static_cast<std::size_t>(n));
      }
      close(data[0]);
      close(answer[0]);
      ASSERT_TRUE(answered) << what;
      EXPECT_EQ(told.code, read ? 0 : platform::error::OperationAborted) << what;
      EXPECT_TRUE(bytes.compare(0, received.size(), received) == 0) << what << ": no prefix";
      if (read) {
        EXPECT_EQ(received.size(), bytes.size()) << what;
      } else {
        // The pipe's whole room, and after the control-C no more calls.
        EXPECT_EQ(received.size(), capacity) << what;
        EXPECT_TRUE(told.heldUp) << what;
        if (told.calls >= 0) {
          EXPECT_EQ(told.calls, CallsToFill(kind, bytes.size(), capacity)) << what;
        }
      }
    }
  }
}

// Into a pipe with room for all of it, a write takes as few calls as the
// kind of pipe allows: one, not held up, where a write takes what fits.
TEST(PosixWriteStream, APipeWithRoomTakesTheWriteInTheFewestCalls) {
  if (ReadWritesSoFar().calls < 0) GTEST_SKIP() << "the kernel counts no write calls here";
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('A' + i % 19);
  for (const platform::StreamKind kind : PipeKinds()) {
    const int number = static_cast<int>(kind);
    int data[2];
    ASSERT_EQ(pipe(data), 0);
    if (fcntl(data[1], F_SETPIPE_SZ, static_cast<int>(bytes.size())) < static_cast<int>(bytes.size())) {
      GTEST_SKIP() << "no pipe of " << bytes.size() << " bytes";
    }
    bool heldUp = true;
    const long before = ReadWritesSoFar().calls;
    const std::int32_t code =
        platform::WriteStream(platform::StreamHandle{data[1], kind}, bytes.data(), bytes.size(), &heldUp);
    const long calls = ReadWritesSoFar().calls - before;
    EXPECT_EQ(code, 0) << number;
    // A plain write hands a page at a time: its first call takes no more.
    EXPECT_EQ(heldUp, kind != platform::StreamKind::Pipe) << number;
    EXPECT_EQ(calls, CallsToFill(kind, bytes.size(), bytes.size())) << number;
    close(data[1]);
    std::string received;
    char chunk[65536];
    for (ssize_t n; (n = ::read(data[0], chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<std::size_t>(n));
    close(data[0]);
    EXPECT_TRUE(received == bytes) << number;
  }
}

// A pipe that is full when standard output is bound is told as any pipe:
// where a write that never waits works, one whose writes take what fits, as
// a pipe with room is, not one written a page at a time for the whole run.
TEST(PosixStandardOutput, APipeFullAtTheBindingIsToldAsAnyPipe) {
  int scratch[2];
  ASSERT_EQ(pipe(scratch), 0);
  const bool takesWhatFits = TakesAByteWithoutWaiting(scratch[1]);
  close(scratch[0]);
  close(scratch[1]);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_TRUE(FillPipe(ends[1]));
  const int capacity = fcntl(ends[0], F_GETPIPE_SZ);
  int held = 0;
  ASSERT_EQ(ioctl(ends[0], FIONREAD, &held), 0);
  ASSERT_EQ(held, capacity);
  platform::StreamHandle handle;
  bool bound = false;
  {
    const StandardOutputOn standard(ends[1]);
    bound = platform::BindStandardOutput(handle);
  }
  ASSERT_TRUE(bound);
  EXPECT_EQ(handle.kind, takesWhatFits ? platform::StreamKind::Pipe : platform::StreamKind::PagedPipe);
  platform::StreamKind told = platform::StreamKind::File;
  ASSERT_TRUE(platform::BoundStandardOutputKind(told));
  EXPECT_EQ(told, handle.kind);
  // The binding's question took no byte of the full pipe, nor waited.
  EXPECT_EQ(ioctl(ends[0], FIONREAD, &held), 0);
  EXPECT_EQ(held, capacity);
  close(ends[0]);
  close(ends[1]);
}

// A pipe of standard output is made to hold two gathered writes (256 KiB)
// where it holds fewer, so that a reader on another processor is not woken
// for every page; a larger one keeps its size, and the end of a pipe open
// for reading only, which no write reaches, is left as it is.
TEST(PosixStandardOutput, APipeIsMadeToHoldTwoGatheredWrites) {
  constexpr int Wanted = 2 * 128 * 1024;
  struct Case {
    int before;    // the pipe's size when bound
    bool readEnd;  // standard output the read end
    int after;     // its size once bound
  };
  const Case cases[] = {{4096, false, Wanted},
                        {64 * 1024, false, Wanted},
                        {Wanted, false, Wanted},
                        {1024 * 1024, false, 1024 * 1024},
                        {64 * 1024, true, 64 * 1024}};
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    if (fcntl(ends[1], F_SETPIPE_SZ, c.before) < c.before) {
      close(ends[0]);
      close(ends[1]);
      GTEST_SKIP() << "the system gives no pipe of " << c.before << " bytes";
    }
    platform::StreamHandle handle;
    {
      const StandardOutputOn standard(ends[c.readEnd ? 0 : 1]);
      ASSERT_TRUE(platform::BindStandardOutput(handle));
    }
    EXPECT_EQ(fcntl(ends[0], F_GETPIPE_SZ), c.after)
        << c.before << " bytes, the " << (c.readEnd ? "read" : "write") << " end";
    close(ends[0]);
    close(ends[1]);
  }
}
