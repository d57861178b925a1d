// How the program ends on failures: the report on standard error, byte for
// byte, what still reached standard output, and the exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/launch.h"
#include "tests/reference_case.h"
#include "tests/report_patterns.h"
// Which faults the processor family raises.
#include SUBSEQGEN_FAULT_INSTRUCTIONS

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;
const std::string FaultProgram = FAULT_PROGRAM;
// The module names of the reports, as patterns.
const std::string ProgramModule = Quoted(ReportedFileName("subseqgen"));
const std::string FaultModule = Quoted(ReportedFileName("fault_program"));
// The report of a control-C, whenever it comes.
const std::regex ControlCReport(ReportPattern(ProgramModule, "EControlC", "Control-C hit\\."));

// What every run a control-C ended shows: the interrupt was sent, the
// status is 1, and `report` (standard error, or the part of a shared file
// from the report on) is the control-C's report.
void ExpectEndedByControlC(const Launched& run, const std::string& report) {
  ASSERT_TRUE(run.interrupted);
  EXPECT_EQ(run.status, ControlCStatus);
  EXPECT_TRUE(std::regex_match(report, ControlCReport)) << report;
}

TEST(FailureReport, HostileStreamsAndBadArguments) {
  const std::string brokenPipe = std::string("I/O error ") + BrokenPipeCodePattern + "\\.";
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    Output output;
    std::string className;
    std::string message;  // a pattern, with its end mark
  };
  const Case cases[] = {
      {"no arguments", {}, Output::Pipe, "EConvertError", Quoted("'' is not a valid integer value.")},
      {"bad count", {"12 ", "0.5"}, Output::Pipe, "EConvertError", Quoted("'12 ' is not a valid integer value.")},
      {"missing chance", {"5"}, Output::Pipe, "EConvertError", Quoted("'' is not a valid floating point value.")},
      {"missing chance, on a file",
       {"5"},
       Output::File,
       "EConvertError",
       Quoted("'' is not a valid floating point value.")},
      {"bad chance", {"5", "0,5"}, Output::Pipe, "EConvertError", Quoted("'0,5' is not a valid floating point value.")},
      {"both bad", {"x", "y"}, Output::Pipe, "EConvertError", Quoted("'x' is not a valid integer value.")},
      {"overflowing chance",
       {"5", "1e4933"},
       Output::File,
       "EConvertError",
       Quoted("'1e4933' is not a valid floating point value.")},
      {"no standard output", {"5", "0.5"}, Output::None, "EInOutError", Quoted("I/O error 105.")},
      {"reader gone, long output", {"3000", "0.5"}, Output::ReaderGone, "EInOutError", brokenPipe},
      // Held to the end: the last write-out fails and is reported too.
      {"reader gone, short output", {"5", "0.5"}, Output::ReaderGone, "EInOutError", brokenPipe},
  };
  for (const Case& c : cases) {
    if (c.output == Output::None && ClosedOutputRefusal != nullptr) {
      std::cout << c.why << ": skipped, " << ClosedOutputRefusal << "\n";
      continue;
    }
    LaunchOptions options;
    options.output = c.output;
    const Launched run = Launch(Program, c.arguments, options);
    EXPECT_EQ(run.status, 1u) << c.why;
    EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern(ProgramModule, c.className, c.message))))
        << c.why << ": standard error was [" << run.error << "]";
    EXPECT_EQ(run.output, "") << c.why;
  }
}

TEST(FailureReport, BothConversionsRaiseFromOnePlace) {
  const std::string integer = AddressOf(Launch(Program, {"x"}).error);
  const std::string real = AddressOf(Launch(Program, {"5", "x"}).error);
  EXPECT_NE(integer, "");
  EXPECT_EQ(integer, real);
  // And the same in every run, despite address randomisation: an offset into
  // the image, wherever it was loaded.
  EXPECT_EQ(AddressOf(Launch(Program, {"y"}).error), integer);
}

