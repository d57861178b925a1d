// The processor time a run spends while its reader stalls: the threads
// that wait for the reader, or for room in the ring, sleep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/launch_posix.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

// The fields of /proc/PID/stat (or of one task's) after its command name,
// which may hold spaces: the state first; empty when it cannot be read.
std::string StatAfterName(const std::string& path) {
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 > text.size() ? std::string() : text.substr(close + 2);
}

// Whether the main thread of process `pid`, the one that writes, sleeps.
bool WriterSleeps(pid_t pid) {
  const std::string stat = StatAfterName("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  return !stat.empty() && stat[0] == 'S';
}

// The processor time process `pid` has spent, all its threads, in clock
// ticks: utime and stime, the 14th and 15th fields of its stat.
long long ProcessorTicks(pid_t pid) {
  std::istringstream fields(StatAfterName("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  // The state is the third field: utime is the eleventh after it.
  for (int skipped = 0; skipped < 11 && fields >> field; ++skipped) {
  }
  long long user = -1;
  long long system = -1;
  fields >> user >> system;
  return user < 0 || system < 0 ? -1 : user + system;
}

// A long run into a pipe that nobody reads: once the pipe is full and the
// writing thread sleeps, a stall of a second costs it almost no
// processor time (a bound far above a sleeping program's and far below a
// thread's that spins).
TEST(PosixStall, ProgramWaitingOnAStalledReaderSleeps) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const std::string command = "exec " + ShellCommandOf(Program) + " 100000000 0.5";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(ends[1], 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  const int capacity = fcntl(ends[0], F_GETPIPE_SZ);
  // Blocked: the pipe full and the writer asleep, seen twice in a row
  // 50 ms apart, a minute at most.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool blocked = false;
  for (int seen = 0; seen < 2 && std::chrono::steady_clock::now() < giveUp;) {
    int queued = 0;
    const bool full = ioctl(ends[0], FIONREAD, &queued) == 0 && capacity > 0 && queued >= capacity;
    seen = full && WriterSleeps(child) ? seen + 1 : 0;
    blocked = seen == 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const long long before = ProcessorTicks(child);
  // The stall measured: a second of the reader's absence.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long long after = ProcessorTicks(child);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ends[0]);
  ASSERT_TRUE(blocked) << "the program never waited with a full pipe";
  ASSERT_TRUE(before >= 0 && after >= before) << before << " and " << after << " ticks";
  const double seconds = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
  EXPECT_LT(seconds, 0.2) << "processor time over a second's stall";
}

}  // namespace
