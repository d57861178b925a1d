#include "process/report.h"

#include <cstdlib>
#include <cstring>

#include "generator/output.h"
#include "platform/faults.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "progress/progress.h"
#include "runtime/format.h"
#include "runtime/messages.h"
#include "runtime/module_name.h"

std::int32_t ExitStatus = 0;
bool FailureReporterInstalled = false;

namespace {

// The message of `failure` when it has one (it belongs to the Exception
// family); it lives as long as `failure`.
std::optional<std::string_view> MessageOf(const TObject& failure) {
  const auto* exception = dynamic_cast<const Exception*>(&failure);
  if (exception == nullptr) return std::nullopt;
  return std::string_view(exception->Message());
}

// Offers a failure that escaped the run (`object`, null for a class the
// program does not know) to the system and reports it, or gives the
// "Runtime error" line while no reporter is installed. Never returns.
[[noreturn]] void ReportEscaped(const void* object, std::string_view className, std::optional<std::string_view> message,
                                const void* address, bool interrupted) {
  // Offered to the system first, as every fault is: it returns only when
  // the program is to handle the failure itself.
  platform::OfferFailure(object, address);
  if (!FailureReporterInstalled) RuntimeErrorExit(FailureObjectRuntimeError, address);
  ReportFailure(className, message, address, interrupted);
}

}  // namespace

std::size_t FormatFailureReport(std::string_view className, std::optional<std::string_view> message,
                                const void* address, char* buffer, std::size_t size) {
  char path[platform::PathBufferSize];
  std::uintptr_t base = 0;
  std::uintptr_t printed = reinterpret_cast<std::uintptr_t>(address);
  if (platform::ModuleOf(address, path, base)) {
    printed -= base;
  } else {
    platform::ProgramPath(path);
    // The program's own image starts one page in, as on Windows.
    if (printed != 0) printed -= 0x1000;
  }
  const std::string_view text = message.value_or(std::string_view());
  const std::string_view endMark = !text.empty() && text.back() != '.' ? "." : "";
  // The first line holds eight hexadecimal digits, whatever the address: an
  // offset into an image fits in them, and an address outside every image
  // keeps its low 32 bits, as it would in a 32-bit process.
  const auto printedWord = static_cast<std::uint32_t>(printed);
  return FormatInto(buffer, size, "Exception %s in module %s at %p.\r\n%s%s\r\n",
                    {className, ModuleName(path), printedWord, text, endMark});
}

std::size_t FormatFailureReport(const TObject& failure, const void* address, char* buffer, std::size_t size) {
  return FormatFailureReport(failure.ClassName(), MessageOf(failure), address, buffer, size);
}

void ReportFailure(std::string_view className, std::optional<std::string_view> message, const void* address,
                   bool interrupted) {
  // A stream that nobody reads must not hold the end for ever.
  platform::BoundWaitsForRoom();
  char report[1024];
  std::size_t length = FormatFailureReport(className, message, address, report, sizeof report);
  // The held bytes reach standard output before the report reaches standard
  // error. When that fails, the failed write-out is what gets reported.
  StandardOutput.FlushOutput();
  if (const std::int32_t code = StandardOutput.TakePendingIoCode(); code != 0) {
    char scratch[32];
    const std::string_view text = IoErrorText(code, scratch);
    length = FormatFailureReport("EInOutError", text, CurrentCodeAddress(), report, sizeof report);
  }
  platform::ToConsoleCodePage(report, length);
  // The report starts where the progress line began, and nothing of it stays.
  RunProgress.Erase();
  platform::WriteStandardError(report, length);
  platform::WriteStandardError("\r\n", 2);
  EndProcess(1, interrupted);
}

void RuntimeErrorExit(std::int32_t number, const void* address) {
  platform::BoundWaitsForRoom();
  RunProgress.Erase();
  StandardOutput.FlushOutput();
  constexpr char Template[] = "Runtime error     at 00000000";
  // Where the two fields end: the number's last digit is the template's
  // 17th character, the address's last digit its 29th.
  constexpr std::size_t NumberEnd = 17;
  constexpr std::size_t AddressEnd = sizeof Template - 1;
  // The template with its zero byte, then CR LF: the zero byte belongs to
  // the line as it is written, it is no terminator left over.
  char line[sizeof Template + 2];
  std::memcpy(line, Template, sizeof Template);
  line[sizeof Template] = '\r';
  line[sizeof Template + 1] = '\n';
  const auto fillRightAligned = [&line](std::size_t end, std::uint32_t value, std::uint32_t base) {
    std::size_t position = end;
    do {
      line[--position] = "0123456789ABCDEF"[value % base];
      value /= base;
    } while (value != 0 && position > 0);
  };
  fillRightAligned(NumberEnd, static_cast<std::uint32_t>(number), 10);
  fillRightAligned(AddressEnd, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)), 16);
  platform::StreamHandle output;
  if (platform::BindStandardOutput(output)) platform::WriteStream(output, line, sizeof line);
  platform::ExitProcess(number);
}

void UnhandledFaultHandler(const platform::FaultRecord& fault) {
  const FaultClass& kind = ClassOfFault(fault.Code);
  if (!FailureReporterInstalled) RuntimeErrorExit(kind.RuntimeErrorNumber, fault.Address);
  char message[FaultMessageSize];
  const std::string_view text(message, FormatFaultMessage(fault, message));
  ReportFailure(kind.ClassName, text, fault.Address);
}

void UnhandledFailureHandler(const Exception& failure) {
  ReportEscaped(&failure, failure.ClassName(), std::string_view(failure.Message()), failure.FailureAddress,
                dynamic_cast<const EControlC*>(&failure) != nullptr);
}

void OutOfMemoryHandler() {
  // Only the making of a message or a failure object can run out of memory.
  ReportEscaped(nullptr, "EOutOfMemory", OutOfMemoryMessage, CurrentCodeAddress(), false);
}

void UncaughtExceptionHandler() {
  char name[platform::ExceptionNameSize];
  const std::size_t length = platform::CurrentExceptionName(name);
  if (length == 0) std::abort();
  ReportEscaped(nullptr, std::string_view(name, length), std::nullopt, nullptr, false);
}

void EndProcess(std::int32_t status, bool interrupted) {
  RunProgress.Erase();
  ExitStatus = status;
  FailureReporterInstalled = false;
  StandardOutput.FlushOutput();
  platform::RemoveFaultHandler();
  // Ended by a control-C, the process ends as the caller expects of one: on
  // POSIX by SIGINT, so that a shell's loop stops too, not only this run.
  if (interrupted) platform::ExitAfterInterrupt(ExitStatus);
  platform::ExitProcess(ExitStatus);
}
