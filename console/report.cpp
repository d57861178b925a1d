#include "console/report.h"

#include <new>
#include <string>
#include <utility>

#include "console/format.h"
#include "console/messages.h"
#include "generator/output.h"
#include "platform/platform.h"

std::int32_t ExitStatus = 0;
bool FailureReporterInstalled = false;

namespace {

// How a platform fault is reported: its class, its message, and the exit
// number of the "Runtime error" line when no reporter is installed.
struct FaultClass {
  std::uint32_t Code;
  const char* ClassName;
  const char* Message;  // null for the access violation, whose message is built
  std::int32_t RuntimeErrorNumber;
  std::unique_ptr<EExternal> (*Make)(std::string message, const TFaultRecord& fault);
};

template <class Failure>
std::unique_ptr<EExternal> MakeFailure(std::string message, const TFaultRecord& fault) {
  return std::make_unique<Failure>(std::move(message), fault);
}

#define SUBSEQGEN_FAULT(code, Class, message, number) {code, #Class, message, number, &MakeFailure<Class>}

constexpr std::uint32_t AccessViolationCode = 0xC0000005;

const FaultClass FaultTable[] = {
    SUBSEQGEN_FAULT(AccessViolationCode, EAccessViolation, nullptr, 216),
    SUBSEQGEN_FAULT(0xC00000FD, EStackOverflow, "Stack overflow", 202),
    SUBSEQGEN_FAULT(0xC000013A, EControlC, "Control-C hit", 217),
    SUBSEQGEN_FAULT(0xC000008E, EZeroDivide, "Floating point division by zero", 200),
    SUBSEQGEN_FAULT(0xC0000091, EOverflow, "Floating point overflow", 205),
    SUBSEQGEN_FAULT(0xC0000093, EUnderflow, "Floating point underflow", 206),
    SUBSEQGEN_FAULT(0xC000008D, EUnderflow, "Floating point underflow", 206),
    SUBSEQGEN_FAULT(0xC0000090, EInvalidOp, "Invalid floating point operation", 207),
    SUBSEQGEN_FAULT(0xC000008F, EInvalidOp, "Invalid floating point operation", 207),
    SUBSEQGEN_FAULT(0xC0000092, EInvalidOp, "Invalid floating point operation", 207),
    SUBSEQGEN_FAULT(0xC0000094, EDivByZero, "Division by zero", 200),
    SUBSEQGEN_FAULT(0xC000008C, ERangeError, "Range check error", 201),
    SUBSEQGEN_FAULT(0xC0000095, EIntOverflow, "Integer overflow", 215),
    SUBSEQGEN_FAULT(0xC0000096, EPrivilege, "Privileged instruction", 218),
};
const FaultClass OtherFault = SUBSEQGEN_FAULT(0, EExternalException, "External exception %x", 255);

#undef SUBSEQGEN_FAULT

const FaultClass& ClassOfFault(std::uint32_t code) {
  for (const FaultClass& row : FaultTable) {
    if (row.Code == code) return row;
  }
  return OtherFault;
}

constexpr std::size_t FaultMessageSize = 512;

std::size_t FormatFaultMessage(const FaultClass& kind, const TFaultRecord& fault, char (&message)[FaultMessageSize]) {
  if (kind.Code != AccessViolationCode) return FormatInto(message, sizeof message, kind.Message, {fault.Code});
  const char* access = fault.AccessKind == 0 ? "Read" : "Write";
  char path[platform::PathBufferSize];
  std::uintptr_t base = 0;
  if (platform::ModuleOf(fault.Address, path, base)) {
    return FormatInto(message, sizeof message, "Access violation at address %p in module '%s'. %s of address %p",
                      {fault.Address, ModuleName(path, ':'), access, fault.InaccessibleAddress});
  }
  return FormatInto(message, sizeof message, "Access violation at address %p. %s of address %p",
                    {fault.Address, access, fault.InaccessibleAddress});
}

// The report of one failure, then the end with status 1. Allocates nothing,
// so that a fault handler can end here too.
[[noreturn]] void ReportFailureText(std::string_view className, const std::string_view* message,
                                    const void* address) {
  char report[1024];
  std::size_t length = FormatFailureReport(className, message, address, report, sizeof report);
  // The held bytes reach standard output before the report reaches standard
  // error. When that fails, the failed write-out is what gets reported.
  StandardOutput.FlushOutput();
  if (const std::int32_t code = StandardOutput.TakePendingIoCode(); code != 0) {
    char scratch[32];
    const std::string_view text = IoErrorText(code, scratch);
    length = FormatFailureReport("EInOutError", &text, CurrentCodeAddress(), report, sizeof report);
  }
  platform::ToConsoleCodePage(report, length);
  platform::WriteStandardError(report, length);
  platform::WriteStandardError("\r\n", 2);
  EndProcess(1);
}

// The line for a failure that arrives while no reporter is installed, on
// standard output: "Runtime error NNN at XXXXXXXX", a zero byte, CR LF.
[[noreturn]] void RuntimeErrorExit(std::int32_t number, const void* address) {
  StandardOutput.FlushOutput();
  char line[32];
  const auto lowWord = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
  FormatInto(line, 30, "Runtime error %d at %p", {number, lowWord});
  line[29] = '\0';
  line[30] = '\r';
  line[31] = '\n';
  platform::StreamHandle output;
  bool characterDevice = false;
  if (platform::BindStandardOutput(output, characterDevice)) platform::WriteStream(output, line, sizeof line);
  platform::ExitProcess(number);
}

// The message of `failure` in `message` when it has one (it belongs to the
// Exception family); else null.
const std::string_view* MessageOf(const TObject& failure, std::string_view& message) {
  const auto* exception = dynamic_cast<const Exception*>(&failure);
  if (exception == nullptr) return nullptr;
  message = exception->Message();
  return &message;
}

}  // namespace

