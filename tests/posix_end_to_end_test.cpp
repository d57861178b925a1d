// The cases only a Posix system gives the built program: descriptors that
// Windows has no counterpart for, and the locale taken from the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/full_pipe.h"
#include "tests/launch_posix.h"
#include "tests/reference_case.h"
#include "tests/report_patterns.h"
#include "tests/worked_cases.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

// A POSIX caller passes a list: each entry is one argument, whatever it
// holds, and argv[0] only names the program.
TEST(PosixEndToEnd, ArgumentsAreTakenExactlyAsPassed) {
  const std::string fiveHalf = WorkedCases[0].output;
  const std::string twoHalf = WorkedCases[1].output;
  // Both conversions raise from one place (held by the tests of the report).
  const std::string head =
      "Exception EConvertError in module subseqgen at " + AddressOf(Launch(Program, {"x"}).error) + ".\r\n";
  const auto notInteger = [&](const std::string& text) {
    return head + "'" + text + "' is not a valid integer value.\r\n\r\n";
  };
  const auto notReal = [&](const std::string& text) {
    return head + "'" + text + "' is not a valid floating point value.\r\n\r\n";
  };
  struct Case {
    const char* why;
    std::vector<std::string> argv;
    std::string output;  // the whole test case, or empty after a failure
    std::string error;   // the whole report, or empty after success
  };
  const Case cases[] = {
      {"a quote inside argument 1", {"subseqgen", "5\"", "0.5"}, "", notInteger("5\"")},
      {"a quote inside argument 2", {"subseqgen", "5", "0.5\""}, "", notReal("0.5\"")},
      {"quotes around an argument stay", {"subseqgen", "\"5\"", "0.5"}, "", notInteger("\"5\"")},
      {"two quotes are an argument", {"subseqgen", "\"\"", "5", "0.5"}, "", notInteger("\"\"")},
      {"an empty argument 1 keeps its place", {"subseqgen", "", "5", "0.5"}, "", notInteger("")},
      {"an empty argument 2 keeps its place", {"subseqgen", "5", "", "0.5"}, "", notReal("")},
      {"an empty argument after both changes nothing", {"subseqgen", "5", "0.5", ""}, fiveHalf, ""},
      {"a space inside an argument", {"subseqgen", "5 0.5"}, "", notInteger("5 0.5")},
      {"a tab after a digit", {"subseqgen", "5\t", "0.5"}, "", notInteger("5\t")},
      {"a tab before a digit", {"subseqgen", "\t5", "0.5"}, "", notInteger("\t5")},
      {"spaces the conversions accept", {"subseqgen", "  5", " 0.5 "}, fiveHalf, ""},
      {"an empty program name", {"", "5", "0.5"}, fiveHalf, ""},
      {"a program name with a quote and a tab", {"sub \"seq\tgen", "2", "0.5"}, twoHalf, ""},
      {"only a program name", {"subseqgen"}, "", notInteger("")},
  };
  for (const Case& c : cases) {
    PosixStart start;
    start.argv = c.argv;
    const Launched run = LaunchPosix(Program, {}, start);
    const std::string argv = ::testing::PrintToString(c.argv);
    EXPECT_EQ(run.status, c.error.empty() ? 0u : 1u) << c.why << ": " << argv;
    EXPECT_EQ(run.output, c.output) << c.why << ": " << argv;
    EXPECT_EQ(run.error, c.error) << c.why << ": " << argv;
  }
}

// A caller may pass no argv[0] at all: the arguments are still looked for
// after it, and there are none.
TEST(PosixEndToEnd, NoProgramNameAtAll) {
  if (Emulator != nullptr) GTEST_SKIP() << Emulator << " always passes the program a name";
  PosixStart start;
  start.argv = std::vector<std::string>{};
  const Launched run = LaunchPosix(Program, {}, start);
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.error, "Exception EConvertError in module subseqgen at " + AddressOf(Launch(Program, {"x"}).error) +
                           ".\r\n'' is not a valid integer value.\r\n\r\n");
}

// A writer that meets a full pipe waits for its reader, however slowly it
// reads and however long it stalls: every byte arrives, and nothing is said
// of the wait.
TEST(PosixEndToEnd, SlowReadersLoseNoByte) {
  struct Case {
    PosixOutput reader;
    std::int32_t count;
  };
  for (const Case& c : {Case{PosixOutput::SlowPipe, 20000}, Case{PosixOutput::StalledPipe, 200000}}) {
    PosixStart start;
    start.output = c.reader;
    const Launched run = LaunchPosix(Program, {std::to_string(c.count), "0.5"}, start);
    const std::string what = c.reader == PosixOutput::SlowPipe ? "non-blocking, read slowly" : "stalled";
    EXPECT_EQ(run.status, 0u) << what;
    EXPECT_EQ(run.error, "") << what;
    EXPECT_TRUE(run.output == ReferenceCase(c.count, 0.5L)) << what << ": " << run.output.size() << " bytes";
  }
}

TEST(PosixEndToEnd, FullDiskIsReportedAndEndsWithStatusOne) {
  PosixStart full;
  full.output = PosixOutput::Full;
  const Launched run = LaunchPosix(Program, {"5", "0.5"}, full);
  EXPECT_EQ(run.status, 1u);
  EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EInOutError", "I/O error 112\\."))))
      << "standard error was [" << run.error << "]";
  EXPECT_EQ(run.output, "");
  // Also when the report has nowhere to go.
  LaunchOptions noError;
  noError.errorGiven = false;
  EXPECT_EQ(LaunchPosix(Program, {"5", "0.5"}, full, noError).status, 1u);
}

// The write calls each device gets in a real run: one at the end of every
// write statement on a terminal; calls of exactly 256 KiB, the rest at the
// end, on a file and /dev/null (a run on one thread lays no text long
// enough to go to /dev/null in place); one call for a short case on a pipe.
TEST(PosixEndToEnd, EachDeviceGetsItsWriteCalls) {
  // The statements of "5 0.5": its first line, each item with its space, each line end.
  const std::vector<std::size_t> fiveStatements = {5, 7, 8, 8, 8, 8, 2, 8, 8, 8, 2};
  const std::string forty = ReferenceCase(40, 0.5L);
  // A run makes count + kept + 3 statements, and line 1 holds both counts.
  const std::size_t fortyStatements = std::stoul(forty) + std::stoul(forty.substr(forty.find(' '))) + 3;
  struct Case {
    const char* what;
    std::optional<PosixOutput> posix;
    Output output;
    bool terminal;
    // Whether it takes more than a pipe holds: a traced program's output is
    // read only after its end.
    bool takesAll;
  };
  const Case cases[] = {
      {"a terminal", std::nullopt, Output::Device, true, false},
      {"/dev/null", PosixOutput::Null, Output::Pipe, false, true},
      {"a file", std::nullopt, Output::File, false, true},
      {"a pipe", std::nullopt, Output::Pipe, false, false},
  };
  for (const Case& c : cases) {
    PosixStart traced;
    traced.traceWrites = true;
    traced.output = c.posix;
    LaunchOptions options;
    options.output = c.output;
    const PosixLaunched five = LaunchPosix(Program, {"5", "0.5"}, traced, options);
    if (!five.refused.empty()) GTEST_SKIP() << "cannot trace the program: " << five.refused;
    const PosixLaunched fortyRun = LaunchPosix(Program, {"40", "0.5"}, traced, options);
    EXPECT_EQ(five.status, 0u) << c.what;
    EXPECT_EQ(fortyRun.status, 0u) << c.what;
    const std::vector<std::size_t>& calls = fortyRun.writeCalls;
    std::size_t total = 0;
    for (const std::size_t call : calls) total += call;
    EXPECT_EQ(total, forty.size()) << c.what;
    if (c.terminal) {
      EXPECT_EQ(five.writeCalls, fiveStatements) << c.what;
      EXPECT_EQ(calls.size(), fortyStatements) << c.what;
    } else {
      EXPECT_EQ(five.writeCalls, std::vector<std::size_t>{72}) << c.what;
      EXPECT_EQ(calls, std::vector<std::size_t>{forty.size()}) << c.what;
      if (!c.takesAll) continue;
      // A case of several times 256 KiB: whole ones, then the rest.
      const std::string large = ReferenceCase(60000, 0.5L);
      ASSERT_GT(large.size(), 2u * 262144u);
      const PosixLaunched largeRun = LaunchPosix(Program, {"60000", "0.5"}, traced, options);
      EXPECT_EQ(largeRun.status, 0u) << c.what;
      std::vector<std::size_t> largeCalls(large.size() / 262144, 262144);
      largeCalls.push_back(large.size() % 262144);
      EXPECT_EQ(largeRun.writeCalls, largeCalls) << c.what;
    }
  }
}

