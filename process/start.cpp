#include "process/start.h"

#include <exception>
#include <new>

#include "generator/control_word.h"
#include "generator/output.h"
#include "platform/extended.h"
#include "platform/faults.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "process/report.h"
#include "progress/progress.h"
#include "runtime/conversion.h"

void RunProcess(int argc, char** argv, void (*run)(char decimalMark)) {
  platform::StartProcess(argc, argv);
  platform::InstallFaultHandler(UnhandledFaultHandler);
  // Nothing in the run catches a failure, and nothing unwinds: each reaches
  // its handler where it happens, which reports it and ends the process.
  InstallFailureReporter(UnhandledFailureHandler);
  std::set_new_handler(OutOfMemoryHandler);
  std::set_terminate(UncaughtExceptionHandler);
  FloatUnit::Reset();
  FloatUnit::LoadControlWord(StartupControlWord);
  FailureReporterInstalled = true;
  const char DecimalMark = ReadDecimalMark();
  RunProgress.Begin();
  run(DecimalMark);
  // The last held bytes go out while a failure can still be reported: a
  // test case lost on a full disk or a closed pipe must not end with 0.
  // This write-out is checked on purpose, though the end sequence's own
  // is not: a case shorter than the buffer, whose reader has gone, ends
  // with a report and status 1. What EndProcess's FlushOutput then finds
  // is nothing.
  StandardOutput.FlushOutput();
  StandardOutput.CheckOutput();
  // A network or user-space file system may tell its write error only at
  // close: the case would be lost with status 0 if the stream stayed open.
  StandardOutput.CloseStream();
  StandardOutput.CheckOutput();
  EndProcess(0);
}