TEST(FailureReport, LongReportIsCutAfter1023Bytes) {
  const std::string argument(2000, 'a');
  const Launched run = Launch(Program, {argument});
  EXPECT_EQ(run.status, 1u);
  const std::string head =
      "Exception EConvertError in module " + ReportedFileName("subseqgen") + " at " + AddressOf(run.error) + ".\r\n'";
  const std::string full = head + argument + "' is not a valid integer value.\r\n";
  ASSERT_EQ(run.error.size(), 1025u);
  EXPECT_EQ(run.error, full.substr(0, 1023) + "\r\n");
}

TEST(FailureReport, NoStandardErrorStillEndsWithStatusOne) {
  LaunchOptions options;
  options.errorGiven = false;
  EXPECT_EQ(Launch(Program, {"x"}, options).status, 1u);
  options.output = Output::ReaderGone;
  EXPECT_EQ(Launch(Program, {"3000", "0.5"}, options).status, 1u);
}

TEST(FailureReport, ControlCDuringALongRunIsReportedAfterTheHeldBytes) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  LaunchOptions options;
  options.interruptWhen = [](const std::string& output) { return output.size() > 1000000; };
  const Launched run = Launch(Program, {"30000000", "0.5"}, options);
  ASSERT_NO_FATAL_FAILURE(ExpectEndedByControlC(run, run.error));
  // The bytes held when the run stopped came out before the report: the
  // output ends with a whole item and its space.
  EXPECT_EQ(run.output.substr(0, 12), "30000000 149");
  EXPECT_EQ(run.output.back(), ' ');
}

// The largest count counts its kept items before its first write, a tenth
// of a second or more; a control-C as soon as the program can take one ends
// it there, before anything is written.
TEST(FailureReport, ControlCWhileTheKeptItemsAreCountedEndsTheRunThere) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  LaunchOptions options;
  options.interruptWhenCaught = true;
  const Launched run = Launch(Program, {"2147483647", "0.5"}, options);
  ASSERT_NO_FATAL_FAILURE(ExpectEndedByControlC(run, run.error));
  EXPECT_EQ(run.output, "");
}

// Only a fraction of exactly 0 lies below the chance 1e-20: the largest
// count keeps one item, in its kept sequence, which comes first, after the
// count of the kept items. Its left-out items are passed in lanes without a
// write, in less time than a control-C can be aimed at, so the control-C a
// moment in meets the run wherever it is (the count, the kept sequence or
// the full one) and ends it there: before the report, the first line and
// whole elements at most, never the whole case.
TEST(FailureReport, ControlCWhileFewItemsAreKeptEndsTheRunThere) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  LaunchOptions options;
  options.interruptAfter = 300;
  // On one thread, the slowest way through the full sequence.
  options.oneProcessor = true;
  const Launched run = Launch(Program, {"2147483647", "1e-20"}, options);
  ASSERT_NO_FATAL_FAILURE(ExpectEndedByControlC(run, run.error));
  const std::string firstLine = "1 2147483647\r\n";
  if (run.output.empty()) return;
  ASSERT_EQ(run.output.substr(0, firstLine.size()), firstLine);
  EXPECT_TRUE(run.output.size() == firstLine.size() || run.output.back() == ' ' || run.output.back() == '\n')
      << run.output.size() << " bytes";
}

// A write that waits on a pipe nobody reads does not hold the control-C:
// the run ends at once with its report, the held bytes given up.
TEST(FailureReport, ControlCEndsAWriteBlockedOnAPipeNobodyReads) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  LaunchOptions options;
  options.output = Output::Unread;
  options.interruptWhenBlocked = true;
  const Launched run = Launch(Program, {"30000000", "0.5"}, options);
  ASSERT_NO_FATAL_FAILURE(ExpectEndedByControlC(run, run.error));
}