// A write that meets the caller's file-size limit fails like any other;
// the bytes the file took stay, each once, even those of a write the limit
// cut in the middle.
TEST(PosixEndToEnd, FileSizeLimitIsAFailedWrite) {
  LaunchOptions toFile;
  toFile.output = Output::File;
  // 40 items fill three and a half buffers of 128 bytes.
  const std::string forty = ReferenceCase(40, 0.5L);
  ASSERT_GT(forty.size(), 384u);
  // 60000 items fill several writes of 256 KiB.
  const std::string large = ReferenceCase(60000, 0.5L);
  ASSERT_GT(large.size(), 600000u);
  struct Case {
    std::vector<std::string> arguments;
    rlim_t limit;
    std::string kept;  // what the file must hold
  };
  const Case cases[] = {
      {{"5", "0.5"}, 50, WorkedCases[0].output.substr(0, 50)},  // the one write-out at the end, cut
      {{"40", "0.5"}, 256, forty.substr(0, 256)},               // the third write-out refused whole
      {{"40", "0.5"}, 300, forty.substr(0, 300)},               // the third write-out cut after 44 bytes
      {{"60000", "0.5"}, 262144, large.substr(0, 262144)},      // the second large write refused whole
      {{"60000", "0.5"}, 300000, large.substr(0, 300000)},      // the second large write cut in its middle
  };
  for (const Case& c : cases) {
    PosixStart start;
    start.fileSizeLimit = c.limit;
    const Launched run = LaunchPosix(Program, c.arguments, start, toFile);
    const std::string what = ::testing::PrintToString(c.arguments) + " limited to " + std::to_string(c.limit);
    EXPECT_EQ(run.status, 1u) << what;
    EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EInOutError", "I/O error 223\\."))))
        << what << ": standard error was [" << run.error << "]";
    EXPECT_TRUE(run.output == c.kept) << what << ": the file holds " << run.output.size() << " bytes";
  }
}

// A fault in a worker thread is reported as the main thread's are, once,
// with its own class and message, after every byte of the case before it:
// the output is an exact prefix of the case. A worker's fault in the piece
// it held comes where that piece begins, also when the writer already
// sleeps until that piece is filled; a fault in a worker that held none,
// recorded while the writer came to its fourth piece, at most a ring's
// worth of pieces and one more after the third.
TEST(PosixEndToEnd, FaultInAWorkerIsOneReportAfterAPrefixOfTheCase) {
  if (FaultsRefusal != nullptr) GTEST_SKIP() << FaultsRefusal;
  const FaultCase read = FaultCases(ReportedFileName("fault_program"), AbsoluteAddressPattern)[0];
  ASSERT_STREQ(read.fault, "read");
  // The fault program's case: 1000000 items, every one kept, so that each
  // piece is 8192 elements but the last of each sequence; a ring of eight.
  constexpr std::size_t Items = 1000000;
  constexpr std::size_t PieceItems = 8192;
  constexpr std::size_t RingPieces = 8;
  const std::string whole = ReferenceCase(static_cast<std::int32_t>(Items), 1.0L);
  // A run that never ends by itself (a writer that sleeps for ever) gets an
  // interrupt long after any run's end.
  LaunchOptions bounded;
  bounded.interruptAfter = 20000;
  for (const char* fault : {"worker", "worker-awaited", "idle-worker"}) {
    for (int round = 0; round < 10; ++round) {
      const Launched run = Launch(FAULT_PROGRAM, {fault}, bounded);
      EXPECT_FALSE(run.interrupted) << fault << ": the run hung until its interrupt";
      EXPECT_EQ(run.status, 1u) << fault;
      EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern(Quoted(ReportedFileName("fault_program")),
                                                                       read.className, read.message))))
          << fault << ": standard error was [" << run.error << "]";
      EXPECT_TRUE(run.output.size() < whole.size() && whole.compare(0, run.output.size(), run.output) == 0)
          << fault << ": " << run.output.size() << " bytes, not a prefix of the case";
      const auto spaces = static_cast<std::size_t>(std::count(run.output.begin(), run.output.end(), ' '));
      const std::size_t elements = spaces > 0 ? spaces - 1 : 0;
      if (std::string_view(fault) == "idle-worker") {
        EXPECT_LE(elements, (3 + RingPieces + 1) * PieceItems) << fault << ": " << elements << " elements";
        continue;
      }
      EXPECT_EQ((elements < Items ? elements : elements - Items) % PieceItems, 0u)
          << fault << ": " << elements << " elements, not whole pieces";
    }
  }
}

// Where the system starts no thread, a long run takes its own thread's way,
// silently, with the same bytes.
TEST(PosixEndToEnd, NoWorkerThatCannotStart) {
  if (ThreadsRefusal != nullptr) GTEST_SKIP() << ThreadsRefusal;
  PosixStart refused;
  refused.threadsRefused = true;
  const PosixLaunched run = LaunchPosix(Program, {"1000000", "0.5"}, refused);
  if (!run.refused.empty()) GTEST_SKIP() << "cannot refuse threads: " << run.refused;
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.output == ReferenceCase(1000000, 0.5L)) << run.output.size() << " bytes";
}

// Whether the launched program runs natively and as built, so that a run
// without workers has its main thread alone: not under an Emulator, whose
// threads are its own too, nor with the sanitizers' runtime.
#ifdef SUBSEQGEN_SANITIZED
constexpr bool ThreadsAreTheProgramsAlone = false;
#else
const bool ThreadsAreTheProgramsAlone = Emulator == nullptr;
#endif

// A run of `count` items at chance 0.5 into a file, its threads counted at
// its end; on one processor of the test's set or on all of them. Refused
// where the system holds no exit (qemu takes no seccomp filter).
PosixLaunched RunCountingThreads(std::int32_t count, bool oneProcessor) {
  PosixStart start;
  start.countThreadsAtExit = true;
  LaunchOptions options;
  options.output = Output::File;
  options.oneProcessor = oneProcessor;
  PosixLaunched run = LaunchPosix(Program, {std::to_string(count), "0.5"}, start, options);
  if (!run.refused.empty()) return run;
  EXPECT_EQ(run.status, 0u) << count;
  EXPECT_EQ(run.error, "") << count;
  // The one-thread run: its main thread alone, or what the build adds.
  if (oneProcessor && ThreadsAreTheProgramsAlone) {
    EXPECT_EQ(run.threadsAtExit, 1u) << count;
  }
  EXPECT_GE(run.threadsAtExit, 1u) << count << ": its exit was not seen";
  return run;
}

