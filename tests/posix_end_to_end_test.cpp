// The cases only a Posix system gives the built program: descriptors that
// Windows has no counterpart for, and the locale taken from the environment.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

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
      {"no argv[0] at all", {}, "", notInteger("")},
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

TEST(PosixEndToEnd, NonBlockingPipeReadSlowlyLosesNoByte) {
  PosixStart slow;
  slow.output = PosixOutput::SlowPipe;
  const Launched run = LaunchPosix(Program, {"20000", "0.5"}, slow);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.output == ReferenceCase(20000, 0.5L)) << run.output.size() << " bytes";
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
// write statement on a terminal; calls of exactly 64 KiB, the rest at the
// end, on a file, a pipe and /dev/null.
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
      // A case of several times 64 KiB: whole ones, then the rest.
      const std::string large = ReferenceCase(20000, 0.5L);
      const PosixLaunched largeRun = LaunchPosix(Program, {"20000", "0.5"}, traced, options);
      EXPECT_EQ(largeRun.status, 0u) << c.what;
      std::vector<std::size_t> largeCalls(large.size() / 65536, 65536);
      largeCalls.push_back(large.size() % 65536);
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
  // 20000 items fill several writes of 64 KiB.
  const std::string large = ReferenceCase(20000, 0.5L);
  ASSERT_GT(large.size(), 200000u);
  struct Case {
    std::vector<std::string> arguments;
    rlim_t limit;
    std::string kept;  // what the file must hold
  };
  const Case cases[] = {
      {{"5", "0.5"}, 50, WorkedCases[0].output.substr(0, 50)},  // the one write-out at the end, cut
      {{"40", "0.5"}, 256, forty.substr(0, 256)},               // the third write-out refused whole
      {{"40", "0.5"}, 300, forty.substr(0, 300)},               // the third write-out cut after 44 bytes
      {{"20000", "0.5"}, 65536, large.substr(0, 65536)},        // the second large write refused whole
      {{"20000", "0.5"}, 100000, large.substr(0, 100000)},      // the second large write cut in its middle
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

// A fault in a worker thread is reported as the main thread's are: one
// report, the held bytes written before it, and the main thread, which went
// on writing, stopped where it was (its last element possibly cut).
TEST(PosixEndToEnd, FaultInAWorkerIsOneReportAfterTheHeldBytes) {
  const FaultCase read = FaultCases(ReportedFileName("fault_program"), AbsoluteAddressPattern)[0];
  ASSERT_STREQ(read.fault, "read");
  for (int round = 0; round < 20; ++round) {
    const Launched run = Launch(FAULT_PROGRAM, {"worker"});
    EXPECT_EQ(run.status, 1u);
    EXPECT_TRUE(std::regex_match(
        run.error, std::regex(ReportPattern(Quoted(ReportedFileName("fault_program")), read.className, read.message))))
        << "standard error was [" << run.error << "]";
    // "42", CR LF, then "7 " again and again.
    bool whole = run.output.rfind("42\r\n", 0) == 0;
    for (std::size_t i = 4; whole && i < run.output.size(); ++i) whole = run.output[i] == (i % 2 == 0 ? '7' : ' ');
    EXPECT_TRUE(whole) << run.output.size() << " bytes, the first [" << run.output.substr(0, 40) << "]";
  }
}

// Where the system starts no thread, a long run takes its own thread's way,
// silently, with the same bytes.
TEST(PosixEndToEnd, NoWorkerThatCannotStart) {
  PosixStart refused;
  refused.threadsRefused = true;
  const PosixLaunched run = LaunchPosix(Program, {"1000000", "0.5"}, refused);
  if (!run.refused.empty()) GTEST_SKIP() << "cannot refuse threads: " << run.refused;
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.output == ReferenceCase(1000000, 0.5L)) << run.output.size() << " bytes";
}

// In a sandbox without /proc the report reads as in any other run: the
// program's file name and the offset into its image, in the report's first
// line and in an access violation's message.
TEST(PosixEndToEnd, ReportWithoutProcIsTheSameAsWithIt) {
  if (!RunsWithoutProc) GTEST_SKIP() << "the sanitizers' runtime needs /proc";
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

// A run long enough to draw its progress line, into a slowly read pipe (a
// few seconds, whatever the machine's speed), watched on a terminal: the
// line comes, is redrawn in place, and nothing of it stays.
TEST(PosixEndToEnd, ProgressLineOnATerminalLeavesNothingBehind) {
  PosixStart watched;
  watched.output = PosixOutput::SlowPipe;
  watched.errorOnTerminal = true;
  const Launched run = LaunchPosix(Program, {"500000", "0.5"}, watched);
  EXPECT_EQ(run.status, 0u);
  EXPECT_NE(run.error.find("\rsubseqgen: "), std::string::npos) << "no progress line came";
  EXPECT_NE(run.error.find(" items, "), std::string::npos) << run.error;
  EXPECT_EQ(run.error.find('\n'), std::string::npos) << "the line moved down";
  EXPECT_EQ(Screen(run.error), "") << "[" << run.error << "]";
  // The test case itself is as ever.
  EXPECT_TRUE(run.output == ReferenceCase(500000, 0.5L)) << run.output.size() << " bytes";
}

// A report after the line starts where the line began: the terminal shows
// the report alone.
TEST(PosixEndToEnd, ProgressLineMakesWayForTheReport) {
  LaunchOptions options;
  PosixStart watched;
  // A slowly read pipe keeps the run going past its first drawing, however
  // fast the machine writes a file.
  watched.output = PosixOutput::SlowPipe;
  watched.errorOnTerminal = true;
  // Once the line is drawn, whatever the machine's speed.
  watched.interruptOnError = "\rsubseqgen: ";
  const Launched run = LaunchPosix(Program, {"50000000", "0.5"}, watched, options);
  ASSERT_TRUE(run.interrupted);
  EXPECT_EQ(run.status, 1u);
  EXPECT_NE(run.error.find("\rsubseqgen: "), std::string::npos) << "no progress line came";
  EXPECT_TRUE(
      std::regex_match(Screen(run.error), std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
      << "[" << run.error << "]";
}

// SUBSEQGEN_PROGRESS=0 turns the line off.
TEST(PosixEndToEnd, ProgressLineCanBeTurnedOff) {
  PosixStart watched;
  watched.output = PosixOutput::SlowPipe;
  watched.errorOnTerminal = true;
  watched.environment = {"LANG=C", "SUBSEQGEN_PROGRESS=0"};
  const Launched run = LaunchPosix(Program, {"500000", "0.5"}, watched);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.error, "");
}

}  // namespace
