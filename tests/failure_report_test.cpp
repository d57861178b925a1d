// How the program ends on failures: the report on standard error, byte for
// byte, what still reached standard output, and the exit status.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/report_patterns.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;
const std::string FaultProgram = FAULT_PROGRAM;

struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  Stream output;
  std::string className;
  std::string message;  // with its end mark
  std::string output_seen;
};

TEST(FailureReport, HostileStreamsAndBadArguments) {
  const std::string longOutputCount = "3000";  // far more than one 128-byte buffer
  const FailureCase cases[] = {
      {"no arguments", {}, Stream::Pipe, "EConvertError", "'' is not a valid integer value.", ""},
      {"bad count", {"12 ", "0.5"}, Stream::Pipe, "EConvertError", "'12 ' is not a valid integer value.", ""},
      {"missing chance", {"5"}, Stream::Pipe, "EConvertError", "'' is not a valid floating point value.", ""},
      {"bad chance", {"5", "0,5"}, Stream::Pipe, "EConvertError", "'0,5' is not a valid floating point value.", ""},
      {"both bad", {"x", "y"}, Stream::Pipe, "EConvertError", "'x' is not a valid integer value.", ""},
      {"overflowing chance", {"5", "1e4933"}, Stream::File, "EConvertError",
       "'1e4933' is not a valid floating point value.", ""},
      {"full disk", {"5", "0.5"}, Stream::DevFull, "EInOutError", "I/O error 112.", ""},
      {"closed output", {"5", "0.5"}, Stream::Closed, "EInOutError", "I/O error 105.", ""},
      {"reader gone, long output", {longOutputCount, "0.5"}, Stream::BrokenPipe, "EInOutError",
       "I/O error 232.", ""},
      // Held to the end: the last write-out fails and is reported too.
      {"reader gone, short output", {"5", "0.5"}, Stream::BrokenPipe, "EInOutError", "I/O error 232.", ""},
  };
  for (const FailureCase& c : cases) {
    RunOptions options;
    options.output = c.output;
    const Outcome outcome = RunProgram(Program, c.arguments, options);
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_TRUE(std::regex_match(outcome.error, std::regex(ReportPattern("subseqgen", c.className, Quoted(c.message)))))
        << c.name << ": standard error was [" << outcome.error << "]";
    EXPECT_EQ(outcome.output, c.output_seen) << c.name;
  }
}

TEST(FailureReport, BothConversionsRaiseFromOnePlace) {
  const std::string integer = AddressOf(RunProgram(Program, {"x"}).error);
  const std::string real = AddressOf(RunProgram(Program, {"5", "x"}).error);
  EXPECT_NE(integer, "");
  EXPECT_EQ(integer, real);
  // And the same in every run, despite address randomisation.
  EXPECT_EQ(AddressOf(RunProgram(Program, {"y"}).error), integer);
}

TEST(FailureReport, LongReportIsCutAfter1023Bytes) {
  const std::string argument(2000, 'a');
  const Outcome outcome = RunProgram(Program, {argument});
  EXPECT_EQ(outcome.status, 1);
  const std::string head = "Exception EConvertError in module subseqgen at " + AddressOf(outcome.error) + ".\r\n'";
  const std::string full = head + argument + "' is not a valid integer value.\r\n";
  ASSERT_EQ(outcome.error.size(), 1025u);
  EXPECT_EQ(outcome.error, full.substr(0, 1023) + "\r\n");
}

TEST(FailureReport, ClosedStandardErrorStillEndsWithStatusOne) {
  RunOptions options;
  options.error = Stream::Closed;
  EXPECT_EQ(RunProgram(Program, {"x"}, options).status, 1);
  options.output = Stream::DevFull;
  EXPECT_EQ(RunProgram(Program, {"5", "0.5"}, options).status, 1);
}

TEST(FailureReport, CountsTooLargeForMemoryFailBeforeAnythingIsWritten) {
#ifdef SUBSEQGEN_SANITIZED
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  RunOptions options;
  options.addressSpaceLimit = 256ull << 20;
  for (const char* count : {"2147483647", "$7FFFFFFF", "100000000"}) {
    const Outcome outcome = RunProgram(Program, {count, "0.5"}, options);
    EXPECT_EQ(outcome.status, 1) << count;
    EXPECT_TRUE(std::regex_match(outcome.error, std::regex(ReportPattern("subseqgen", "EOutOfMemory", "Out of memory\\."))))
        << count << ": standard error was [" << outcome.error << "]";
    EXPECT_EQ(outcome.output, "") << count;
  }
}

TEST(FailureReport, ControlCDuringALongRunIsReportedAfterTheHeldBytes) {
  RunOptions options;
  bool interrupted = false;
  options.onOutput = [&](int pid, const std::string& output) {
    if (!interrupted && output.size() > 1000000) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  };
  const Outcome outcome = RunProgram(Program, {"30000000", "0.5"}, options);
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(std::regex_match(outcome.error, std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
      << outcome.error;
  // The bytes held when the run stopped came out before the report: the
  // output ends with a whole item and its space.
  EXPECT_EQ(outcome.output.substr(0, 12), "30000000 149");
  EXPECT_EQ(outcome.output.back(), ' ');
}

TEST(FailureReport, PlatformFaultsBecomeTheirClasses) {
  for (const FaultCase& c : FaultCases("fault_program", "[0-9A-F]{8,16}")) {
    const Outcome outcome = RunProgram(FaultProgram, {c.fault});
    EXPECT_EQ(outcome.status, 1) << c.fault;
    EXPECT_TRUE(std::regex_match(outcome.error, std::regex(ReportPattern("fault_program", c.className, c.message))))
        << c.fault << ": standard error was [" << outcome.error << "]";
    // The line the run had written, but the pipe's channel still held, came first.
    EXPECT_EQ(outcome.output, "42\r\n") << c.fault;
  }
}

TEST(FailureReport, FaultWithoutReporterGivesTheRuntimeErrorLine) {
  const Outcome outcome = RunProgram(FaultProgram, {"unreported"});
  EXPECT_EQ(outcome.status, 216);
  EXPECT_EQ(outcome.error, "");
  EXPECT_TRUE(std::regex_match(outcome.output, std::regex(std::string("42\r\nRuntime error 216 at [0-9A-F]{8}") +
                                                          std::string(1, '\0') + "\r\n")))
      << outcome.output;
}

}  // namespace