// A long run, far above the count from which workers pay, starts workers
// where two processors or more are usable: at its end it has more threads
// than the same run on one processor, whose bytes it writes.
TEST(PosixEndToEnd, LongRunStartsWorkers) {
  if (WorkersRefusal != nullptr) GTEST_SKIP() << WorkersRefusal;
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor allowed: no worker may start";
  constexpr std::int32_t Count = 4000000;
  const PosixLaunched alone = RunCountingThreads(Count, true);
  if (!alone.refused.empty()) GTEST_SKIP() << "cannot hold the program's exit: " << alone.refused;
  const PosixLaunched run = RunCountingThreads(Count, false);
  EXPECT_GT(run.threadsAtExit, alone.threadsAtExit) << "no worker started";
  EXPECT_TRUE(run.output == alone.output) << run.output.size() << " bytes against " << alone.output.size();
}

// A short run, far below that count, starts no worker however many
// processors it may use: at its end it has the threads of the same run on
// one processor.
TEST(PosixEndToEnd, ShortRunStartsNoWorker) {
  if (WorkersRefusal != nullptr) GTEST_SKIP() << WorkersRefusal;
  for (const std::int32_t count : {262144, 100000, 1}) {
    const PosixLaunched alone = RunCountingThreads(count, true);
    if (!alone.refused.empty()) GTEST_SKIP() << "cannot hold the program's exit: " << alone.refused;
    const PosixLaunched run = RunCountingThreads(count, false);
    EXPECT_EQ(run.threadsAtExit, alone.threadsAtExit) << count << ": a worker started";
  }
}

// In a sandbox without /proc the report reads as in any other run: the
// program's file name and the offset into its image, in the report's first
// line and in an access violation's message.
TEST(PosixEndToEnd, ReportWithoutProcIsTheSameAsWithIt) {
  if (WithoutProcRefusal != nullptr) GTEST_SKIP() << WithoutProcRefusal;
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {Program, {"x"}},
      {Program, {"5", "0,5"}},
      {FAULT_PROGRAM, {"read"}},
  };
  PosixStart sandbox;
  sandbox.withoutProc = true;
  for (const Case& c : cases) {
    const PosixLaunched hidden = LaunchPosix(c.program, c.arguments, sandbox);
    if (!hidden.refused.empty()) GTEST_SKIP() << "cannot hide /proc: " << hidden.refused;
    const Launched normal = Launch(c.program, c.arguments);
    const std::string what = c.program + " " + ::testing::PrintToString(c.arguments);
    EXPECT_EQ(hidden.status, 1u) << what;
    EXPECT_NE(normal.error, "") << what;
    // An access violation's message holds the absolute address too, which
    // differs from run to run in a program loaded anywhere.
    const std::regex absolute("at address [0-9A-F]+ ");
    EXPECT_EQ(std::regex_replace(hidden.error, absolute, "at address A "),
              std::regex_replace(normal.error, absolute, "at address A "))
        << what;
    EXPECT_EQ(hidden.output, normal.output) << what;
  }
}

// A full disk on a real filesystem (not only /dev/full, a character device):
// a tmpfs of two pages, mounted for the test in a mount namespace of its own.
// The file keeps the bytes written before it filled.
TEST(PosixEndToEnd, FullFilesystemIsReportedWithItsBytesIntact) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "cannot have mounts of the test's own: " << std::strerror(errno);
  }
  char directory[] = "/tmp/subseqgen-full-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  if (mount("none", directory, "tmpfs", 0, "size=8k") != 0) {
    const int refused = errno;
    rmdir(directory);
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(refused);
  }
  PosixStart start;
  start.outputFile = std::string(directory) + "/case";
  const Launched run = LaunchPosix(Program, {"2000", "0.5"}, start);
  umount(directory);
  rmdir(directory);
  EXPECT_EQ(run.status, 1u);
  EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EInOutError", "I/O error 112\\."))))
      << "standard error was [" << run.error << "]";
  EXPECT_TRUE(run.output == ReferenceCase(2000, 0.5L, 8192).substr(0, 8192))
      << "the file holds " << run.output.size() << " bytes";
}

TEST(PosixEndToEnd, DecimalCommaUnderAGermanLocale) {
  PosixStart german;
  german.environment = {"LANG=de_DE.UTF-8"};
  const Launched comma = LaunchPosix(Program, {"2", "0,5"}, german);
  if (comma.status != 0 && comma.error.find("'0,5'") != std::string::npos) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  EXPECT_EQ(comma.status, 0u);
  EXPECT_EQ(comma.output, "1 2\r\n591124 \r\n714791 591124 \r\n");
  const Launched point = LaunchPosix(Program, {"2", "0.5"}, german);
  EXPECT_EQ(point.status, 1u);
  EXPECT_NE(point.error.find("'0.5' is not a valid floating point value."), std::string::npos) << point.error;
  // Under the C locale the comma is no mark.
  EXPECT_EQ(Launch(Program, {"2", "0,5"}).status, 1u);
}

// The decimal mark is that of the first of LC_ALL, LC_NUMERIC and LANG that
// is set and not empty, as the C library takes them; the C locale, by any of
// its names, has a point.
TEST(PosixEndToEnd, DecimalMarkComesFromTheFirstLocaleVariableSet) {
  struct Case {
    std::vector<std::string> environment;
    char mark;
  };
  const Case cases[] = {
      {{"LC_ALL=de_DE.UTF-8", "LC_NUMERIC=C", "LANG=C"}, ','},
      {{"LC_ALL=C", "LC_NUMERIC=de_DE.UTF-8", "LANG=de_DE.UTF-8"}, '.'},
      {{"LC_ALL=", "LC_NUMERIC=de_DE.UTF-8", "LANG=C"}, ','},
      {{"LC_NUMERIC=C.UTF-8", "LANG=de_DE.UTF-8"}, '.'},
      {{"LC_NUMERIC=", "LANG=de_DE.UTF-8"}, ','},
      {{"LC_NUMERIC=de_DE.UTF-8", "LANG=POSIX"}, ','},
      {{"LANG=POSIX"}, '.'},
      {{}, '.'},
  };
  PosixStart german;
  german.environment = {"LANG=de_DE.UTF-8"};
  if (LaunchPosix(Program, {"2", "0,5"}, german).status != 0) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  for (const Case& c : cases) {
    PosixStart start;
    start.environment = c.environment;
    const std::string what = ::testing::PrintToString(c.environment);
    EXPECT_EQ(LaunchPosix(Program, {"2", std::string("0") + c.mark + "5"}, start).status, 0u) << what;
    EXPECT_EQ(LaunchPosix(Program, {"2", c.mark == ',' ? "0.5" : "0,5"}, start).status, 1u) << what;
  }
}