std::string_view ModuleName(std::string_view path, char alsoSeparator) {
  // Walk whole characters: the second byte of a double-byte character may
  // look like a separator.
  const char* start = path.data();
  const char* end = path.data() + path.size();
  for (const char* p = path.data(); p < end; p = platform::NextCharacter(p)) {
    if (*p == platform::PathSeparator || (alsoSeparator != '\0' && *p == alsoSeparator)) start = p + 1;
  }
  return std::string_view(start, static_cast<std::size_t>(end - start)).substr(0, platform::PathBufferSize - 1);
}

std::size_t FormatFailureReport(std::string_view className, const std::string_view* message,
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
  const std::string_view text = message != nullptr ? *message : std::string_view();
  const std::string_view endMark = !text.empty() && text.back() != '.' ? "." : "";
  // The first line holds eight hexadecimal digits, whatever the address: an
  // offset into an image fits in them, and an address outside every image
  // keeps its low 32 bits, as it would in a 32-bit process.
  const auto printedWord = static_cast<std::uint32_t>(printed);
  return FormatInto(buffer, size, "Exception %s in module %s at %p.\r\n%s%s\r\n",
                    {className, ModuleName(path), printedWord, text, endMark});
}

std::size_t FormatFailureReport(const TObject& failure, const void* address, char* buffer, std::size_t size) {
  std::string_view message;
  return FormatFailureReport(failure.ClassName(), MessageOf(failure, message), address, buffer, size);
}

void ReportFailure(const TObject& failure, const void* address) {
  std::string_view message;
  ReportFailureText(failure.ClassName(), MessageOf(failure, message), address);
}

std::unique_ptr<EExternal> FailureFromPlatformFault(const TFaultRecord& fault) {
  const FaultClass& kind = ClassOfFault(fault.Code);
  char message[FaultMessageSize];
  const std::size_t length = FormatFaultMessage(kind, fault, message);
  return kind.Make(std::string(message, length), fault);
}

void UnhandledFaultHandler(const TFaultRecord& fault) {
  const FaultClass& kind = ClassOfFault(fault.Code);
  if (!FailureReporterInstalled) RuntimeErrorExit(kind.RuntimeErrorNumber, fault.Address);
  char message[FaultMessageSize];
  const std::string_view text(message, FormatFaultMessage(kind, fault, message));
  ReportFailureText(kind.ClassName, &text, fault.Address);
}

void UnhandledFailureHandler(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const Exception& escaped) {
    if (!FailureReporterInstalled) RuntimeErrorExit(217, escaped.FailureAddress);
    ReportFailure(escaped, escaped.FailureAddress);
  } catch (const TObject& escaped) {
    if (!FailureReporterInstalled) RuntimeErrorExit(217, nullptr);
    ReportFailure(escaped, nullptr);
  } catch (const std::bad_alloc&) {
    // Only the making of a message or a failure object can run out of memory.
    const std::string_view text = OutOfMemoryMessage;
    ReportFailureText("EOutOfMemory", &text, CurrentCodeAddress());
  }
}

void EndProcess(std::int32_t status) {
  ExitStatus = status;
  FailureReporterInstalled = false;
  StandardOutput.CloseOutput();
  platform::RemoveFaultHandler();
  platform::ExitProcess(ExitStatus);
}
