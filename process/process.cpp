#include "process/process.h"

#include <exception>

#include "foundation/control_word.h"
#include "foundation/conversion.h"
#include "foundation/output.h"
#include "foundation/progress.h"
#include "platform/extended.h"
#include "platform/platform.h"
#include "process/report.h"

void RunProcess(int argc, char** argv, void (*run)(char decimalMark)) {
  platform::StartProcess(argc, argv);
  platform::InstallFaultHandler(UnhandledFaultHandler);
  FloatUnit::Reset();
  FloatUnit::LoadControlWord(StartupControlWord);
  FailureReporterInstalled = true;
  const char DecimalMark = ReadDecimalMark();
  RunProgress.Begin();
  try {
    run(DecimalMark);
    // The last held bytes go out while a failure can still be reported: a
    // test case lost on a full disk or a closed pipe must not end with 0.
    // This write-out is checked on purpose, though the end sequence's own
    // is not (FailureReport.HostileStreamsAndBadArguments, "reader gone,
    // short output", holds it); what CloseOutput then finds is nothing.
    StandardOutput.FlushOutput();
    StandardOutput.CheckOutput();
  } catch (...) {
    UnhandledFailureHandler(std::current_exception());
  }
  EndProcess(0);
}