// What a terminal shows after receiving `bytes`: a carriage return goes back
// to the start of the row, a line feed to the start of the next, any other
// byte takes the next column. Each row up to the cursor's, its trailing
// blanks dropped, then CR LF; the cursor's row after them when it holds text.
std::string Screen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  std::string shown;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t end = rows[i].find_last_not_of(' ');
    const std::string text = end == std::string::npos ? "" : rows[i].substr(0, end + 1);
    if (i + 1 < rows.size()) {
      shown += text + "\r\n";
    } else {
      shown += text;
    }
  }
  return shown;
}

// A report after the line starts where the line began: the terminal shows
// the report alone.
TEST(PosixEndToEnd, ProgressLineMakesWayForTheReport) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  LaunchOptions options;
  PosixStart watched;
  // A slowly read pipe keeps the run going past its first drawing, however
  // fast the machine writes a file.
  watched.output = PosixOutput::SlowPipe;
  // Over a pipe the line is drawn only when asked for.
  watched.environment = {"LANG=C", "SUBSEQGEN_PROGRESS=1"};
  watched.errorOnTerminal = true;
  // Once the line is drawn, whatever the machine's speed.
  watched.interruptOnError = "\rsubseqgen: ";
  const Launched run = LaunchPosix(Program, {"50000000", "0.5"}, watched, options);
  ASSERT_TRUE(run.interrupted);
  EXPECT_EQ(run.status, ControlCStatus);
  EXPECT_NE(run.error.find("\rsubseqgen: "), std::string::npos) << "no progress line came";
  EXPECT_TRUE(
      std::regex_match(Screen(run.error), std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
      << "[" << run.error << "]";
}

// Whether `output` is where the test case of `count` items and the chance
// 0.5 begins.
bool IsPrefixOfCase(const std::string& output, std::int32_t count) {
  return output == ReferenceCase(count, 0.5L, output.size()).substr(0, output.size());
}

// A fault signal sent from outside (kill, sigqueue, tgkill) is no fault of
// the program: whenever it comes, the program dies by it at once, writes
// nothing more (no report, no "Runtime error" line) and leaves an exact
// prefix of the test case.
TEST(PosixEndToEnd, FaultSignalsSentFromOutsideEndTheRunByThemselves) {
  enum class Moment { BeforeTheFirstWrite, MidOutput, WaitingOnAnUnreadPipe };
  struct Case {
    Moment moment;
    int signal;
    Sender sender;
  };
  const Case cases[] = {
      // The largest count writes its first byte only after its kept-count pass.
      {Moment::BeforeTheFirstWrite, SIGSEGV, Sender::Kill},
      {Moment::BeforeTheFirstWrite, SIGFPE, Sender::Queue},
      {Moment::MidOutput, SIGSEGV, Sender::Kill},
      {Moment::MidOutput, SIGBUS, Sender::Thread},
      {Moment::MidOutput, SIGFPE, Sender::Kill},
      {Moment::MidOutput, SIGILL, Sender::Queue},
      {Moment::MidOutput, SIGTRAP, Sender::Kill},
      {Moment::WaitingOnAnUnreadPipe, SIGSEGV, Sender::Kill},
      {Moment::WaitingOnAnUnreadPipe, SIGTRAP, Sender::Thread},
  };
  constexpr const char* moments[] = {"before the first write", "mid-output", "waiting on an unread pipe"};
  // Long enough that the signal comes before the end: a case of three
  // million items is written within milliseconds.
  constexpr std::int32_t Count = 30000000;
  for (const Case& c : cases) {
    PosixStart start;
    start.interruptSignal = c.signal;
    start.sender = c.sender;
    LaunchOptions options;
    std::vector<std::string> arguments = {std::to_string(Count), "0.5"};
    switch (c.moment) {
      case Moment::BeforeTheFirstWrite:
        arguments = {"2147483647", "0.5"};
        options.output = Output::File;
        options.interruptWhenCaught = true;
        break;
      case Moment::MidOutput:
        // A pipe read as it comes: the run cannot end before the launcher
        // has looked, however long a busy machine keeps it from looking.
        options.output = Output::Pipe;
        options.interruptWhen = [](const std::string& output) { return output.size() > 1000000; };
        break;
      case Moment::WaitingOnAnUnreadPipe:
        options.output = Output::Unread;
        options.interruptWhenBlocked = true;
        break;
    }
    const Launched run = LaunchPosix(Program, arguments, start, options);
    const std::string what = std::string(strsignal(c.signal)) + " " + moments[static_cast<int>(c.moment)];
    ASSERT_TRUE(run.interrupted) << what;
    EXPECT_EQ(run.status, 128u + static_cast<unsigned>(c.signal)) << what;
    EXPECT_TRUE(IsSilentDeathBy(run.error, c.signal)) << what << ": [" << run.error << "]";
    if (c.moment == Moment::BeforeTheFirstWrite) {
      EXPECT_EQ(run.output, "") << what;
    } else {
      EXPECT_TRUE(IsPrefixOfCase(run.output, Count)) << what << ": " << run.output.size() << " bytes, no prefix";
    }
    if (c.moment == Moment::MidOutput) {
      EXPECT_GT(run.output.size(), 1000000u) << what;
    }
  }
}

// A signal aimed at a worker thread (tgkill) does what it does aimed at the
// process, whether the main thread is writing or waiting on a pipe that
// nobody reads: a control-C is reported and ends the wait; SIGTERM, a
// real-time signal and a fault signal from outside end the process by
// their default action, writing nothing more.
TEST(PosixEndToEnd, SignalsAimedAtAWorkerDoWhatTheyDoAtTheProcess) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  enum class Moment { MidOutput, WaitingOnAnUnreadPipe };
  constexpr const char* moments[] = {"mid-output", "waiting on an unread pipe"};
  constexpr std::int32_t Count = 30000000;
  for (const int signal : {SIGINT, SIGTERM, SIGRTMIN, SIGSEGV}) {
    for (const Moment moment : {Moment::MidOutput, Moment::WaitingOnAnUnreadPipe}) {
      PosixStart start;
      start.interruptSignal = signal;
      start.sender = Sender::Worker;
      LaunchOptions options;
      if (moment == Moment::MidOutput) {
        // Read as it comes: the run cannot end before the launcher looks.
        options.output = Output::Pipe;
        options.interruptWhen = [](const std::string& output) { return output.size() > 1000000; };
      } else {
        options.output = Output::Unread;
        options.interruptWhenBlocked = true;
      }
      const Launched run = LaunchPosix(Program, {std::to_string(Count), "0.5"}, start, options);
      const std::string what = std::string(strsignal(signal)) + " " + moments[static_cast<int>(moment)];
      ASSERT_TRUE(run.interrupted) << what;
      if (signal == SIGINT) {
        EXPECT_EQ(run.status, ControlCStatus) << what;
        EXPECT_TRUE(
            std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
            << what << ": [" << run.error << "]";
      } else {
        EXPECT_EQ(run.status, 128u + static_cast<unsigned>(signal)) << what;
        EXPECT_TRUE(IsSilentDeathBy(run.error, signal)) << what << ": [" << run.error << "]";
      }
      EXPECT_TRUE(IsPrefixOfCase(run.output, Count)) << what << ": " << run.output.size() << " bytes, no prefix";
    }
  }
}

// A script's background job starts with SIGINT ignored, so that a
// control-C meant for the foreground leaves it running: it runs to its end,
// and a write that fails after it is the failure it is. A caller that
// blocked SIGINT has made the same choice.
TEST(PosixEndToEnd, IgnoredInterruptLeavesTheRunToItsEnd) {
  if (IgnoredSignalRefusal != nullptr) GTEST_SKIP() << IgnoredSignalRefusal;
  for (const bool blocked : {false, true}) {
    for (const bool readerGoes : {false, true}) {
      PosixStart start;
      start.interruptIgnored = !blocked;
      if (blocked) start.blockedSignals = {SIGINT};
      LaunchOptions options;
      options.interruptWhen = [](const std::string& output) { return output.size() > 100000; };
      if (readerGoes) options.readLimit = 200000;
      const Launched run = LaunchPosix(Program, {"1000000", "0.5"}, start, options);
      const std::string what = std::string(blocked ? "blocked" : "ignored") + (readerGoes ? ", the reader gone" : "");
      ASSERT_TRUE(run.interrupted) << what;
      if (readerGoes) {
        EXPECT_EQ(run.status, 1u) << what;
        EXPECT_TRUE(
            std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EInOutError", "I/O error 232\\."))))
            << what << ": [" << run.error << "]";
        EXPECT_TRUE(IsPrefixOfCase(run.output, 1000000)) << what;
      } else {
        EXPECT_EQ(run.status, 0u) << what;
        EXPECT_EQ(run.error, "") << what;
        EXPECT_TRUE(run.output == ReferenceCase(1000000, 0.5L)) << what << ": " << run.output.size() << " bytes";
      }
    }
  }
}

// The program's own faults are reported whatever mask the caller left it:
// a fault of the main thread or of a worker, with the fault signals (and
// the real-time signals) blocked at the start.
TEST(PosixEndToEnd, FaultsAreReportedUnderAMaskThatBlocksThem) {
  if (FaultsRefusal != nullptr) GTEST_SKIP() << FaultsRefusal;
  const FaultCase read = FaultCases(ReportedFileName("fault_program"), AbsoluteAddressPattern)[0];
  ASSERT_STREQ(read.fault, "read");
  PosixStart start;
  start.blockedSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) start.blockedSignals.push_back(signal);
  // A fault that never comes through leaves the main thread writing: after
  // a bound against the hang it gets a control-C, and the test fails.
  LaunchOptions bounded;
  bounded.interruptAfter = InterruptedRunEnd * 1000;
  for (const char* fault : {"read", "worker"}) {
    const Launched run = LaunchPosix(FAULT_PROGRAM, {fault}, start, bounded);
    EXPECT_EQ(run.status, 1u) << fault;
    EXPECT_TRUE(std::regex_match(
        run.error, std::regex(ReportPattern(Quoted(ReportedFileName("fault_program")), read.className, read.message))))
        << fault << ": standard error was [" << run.error << "]";
    // The read comes after the fault program's held line; the worker's in
    // the fault program's test case.
    const char* firstLine = std::string_view(fault) == "worker" ? "1000000 1000000\r\n" : "42\r\n";
    EXPECT_EQ(run.output.rfind(firstLine, 0), 0u) << fault;
  }
}

// bash goes on with a loop after a command that merely failed, and stops it
// only when the command died by SIGINT: one control-C, sent as a terminal
// sends it to the whole process group, ends the loop at its first run.
TEST(PosixEndToEnd, OneControlCStopsAShellLoop) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  PosixStart start;
  start.interruptGroup = true;
  start.hostProgram = true;
  LaunchOptions options;
  options.interruptWhen = [](const std::string& output) { return output.size() > 100000; };
  constexpr std::int32_t Count = 3000000;
  const std::string loop =
      "for i in 1 2 3; do " + ShellCommandOf("\"$0\"") + " " + std::to_string(Count) + " 0.5; done";
  const Launched run = LaunchPosix("/bin/bash", {"-c", loop, Program}, start, options);
  ASSERT_TRUE(run.interrupted);
  EXPECT_EQ(run.status, 128u + SIGINT);
  // One report: the loop ran no second case.
  EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
      << "[" << run.error << "]";
  EXPECT_TRUE(IsPrefixOfCase(run.output, Count)) << run.output.size() << " bytes, no prefix of one case";
}

