#include "platform/process.h"
#include "platform/streams.h"
#include "platform/workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/arguments.h"
#include "platform/posix_fault_test.h"
#include "platform/posix_internal.h"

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

// The statement-end write-out is for a terminal alone; a pipe, a file and
// /dev/null, a character device no one watches, get large writes instead.
TEST(PosixStandardOutput, BindingTellsCharacterDevicesOnRealDescriptors) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  char fileName[] = "/tmp/subseqgen-bind-XXXXXX";
  const int file = mkstemp(fileName);
  ASSERT_GE(file, 0);
  unlink(fileName);
  const int null = open("/dev/null", O_WRONLY);
  int terminal = -1;
  int terminalSide = -1;
  ASSERT_EQ(openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);
  struct Case {
    const char* what;
    int descriptor;
    bool bound;
    bool statementEnd;
    std::size_t gatherBytes;
    bool mayWait;
  };
  // A stream that may wait gathers the page a write hands it at a time.
  const Case cases[] = {
      {"a pipe", pipeEnds[1], true, false, 4096, true},    {"a regular file", file, true, false, 65536, false},
      {"/dev/null", null, true, false, 65536, false},      {"a pseudo-terminal", terminalSide, true, true, 0, true},
      {"a closed descriptor", -1, false, false, 0, false},
  };
  for (const Case& c : cases) {
    platform::StreamHandle handle;
    platform::StreamWriting writing{!c.statementEnd, 1};
    bool bound = false;
    {
      const StandardOutputOn standard(c.descriptor);
      bound = platform::BindStandardOutput(handle, writing);
    }
    EXPECT_EQ(bound, c.bound) << c.what;
    if (!bound) continue;
    EXPECT_EQ(handle.value, STDOUT_FILENO) << c.what;
    EXPECT_EQ(writing.statementEnd, c.statementEnd) << c.what;
    EXPECT_EQ(writing.gatherBytes, c.gatherBytes) << c.what;
    EXPECT_EQ(handle.mayWait, c.mayWait) << c.what;
  }
  for (const int descriptor : {pipeEnds[0], pipeEnds[1], file, null, terminal, terminalSide}) close(descriptor);
}

// The locale's separator follows LC_ALL, then LC_NUMERIC, then LANG, the
// first that is set and not empty; the C locale by any name gives a point.
// The processors a run may use follow the affinity mask: one processor
// allowed gives one, so `taskset -c 0` keeps a run on its own thread. (The
// control group's quota is read too: QuotaProcessors, below.)
TEST(PosixProcessors, UsableProcessorsFollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) allowed.push_back(cpu);
  }
  for (std::size_t count = 1; count <= allowed.size() && count <= 3; ++count) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    const unsigned usable = platform::UsableProcessors();
    // A quota may allow fewer, never more.
    EXPECT_GE(usable, 1u) << count << " allowed";
    EXPECT_LE(usable, count) << count << " allowed";
  }
  sched_setaffinity(0, sizeof before, &before);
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

// A write of any count hands over every byte in order; on a pipe that
// nobody reads, a control-C ends its wait for room, however large the
// write, and what the pipe got is where the bytes begin.
TEST(PosixWriteStream, LargeWritesArriveWholeAndAControlCEndsTheirWait) {
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  for (const bool read : {true, false}) {
    int data[2];
    int answer[2];
    ASSERT_EQ(pipe(data), 0);
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(data[0]);
      platform::InstallFaultHandler(SendRecord);
      const std::int32_t code = platform::WriteStream(platform::StreamHandle{data[1]}, bytes.data(), bytes.size());
      _exit(write(answer[1], &code, sizeof code) == sizeof code ? 0 : 3);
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
      const int capacity = fcntl(data[0], F_GETPIPE_SZ);
      for (int held = 0; ioctl(data[0], FIONREAD, &held) == 0 && held <= capacity - 4096;) usleep(1000);
      kill(child, SIGINT);
    }
    // A writer that the control-C did not end is killed, and the test fails.
    pollfd ended{answer[0], POLLIN, 0};
    if (poll(&ended, 1, 30000) == 0) kill(child, SIGKILL);
    std::int32_t code = -1;
    const bool answered = ::read(answer[0], &code, sizeof code) == sizeof code;
    waitpid(child, nullptr, 0);
    if (!read) {
      char chunk[65536];
      for (ssize_t n; (n = ::read(data[0], chunk, sizeof chunk)) > 0;)
        received.append(chunk, static_cast<std::size_t>(n));
    }
    close(data[0]);
    close(answer[0]);
    ASSERT_TRUE(answered) << (read ? "read" : "unread");
    EXPECT_EQ(code, read ? 0 : platform::error::OperationAborted);
    EXPECT_TRUE(bytes.compare(0, received.size(), received) == 0) << "no prefix";
    if (read) {
      EXPECT_EQ(received.size(), bytes.size());
    }
  }
}