// The same, and the reader goes at the control-C, as the next program of a
// pipeline that the control-C ended: the waiting write then fails, and
// since the control-C has arrived, the run ends as the control-C, not as a
// failed write.
TEST(FailureReport, ControlCEndsTheRunWhenTheReaderGoesAtItToo) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  LaunchOptions options;
  options.output = Output::Unread;
  options.interruptWhenBlocked = true;
  options.readerGoneAtInterrupt = true;
  const Launched run = Launch(Program, {"30000000", "0.5"}, options);
  ASSERT_NO_FATAL_FAILURE(ExpectEndedByControlC(run, run.error));
}

// Standard output and standard error into one file, and a control-C in the
// middle of the run: the held bytes come out before the report, so the
// report follows an exact prefix of the test case that ends where the run
// stopped, with a whole item, not where a buffer ended.
TEST(FailureReport, HeldBytesComeBeforeTheReportInOneFile) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  LaunchOptions options;
  options.output = Output::File;
  options.errorIntoOutput = true;
  options.interruptWhen = [](const std::string& output) { return output.size() > 100000; };
  const Launched run = Launch(Program, {"30000000", "0.5"}, options);
  const std::size_t report = run.output.find("Exception ");
  ASSERT_NE(report, std::string::npos) << "no report in the file";
  ASSERT_NO_FATAL_FAILURE(ExpectEndedByControlC(run, run.output.substr(report)));
  const std::string written = run.output.substr(0, report);
  ASSERT_GT(written.size(), 100000u);
  EXPECT_EQ(written.back(), ' ');
  EXPECT_TRUE(written == ReferenceCase(30000000, 0.5L, written.size()).substr(0, written.size()))
      << "the " << written.size() << " bytes before the report are no prefix of the test case";
}

// The code symbols of a built program, read from the table the build made
// with nm ("ADDRESS TYPE NAME" by address, names demangled), and the address
// at which its image starts.
struct SymbolTable {
  std::uint64_t imageStart = 0;
  std::vector<std::pair<std::uint64_t, std::string>> code;
};

SymbolTable ReadSymbols(const std::string& path) {
  SymbolTable table;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    // An undefined symbol has no address.
    if (!(fields >> address >> type) || address.find_first_not_of("0123456789abcdef") != std::string::npos ||
        !std::getline(fields >> std::ws, name)) {
      continue;
    }
    const std::uint64_t value = std::stoull(address, nullptr, 16);
    if (name == ImageStartSymbol) table.imageStart = value;
    if (type == "t" || type == "T") table.code.emplace_back(value, name);
  }
  return table;
}

// The name of the code symbol that holds `address`: the last one at or below it.
std::string SymbolAt(const SymbolTable& table, std::uint64_t address) {
  std::string holder;
  for (const auto& [start, name] : table.code) {
    if (start <= address) holder = name;
  }
  return holder;
}