// The same in a pipeline, as a person types it into an interactive bash:
// the control-C ends the reader too, and the program's next write finds no
// reader. The control-C has arrived by then, so the program reports it and
// dies by SIGINT, and bash stops its loop at the first pipeline; had it
// ended as a failed write (status 1), bash would go on to the next. A reader
// that merely goes, with no control-C, leaves a failed write, which the loop
// goes past.
TEST(PosixEndToEnd, OneControlCStopsAShellLoopOfPipelines) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  struct Case {
    const char* what;
    const char* reader;
    bool controlC;         // a control-C to the group once the reader says it stopped reading
    std::string report;    // a pattern of each run's report
    std::size_t runs;      // how many ran, one report each
    const char* statuses;  // a pattern of the last pipeline's statuses, as bash's PIPESTATUS holds them
  };
  const Case cases[] = {
      // Once it has taken the first bytes, the reader leaves the pipe to
      // fill and says so (in words that bash's echo of the loop does not
      // hold), and the control-C comes to the whole group, as a terminal
      // sends it: the program writes on into the pipe or waits in a write,
      // and the reader is gone. The reader is one program, which says so only
      // once the signal's default action would end it: a shell between
      // commands takes a control-C for its own and exits, or execs its next
      // command with the signal gone, and bash then goes on to the next
      // pass of its loop.
      {"a control-C to the group",
       "/usr/bin/python3 -c 'import signal, sys, time; signal.signal(signal.SIGINT, signal.SIG_DFL); "
       "sys.stdin.buffer.read(1); "
       "print(\"reader\", 6 * 7, \"stopped\", file=sys.stderr, flush=True); time.sleep(60)'",
       true, ReportPattern("subseqgen", "EControlC", "Control-C hit\\."), 1, "130( 130)?"},
      {"a reader that goes", "head -c 1 >/dev/null", false,
       ReportPattern("subseqgen", "EInOutError", "I/O error 232\\."), 3, "1 0"},
  };
  for (const Case& c : cases) {
    PosixStart start;
    start.interruptGroup = true;
    start.hostProgram = true;
    start.environment = {"LANG=C", "P=" + Program};
    if (c.controlC) start.interruptOnError = "reader 42 stopped";
    const std::string loop = "for i in 1 2 3; do " + ShellCommandOf("\"$P\"") + " 2000000000 0.5 | " + c.reader +
                             "; done\necho \"statuses ${PIPESTATUS[*]}.\" >&2\n";
    // Interactive, reading the loop as typed; without a terminal it has no
    // job control, so the loop, the program and its reader are all of the
    // group that the control-C reaches.
    const Launched run = LaunchPosix("/bin/bash", {"-c", "exec /bin/bash --norc -i <<<\"$0\"", loop}, start);
    EXPECT_EQ(run.interrupted, c.controlC) << c.what;
    // bash's own lines (the prompts, its words on job control) come between.
    std::size_t reports = 0;
    for (std::size_t at = 0; (at = run.error.find("Exception ", at)) != std::string::npos; ++at) ++reports;
    EXPECT_EQ(reports, c.runs) << c.what << ": [" << run.error << "]";
    EXPECT_TRUE(std::regex_search(run.error, std::regex(c.report))) << c.what << ": [" << run.error << "]";
    EXPECT_TRUE(std::regex_search(run.error, std::regex(std::string("\nstatuses ") + c.statuses + "\\.\n")))
        << c.what << ": [" << run.error << "]";
  }
}

