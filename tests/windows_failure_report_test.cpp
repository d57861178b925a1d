// How the Windows program ends on failures: the report on standard error,
// byte for byte, what still reached standard output, and the exit status.
// wine answers some failures with other error codes than Windows (a pipe
// whose reader has gone), so these tests pin the report's form, not codes
// that wine chooses.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/launcher.h"
#include "tests/report_patterns.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;
const std::string FaultProgram = FAULT_PROGRAM;

TEST(WindowsFailureReport, BadArgumentsAndHostileStreams) {
  struct Case {
    const char* why;
    std::string line;
    Output output;
    std::string className;
    std::string message;  // a pattern, with its end mark
  };
  const Case cases[] = {
      {"no arguments", "subseqgen", Output::Pipe, "EConvertError", Quoted("'' is not a valid integer value.")},
      {"bad count", "subseqgen \"12 \" 0.5", Output::Pipe, "EConvertError", Quoted("'12 ' is not a valid integer value.")},
      {"missing chance", "subseqgen 5", Output::File, "EConvertError", Quoted("'' is not a valid floating point value.")},
      {"bad chance", "subseqgen 5 0,5", Output::Pipe, "EConvertError", Quoted("'0,5' is not a valid floating point value.")},
      {"both bad", "subseqgen x y", Output::Pipe, "EConvertError", Quoted("'x' is not a valid integer value.")},
      {"overflowing chance", "subseqgen 5 1e4933", Output::File, "EConvertError",
       Quoted("'1e4933' is not a valid floating point value.")},
      // A 32-bit process has no room for the sequences of these counts.
      {"count beyond memory", "subseqgen 2147483647 0.5", Output::Pipe, "EOutOfMemory", Quoted("Out of memory.")},
      {"count beyond memory, hexadecimal", "subseqgen $7FFFFFFF 0.5", Output::Pipe, "EOutOfMemory",
       Quoted("Out of memory.")},
      {"count beyond the address space", "subseqgen 600000000 0.5", Output::File, "EOutOfMemory",
       Quoted("Out of memory.")},
      {"no standard output", "subseqgen 5 0.5", Output::None, "EInOutError", Quoted("I/O error 105.")},
      // wine's code for a pipe without reader is not Windows' 232.
      {"reader gone, long output", "subseqgen 3000 0.5", Output::ReaderGone, "EInOutError", "I/O error [0-9]+\\."},
      {"reader gone, short output", "subseqgen 5 0.5", Output::ReaderGone, "EInOutError", "I/O error [0-9]+\\."},
  };
  for (const Case& c : cases) {
    LaunchOptions options;
    options.output = c.output;
    const Launched run = Launch(Program, c.line, options);
    EXPECT_EQ(run.status, 1u) << c.why;
    EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen\\.exe", c.className, c.message))))
        << c.why << ": standard error was [" << run.error << "]";
    EXPECT_EQ(run.output, "") << c.why;
  }
}

TEST(WindowsFailureReport, BothConversionsRaiseFromOnePlace) {
  const std::string integer = AddressOf(Launch(Program, "subseqgen x").error);
  const std::string real = AddressOf(Launch(Program, "subseqgen 5 x").error);
  EXPECT_NE(integer, "");
  EXPECT_EQ(integer, real);
  // An offset into the image: the same in every run, wherever it was loaded.
  EXPECT_EQ(AddressOf(Launch(Program, "subseqgen y").error), integer);
}

TEST(WindowsFailureReport, LongReportIsCutAfter1023Bytes) {
  const std::string argument(2000, 'a');
  const Launched run = Launch(Program, "subseqgen " + argument);
  EXPECT_EQ(run.status, 1u);
  const std::string head = "Exception EConvertError in module subseqgen.exe at " + AddressOf(run.error) + ".\r\n'";
  const std::string full = head + argument + "' is not a valid integer value.\r\n";
  ASSERT_EQ(run.error.size(), 1025u);
  EXPECT_EQ(run.error, full.substr(0, 1023) + "\r\n");
}

TEST(WindowsFailureReport, NoStandardErrorStillEndsWithStatusOne) {
  LaunchOptions options;
  options.errorGiven = false;
  EXPECT_EQ(Launch(Program, "subseqgen x", options).status, 1u);
  options.output = Output::ReaderGone;
  EXPECT_EQ(Launch(Program, "subseqgen 3000 0.5", options).status, 1u);
}

// The report is written in the console's code page, the argument in the
// program's: a byte beyond ASCII comes out as the console's form of its
// character.
TEST(WindowsFailureReport, ReportIsInTheConsoleCodePage) {
  const char ansi[] = "\xE9";  // e acute in the Western code pages
  wchar_t wide[2];
  char console[4];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, 1, wide, 2), 1);
  ASSERT_EQ(WideCharToMultiByte(CP_OEMCP, 0, wide, 1, console, sizeof console, nullptr, nullptr), 1);
  ASSERT_NE(console[0], ansi[0]) << "code pages " << GetACP() << " and " << GetOEMCP() << " agree on the byte";
  const Launched run = Launch(Program, std::string("subseqgen ") + ansi);
  EXPECT_EQ(run.status, 1u);
  EXPECT_NE(run.error.find(std::string("\r\n'") + console[0] + "' is not a valid integer value.\r\n"), std::string::npos)
      << run.error;
}

TEST(WindowsFailureReport, PlatformFaultsBecomeTheirClasses) {
  for (const FaultCase& c : FaultCases("fault_program.exe", "[0-9A-F]{8}")) {
    const Launched run = Launch(FaultProgram, std::string("fault_program ") + c.fault);
    EXPECT_EQ(run.status, 1u) << c.fault;
    EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern(Quoted("fault_program.exe"), c.className, c.message))))
        << c.fault << ": standard error was [" << run.error << "]";
    // The line the run had written, but the pipe's channel still held, came first.
    EXPECT_EQ(run.output, "42\r\n") << c.fault;
  }
}

TEST(WindowsFailureReport, FaultWithoutReporterGivesTheRuntimeErrorLine) {
  const Launched run = Launch(FaultProgram, "fault_program unreported");
  EXPECT_EQ(run.status, 216u);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(std::regex_match(run.output, std::regex(std::string("42\r\nRuntime error 216 at [0-9A-F]{8}") +
                                                      std::string(1, '\0') + "\r\n")))
      << run.output;
}

TEST(WindowsFailureReport, ControlCDuringALongRunIsReportedAfterTheHeldBytes) {
  LaunchOptions options;
  options.interruptWhen = [](const std::string& output) { return output.size() > 1000000; };
  const Launched run = Launch(Program, "subseqgen 30000000 0.5", options);
  ASSERT_TRUE(run.interrupted);
  EXPECT_EQ(run.status, 1u);
  EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen\\.exe", "EControlC", "Control-C hit\\."))))
      << run.error;
  // The bytes held when the run stopped came out before the report: the
  // output ends with a whole item and its space.
  EXPECT_EQ(run.output.substr(0, 12), "30000000 149");
  EXPECT_EQ(run.output.back(), ' ');
}

}  // namespace