// The printed address, an offset into the image, points into the code that
// raised the failure, as the program's own symbol table says: the shared
// raise point of both conversions, and the instruction of a fault.
TEST(FailureReport, PrintedAddressLiesInTheCodeThatRaised) {
  if (FaultsRefusal != nullptr) GTEST_SKIP() << FaultsRefusal;
  const SymbolTable program = ReadSymbols(SUBSEQGEN_SYMBOLS);
  const SymbolTable faults = ReadSymbols(FAULT_PROGRAM_SYMBOLS);
  ASSERT_FALSE(program.code.empty()) << SUBSEQGEN_SYMBOLS;
  ASSERT_FALSE(faults.code.empty()) << FAULT_PROGRAM_SYMBOLS;
  struct Case {
    const std::string& program;
    const SymbolTable& symbols;
    std::vector<std::string> arguments;
    const char* function;  // the start of its name
  };
  const std::string faultProgram = FaultProgram;
  const Case cases[] = {
      {Program, program, {"x"}, "(anonymous namespace)::RaiseConvertError("},
      {Program, program, {"5", "x"}, "(anonymous namespace)::RaiseConvertError("},
      {faultProgram, faults, {"read"}, "(anonymous namespace)::CauseFault("},
      {faultProgram, faults, {"privileged"}, "(anonymous namespace)::CauseFault("},
      // A worker's fault, where the worker read.
      {faultProgram, faults, {"worker"}, "(anonymous namespace)::ReadNowhereOnClaim("},
      {faultProgram, faults, {"worker-awaited"}, "(anonymous namespace)::ReadNowhereOnceAwaited("},
      {faultProgram, faults, {"idle-worker"}, "(anonymous namespace)::ReadNowhere("},
  };
  for (const Case& c : cases) {
    const Launched run = Launch(c.program, c.arguments);
    const std::string printed = AddressOf(run.error);
    const std::string what = c.program + " " + ::testing::PrintToString(c.arguments) + " at " + printed;
    ASSERT_NE(printed, "") << what << ": " << run.error;
    const std::string holder = SymbolAt(c.symbols, c.symbols.imageStart + std::stoull(printed, nullptr, 16));
    EXPECT_EQ(holder.rfind(c.function, 0), 0u) << what << " lies in [" << holder << "]";
  }
}

TEST(FailureReport, PlatformFaultsBecomeTheirClasses) {
  if (FaultsRefusal != nullptr) GTEST_SKIP() << FaultsRefusal;
  for (const FaultCase& c : FaultCases(ReportedFileName("fault_program"), AbsoluteAddressPattern)) {
    if (!RaisesFault(c.fault)) continue;
    const Launched run = Launch(FaultProgram, {c.fault});
    EXPECT_EQ(run.status, 1u) << c.fault;
    EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern(FaultModule, c.className, c.message))))
        << c.fault << ": standard error was [" << run.error << "]";
    // An access violation's message holds the fault's own, absolute address:
    // the image's start, which lies on a page boundary, plus the report's
    // offset into it. A wrong or wrongly written address breaks the sum.
    if (c.className == "EAccessViolation") {
      std::smatch absolute;
      ASSERT_TRUE(std::regex_search(run.error, absolute, std::regex("Access violation at address ([0-9A-F]+) ")))
          << run.error;
      const std::uint64_t fault = std::stoull(absolute[1].str(), nullptr, 16);
      const std::uint64_t offset = std::stoull(AddressOf(run.error), nullptr, 16);
      EXPECT_TRUE(fault > offset && (fault - offset) % 4096 == 0)
          << c.fault << ": the fault at " << absolute[1] << " is no page boundary plus the offset "
          << AddressOf(run.error);
    }
    // The line the run had written, but the pipe's channel still held, came first.
    EXPECT_EQ(run.output, "42\r\n") << c.fault;
  }
}

// A failure while no reporter is installed gets the Runtime error line,
// with the number of its kind and the absolute address of its raise point:
// a fault, and a failure object, raised from the run.
TEST(FailureReport, FailureWithoutReporterGivesTheRuntimeErrorLine) {
  if (FaultsRefusal != nullptr) GTEST_SKIP() << FaultsRefusal;
  struct Case {
    const char* fault;
    unsigned long number;
  };
  for (const Case& c : {Case{"unreported", 216}, Case{"unreported-object", 217}}) {
    const Launched run = Launch(FaultProgram, {c.fault});
    const std::string number = std::to_string(c.number);
    EXPECT_EQ(run.status, c.number) << c.fault;
    EXPECT_EQ(run.error, "") << c.fault;
    EXPECT_TRUE(std::regex_match(
        run.output, std::regex("42\r\nRuntime error " + number + " at [0-9A-F]{8}" + std::string(1, '\0') + "\r\n")))
        << c.fault << ": " << run.output;
    EXPECT_EQ(run.output.find("at 00000000"), std::string::npos) << c.fault << ", no raise point: " << run.output;
  }
}

}  // namespace