// After a control-C the program's writes wait for room on a pipe that
// nobody reads no longer than the grace time, the report's own too when
// standard error is the same pipe: the run ends soon after the signal. The
// bound, 3 s, is one against a hang, far beyond the grace time however busy
// the machine.
TEST(PosixEndToEnd, ControlCEndsTheWaitsOnAnUnreadPipeWithinABound) {
  for (const bool errorIntoOutput : {false, true}) {
    LaunchOptions options;
    options.output = Output::Unread;
    options.interruptWhenBlocked = true;
    options.errorIntoOutput = errorIntoOutput;
    const PosixLaunched run = LaunchPosix(Program, {"30000000", "0.5"}, PosixStart{}, options);
    const char* what = errorIntoOutput ? "both streams one pipe" : "standard output alone";
    ASSERT_TRUE(run.interrupted) << what;
    EXPECT_EQ(run.status, ControlCStatus) << what;
    EXPECT_LT(run.endAfterInterrupt, std::chrono::seconds(3)) << what;
  }
}

// A report waits on standard error no longer than the grace time from its
// start: a full pipe that nobody reads swallows it, and the process ends.
TEST(PosixEndToEnd, ReportsGiveUpOnAStandardErrorNobodyReads) {
  if (FaultsRefusal != nullptr) GTEST_SKIP() << FaultsRefusal;
  PosixStart full;
  full.errorFull = true;
  const Launched fault = LaunchPosix(FAULT_PROGRAM, {"read"}, full);
  EXPECT_EQ(fault.status, 1u);
  EXPECT_EQ(fault.output, "42\r\n");
  LaunchOptions options;
  options.interruptWhen = [](const std::string& output) { return output.size() > 100000; };
  const Launched interrupted = LaunchPosix(Program, {"3000000", "0.5"}, full, options);
  ASSERT_TRUE(interrupted.interrupted);
  EXPECT_EQ(interrupted.status, ControlCStatus);
  EXPECT_TRUE(IsPrefixOfCase(interrupted.output, 3000000));
}

// Each errno a write can meet reads as the Windows code of the same
// failure: a seccomp filter makes the write on standard output fail so.
TEST(PosixEndToEnd, WriteErrorsReadAsTheirWindowsCodes) {
  struct Case {
    int error;
    std::string message;  // a pattern
  };
  const Case cases[] = {
      {EROFS, "I/O error 19\\."},
      {ENOSPC, "I/O error 112\\."},
      {EDQUOT, WritesThroughNode ? "I/O error 31\\." : "I/O error 1295\\."},
      {EFBIG, "I/O error 223\\."},
      {EPIPE, "I/O error 232\\."},
      {EIO, "I/O error 1117\\."},
      {EINVAL, "I/O error 87\\."},
      {EACCES, "File access denied\\."},
      {EPERM, "File access denied\\."},
      // On a descriptor open for writing: not a read-only one, but for WASI.
      {EBADF, WritesThroughNode ? "File access denied\\." : "I/O error 6\\."},
      {ENOMEM, "I/O error 31\\."},  // any other
  };
  for (const Case& c : cases) {
    PosixStart start;
    start.failingCall = FailingCall{SYS_write, c.error};
    const PosixLaunched run = LaunchPosix(Program, {"5", "0.5"}, start);
    if (!run.refused.empty()) GTEST_SKIP() << "cannot make a write fail: " << run.refused;
    EXPECT_EQ(run.status, 1u) << strerror(c.error);
    EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EInOutError", c.message))))
        << strerror(c.error) << ": standard error was [" << run.error << "]";
  }
  // A descriptor open for reading only refuses the write (EBADF): access denied, as on Windows.
  PosixStart readOnly;
  readOnly.output = PosixOutput::ReadOnly;
  const Launched run = LaunchPosix(Program, {"5", "0.5"}, readOnly);
  EXPECT_EQ(run.status, 1u);
  EXPECT_TRUE(
      std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EInOutError", "File access denied\\."))))
      << "standard error was [" << run.error << "]";
}

// A standard output that no write can reach ends the run at once with the
// report its first write-out gives, as a file open for reading only does:
// a short case at its end, a long one at its first write-out. No wait for
// room waits on it, where room would never come (the read end of a pipe or
// of a FIFO whose writer lives). The writable ends of the same families
// still take the case: a datagram socket gets it as one datagram, and no
// empty one before it.
TEST(PosixEndToEnd, AStandardOutputNoWriteReachesEndsTheRunAtOnce) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  char directory[] = "/tmp/subseqgen-unwritable-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string fifo = std::string(directory) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fifoRead = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int fifoWrite = open(fifo.c_str(), O_WRONLY);
  const int readOnlyFile = open((std::string(directory) + "/file").c_str(), O_RDONLY | O_CREAT, 0600);
  const int directoryItself = open(directory, O_RDONLY | O_DIRECTORY);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int datagrams[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagrams), 0);
  const int epoll = epoll_create1(0);
  const int inotify = inotify_init1(0);
  const int timer = timerfd_create(CLOCK_MONOTONIC, 0);
  for (const int descriptor : {fifoRead, fifoWrite, readOnlyFile, directoryItself, epoll, inotify, timer}) {
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
  }
  struct Case {
    const char* what;
    int descriptor;
    const char* message;  // a pattern; null for a stream that takes the case
    int readEnd;          // where a stream that takes it is read back
    bool kindless;        // neither a file, a device, a pipe nor a socket
  };
  const Case cases[] = {
      {"a file open for reading only", readOnlyFile, "File access denied\\.", -1, false},
      {"a directory", directoryItself, "File access denied\\.", -1, false},
      {"the read end of a pipe whose writer lives", pipeEnds[0], "File access denied\\.", -1, false},
      {"a FIFO open for reading, a writer alive", fifoRead, "File access denied\\.", -1, false},
      {"an epoll descriptor", epoll, "I/O error 87\\.", -1, true},
      {"an inotify descriptor", inotify, "File access denied\\.", -1, true},
      {"a timerfd", timer, "I/O error 87\\.", -1, true},
      {"the write end of a pipe", pipeEnds[1], nullptr, pipeEnds[0], false},
      {"the write end of a FIFO", fifoWrite, nullptr, fifoRead, false},
      {"a socket", sockets[1], nullptr, sockets[0], false},
      {"a datagram socket", datagrams[1], nullptr, datagrams[0], false},
  };
  for (const Case& c : cases) {
    if (c.kindless && KindlessStreamRefusal != nullptr) {
      std::cout << c.what << ": skipped, " << KindlessStreamRefusal << "\n";
      continue;
    }
    PosixStart start;
    start.outputDescriptor = c.descriptor;
    start.bounded = true;
    if (c.message == nullptr) {
      const Launched run = LaunchPosix(Program, {"5", "0.5"}, start);
      EXPECT_EQ(run.status, 0u) << c.what;
      EXPECT_EQ(run.error, "") << c.what;
      // The case is there once the run has ended, in one read (of one
      // datagram from a datagram socket).
      char received[256];
      pollfd ready{c.readEnd, POLLIN, 0};
      const ssize_t got = poll(&ready, 1, 0) == 1 ? read(c.readEnd, received, sizeof received) : -1;
      EXPECT_EQ(std::string(received, got > 0 ? static_cast<std::size_t>(got) : 0), WorkedCases[0].output) << c.what;
      continue;
    }
    for (const char* count : {"5", "3000000"}) {
      const Launched run = LaunchPosix(Program, {count, "0.5"}, start);
      EXPECT_EQ(run.status, 1u) << c.what << ", " << count << " items";
      EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EInOutError", c.message))))
          << c.what << ", " << count << " items: [" << run.error << "]";
    }
  }
  for (const int descriptor : {pipeEnds[0], pipeEnds[1], fifoRead, fifoWrite, readOnlyFile, directoryItself, sockets[0],
                               sockets[1], datagrams[0], datagrams[1], epoll, inotify, timer}) {
    close(descriptor);
  }
  std::filesystem::remove_all(directory);
}

// A control-C taken on a worker ends the main thread's wait for room on a
// pipe that nobody reads, however few descriptors the program may open:
// with 3 or 4 no wake-up pipe fits beside the standard streams, with 5 one
// does; with 4 and standard input and error closed, one end of it fits
// above the standard streams and the other does not. The report where
// there is a standard error, and death by SIGINT.
TEST(PosixEndToEnd, AControlCOnAWorkerEndsTheWaitWithoutRoomForAWakeUpPipe) {
  if (DescriptorLimitRefusal != nullptr) GTEST_SKIP() << DescriptorLimitRefusal;
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
    GTEST_SKIP() << "one processor: the program starts no worker";
  }
  constexpr std::int32_t Count = 10000000;
  struct Case {
    rlim_t limit;
    bool othersClosed;  // standard input and error
  };
  for (const Case c : {Case{3, false}, Case{4, false}, Case{5, false}, Case{4, true}}) {
    PosixStart start;
    start.descriptorLimit = c.limit;
    start.inputClosed = c.othersClosed;
    start.sender = Sender::Worker;
    LaunchOptions options;
    options.output = Output::Unread;
    options.interruptWhenBlocked = true;
    options.errorGiven = !c.othersClosed;
    const Launched run = LaunchPosix(Program, {std::to_string(Count), "0.5"}, start, options);
    const std::string what =
        std::to_string(c.limit) + " descriptors" + (c.othersClosed ? ", standard input and error closed" : "");
    EXPECT_TRUE(run.interrupted) << what;
    EXPECT_EQ(run.status, ControlCStatus) << what;
    if (!c.othersClosed) {
      EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
          << what << ": [" << run.error << "]";
    }
    EXPECT_TRUE(IsPrefixOfCase(run.output, Count)) << what << ": " << run.output.size() << " bytes, no prefix";
  }
}

// Where the system refuses the program its polls (a sandbox), a wait for
// room never takes the refusal for room. On a pipe that nobody reads the
// program is seen asleep while the pipe is full (not spinning in writes
// that never wait), on such a FIFO asleep while it is full but for the two
// pages a plain write leaves free where it cannot poll (not spinning, nor
// in a write that waits), and a control-C still ends it within the bound:
// the report, and death by SIGINT. A reader that reads gets every byte
// from a pipe, which takes a write that never waits, and a terminal its
// lines.
TEST(PosixEndToEnd, ARefusedPollIsNeverRoom) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  constexpr std::int32_t Count = 3000000;
  PosixStart start;
  start.pollRefused = true;
  for (const bool fifo : {false, true}) {
    if (fifo) start.output = PosixOutput::UnreadFifo;
    LaunchOptions options;
    options.output = Output::Unread;
    options.interruptWhenBlocked = true;
    const PosixLaunched run = LaunchPosix(Program, {std::to_string(Count), "0.5"}, start, options);
    if (!run.refused.empty()) GTEST_SKIP() << "cannot refuse polls: " << run.refused;
    const char* what = fifo ? "an unread FIFO" : "an unread pipe";
    EXPECT_TRUE(run.interrupted) << what;
    EXPECT_EQ(run.status, ControlCStatus) << what;
    EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
        << what << ": [" << run.error << "]";
    EXPECT_LT(run.endAfterInterrupt, std::chrono::seconds(3)) << what;
  }
  start.output.reset();
  start.bounded = true;
  const Launched read = LaunchPosix(Program, {"200000", "0.5"}, start);
  EXPECT_EQ(read.status, 0u);
  EXPECT_TRUE(read.output == ReferenceCase(200000, 0.5L)) << read.output.size() << " bytes";
  // A terminal cannot tell its room without a poll: it is written as it
  // takes its lines, not waited for.
  LaunchOptions terminal;
  terminal.output = Output::Device;
  const Launched shown = LaunchPosix(Program, {"2000", "0.5"}, start, terminal);
  EXPECT_EQ(shown.status, 0u) << "[" << shown.error << "]";
  EXPECT_TRUE(shown.output == ReferenceCase(2000, 0.5L)) << shown.output.size() << " bytes on a terminal";
}

// An error the file system tells only at close (NFS, FUSE) fails the run:
// a seccomp filter makes the close of standard output fail with EIO. A run
// that failed before is reported once, for its own failure.
TEST(PosixEndToEnd, FailedCloseOfStandardOutputIsReported) {
  struct Case {
    std::vector<std::string> arguments;
    Output output;
    std::string written;  // what standard output holds
    std::string className;
    std::string message;  // a pattern
  };
  const Case cases[] = {
      {{"5", "0.5"}, Output::Pipe, WorkedCases[0].output, "EInOutError", "I/O error 1117\\."},
      {{"x"}, Output::Pipe, "", "EConvertError", "'x' is not a valid integer value\\."},
      {{"3000", "0.5"}, Output::ReaderGone, "", "EInOutError", "I/O error 232\\."},
  };
  for (const Case& c : cases) {
    PosixStart start;
    start.failingCall = FailingCall{SYS_close, EIO};
    LaunchOptions options;
    options.output = c.output;
    const PosixLaunched run = LaunchPosix(Program, c.arguments, start, options);
    if (!run.refused.empty()) GTEST_SKIP() << "cannot make a close fail: " << run.refused;
    const std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.status, 1u) << what;
    EXPECT_EQ(run.output, c.written) << what;
    EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", c.className, c.message))))
        << what << ": standard error was [" << run.error << "]";
  }
}

// Linux names a program file removed while it runs "<path> (deleted)"; the
// report names the file as it was.
TEST(PosixEndToEnd, ReportNamesAProgramFileRemovedWhileItRuns) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  char directory[] = "/tmp/subseqgen-removed-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string copy = std::string(directory) + "/subseqgen";
  std::filesystem::copy_file(Program, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  LaunchOptions options;
  options.interruptWhen = [&copy](const std::string& output) {
    return output.size() > 100000 && unlink(copy.c_str()) == 0;
  };
  const Launched run = Launch(copy, {"3000000", "0.5"}, options);
  std::filesystem::remove_all(directory);
  ASSERT_TRUE(run.interrupted);
  EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
      << "[" << run.error << "]";
}

// After a control-C the held bytes wait for room no longer than the grace
// time, but a reader that is reading gets them: one that pauses 10 ms
// between reads sees the output end with a whole item. Run alone, so that
// a busy machine does not stretch the reader's pauses.
TEST(PosixSerial, ControlCOnASlowReaderEndsWithAWholeItem) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  PosixStart paused;
  paused.output = PosixOutput::PausedPipe;
  LaunchOptions options;
  options.interruptWhen = [](const std::string& output) { return output.size() > 200000; };
  const Launched run = LaunchPosix(Program, {"30000000", "0.5"}, paused, options);
  ASSERT_TRUE(run.interrupted);
  EXPECT_EQ(run.status, ControlCStatus);
  EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
      << "[" << run.error << "]";
  ASSERT_GT(run.output.size(), 200000u);
  EXPECT_EQ(run.output.back(), ' ');
  EXPECT_TRUE(IsPrefixOfCase(run.output, 30000000));
}

// One system call of a traced program: a wait for room (poll, ppoll or a
// select), a write on standard output that hands over bytes, or one that
// asks with none whether the stream takes it.
struct TracedCall {
  enum class What { Wait, Write, Question } what;
  std::size_t asked;  // the bytes a write asks to hand over
};

// The bytes the write call `call` of the stopped program `pid` asks to hand
// over: its count, or its pieces' lengths, 0 where a piece is at address 0.
std::size_t BytesAsked(pid_t pid, const __ptrace_syscall_info& call) {
  if (call.entry.nr == SYS_write) return static_cast<std::size_t>(call.entry.args[2]);
  std::size_t asked = 0;
  for (std::uint64_t i = 0; i < call.entry.args[2]; ++i) {
    const auto piece = static_cast<std::uintptr_t>(call.entry.args[1] + i * sizeof(iovec));
    if (ptrace(PTRACE_PEEKDATA, pid, piece + offsetof(iovec, iov_base), nullptr) == 0) return 0;
    asked += static_cast<std::size_t>(ptrace(PTRACE_PEEKDATA, pid, piece + offsetof(iovec, iov_len), nullptr));
  }
  return asked;
}

bool IsWaitForRoom(std::uint64_t number) {
#ifdef SYS_poll
  if (number == SYS_poll || number == SYS_select) return true;
#endif
  return number == SYS_ppoll || number == SYS_pselect6;
}

// Runs the program with `arguments` under the C locale, its standard output
// a pipe that is empty or full at its start (`full`), traced from its exec:
// the waits for room and the calls on standard output, in order, into
// `calls`, and what the pipe got into `output`. The pipe is read as fast as
// it fills, from the start, or for a full one from the program's first wait
// or first write with bytes, so that it is full when the program binds it.
void TraceOutputCalls(const std::vector<std::string>& arguments, bool full, std::vector<TracedCall>& calls,
                      std::string& output) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  if (full) {
    ASSERT_TRUE(FillPipe(ends[1]));
  }
  std::vector<char*> argv = {const_cast<char*>(Program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  char locale[] = "LANG=C";
  char* const environment[] = {locale, nullptr};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    dup2(ends[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
    close(null);
    execve(argv[0], argv.data(), environment);
    _exit(127);
  }
  close(ends[1]);
  std::thread reader;
  const auto read = [&] {
    if (reader.joinable()) return;
    reader = std::thread([&] {
      char chunk[65536];
      for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, static_cast<std::size_t>(n));
    });
  };
  // A full pipe keeps the bytes it held before the run.
  if (!full) read();
  int status = 0;
  waitpid(child, &status, 0);
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int signal = 0;
  bool writing = false;
  for (;;) {
    ptrace(PTRACE_SYSCALL, child, nullptr, signal);
    if (waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info call;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) <= 0) continue;
    if (call.op == PTRACE_SYSCALL_INFO_EXIT) {
      if (writing) read();
      writing = false;
      continue;
    }
    if (call.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    if (IsWaitForRoom(call.entry.nr)) {
      calls.push_back({TracedCall::What::Wait, 0});
      read();
    } else if ((call.entry.nr == SYS_write || call.entry.nr == SYS_pwritev2) && call.entry.args[0] == STDOUT_FILENO) {
      const std::size_t asked = BytesAsked(child, call);
      calls.push_back({asked == 0 ? TracedCall::What::Question : TracedCall::What::Write, asked});
      writing = asked != 0;
    }
  }
  read();
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Into a pipe, the program writes as into any pipe: where a write that
// never waits works, its first write with bytes asks for more than a page
// (a paged pipe's writes never do), also into a pipe full when it binds
// it; and into a pipe with room, it waits for room only once a write found
// none, never before its first write.
TEST(PosixEndToEnd, APipeIsWrittenAsAPipeWithNoWaitBeforeItsFirstWrite) {
  if (Emulator != nullptr) GTEST_SKIP() << "the emulator implements no ptrace";
  if (WritesThroughNode) GTEST_SKIP() << "Node makes the writes and waits of the WebAssembly build";
  int scratch[2];
  ASSERT_EQ(pipe(scratch), 0);
  iovec byte{const_cast<char*>("x"), 1};
  const bool takesWhatFits = pwritev2(scratch[1], &byte, 1, -1, RWF_NOWAIT) == 1;
  close(scratch[0]);
  close(scratch[1]);
  if (!takesWhatFits) GTEST_SKIP() << "no write that never waits here: every pipe is written a page at a time";
  const std::string expected = ReferenceCase(20000, 0.5L);
  for (const bool full : {false, true}) {
    const char* what = full ? "a pipe full at the start" : "a pipe with room";
    std::vector<TracedCall> calls;
    std::string output;
    ASSERT_NO_FATAL_FAILURE(TraceOutputCalls({"20000", "0.5"}, full, calls, output)) << what;
    const std::size_t before = full ? static_cast<std::size_t>(output.find_first_not_of('x')) : 0;
    EXPECT_TRUE(output.compare(before, std::string::npos, expected) == 0) << what << ": " << output.size() << " bytes";
    const auto first = std::find_if(calls.begin(), calls.end(),
                                    [](const TracedCall& call) { return call.what == TracedCall::What::Write; });
    ASSERT_NE(first, calls.end()) << what;
    EXPECT_GT(first->asked, std::size_t{4096}) << what;
    if (!full) {
      EXPECT_TRUE(std::none_of(calls.begin(), first,
                               [](const TracedCall& call) { return call.what == TracedCall::What::Wait; }))
          << what << ": a wait for room before the first write";
    }
  }
}

// Decimal chances at the keep bound's bit edges, on runs that draw the edge
// states as fractions (the 47865- and 646947-item runs 0xFFFFFFFF, the
// 88552- and 794548-item runs 0 and then 1), the longer two on the workers'
// way: each keeps what its exact value keeps. 0.9999999997 lies in
// ((2^32 - 2) / 2^32, (2^32 - 1) / 2^32], a bound of every state but
// 0xFFFFFFFF; the other texts are exactly half a state above a state.
TEST(PosixEndToEnd, DecimalChancesAtTheKeepBoundsBitEdges) {
  struct Case {
    std::int32_t count;
    const char* text;
    long double chance;  // keeps what the text keeps
  };
  const Case cases[] = {
      {47865, "0.9999999997", 1.0L - 0x1p-32L},
      {646947, "0.9999999997", 1.0L - 0x1p-32L},
      {47865, "0.999999999883584678173065185546875", 1.0L - 0x1p-33L},
      {88552, "3.49245965480804443359375e-10", 0x3p-33L},
      {794548, "0.000000000349245965480804443359375", 0x3p-33L},
  };
  for (const Case& c : cases) {
    const Launched run = Launch(Program, {std::to_string(c.count), c.text});
    EXPECT_EQ(run.status, 0u) << c.count << " " << c.text << ": " << run.error;
    EXPECT_TRUE(run.output == ReferenceCase(c.count, c.chance))
        << c.count << " " << c.text << ": " << run.output.size() << " bytes";
  }
}

}  // namespace
