// The codes in which the platform services report failures and faults.
//
// Every failing service reports a Windows error code, and every fault a
// Windows exception code, whatever the system, so that a failure reads the
// same in a report from either build. Both sets are named once, here.
#pragma once

#include <cstdint>

namespace platform {

// The Windows error codes the services report (GetLastError's values).
namespace error {
inline constexpr std::int32_t AccessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr std::int32_t InvalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr std::int32_t WriteProtect = 19;         // ERROR_WRITE_PROTECT
inline constexpr std::int32_t GeneralFailure = 31;       // ERROR_GEN_FAILURE
inline constexpr std::int32_t InvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::int32_t DiskFull = 112;            // ERROR_DISK_FULL
inline constexpr std::int32_t FileTooLarge = 223;        // ERROR_FILE_TOO_LARGE
inline constexpr std::int32_t NoData = 232;              // ERROR_NO_DATA: the pipe is being closed
inline constexpr std::int32_t OperationAborted = 995;    // ERROR_OPERATION_ABORTED: a write given up at a control-C
inline constexpr std::int32_t IoDevice = 1117;           // ERROR_IO_DEVICE
inline constexpr std::int32_t DiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
}  // namespace error

// The Windows exception codes of the faults (the STATUS_ values).
namespace status {
inline constexpr std::uint32_t DatatypeMisalignment = 0x80000002;
inline constexpr std::uint32_t Breakpoint = 0x80000003;
inline constexpr std::uint32_t SingleStep = 0x80000004;
inline constexpr std::uint32_t AccessViolation = 0xC0000005;
inline constexpr std::uint32_t InPageError = 0xC0000006;
inline constexpr std::uint32_t IllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t ArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t FloatDenormalOperand = 0xC000008D;
inline constexpr std::uint32_t FloatDivideByZero = 0xC000008E;
inline constexpr std::uint32_t FloatInexactResult = 0xC000008F;
inline constexpr std::uint32_t FloatInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t FloatOverflow = 0xC0000091;
inline constexpr std::uint32_t FloatStackCheck = 0xC0000092;
inline constexpr std::uint32_t FloatUnderflow = 0xC0000093;
inline constexpr std::uint32_t IntegerDivideByZero = 0xC0000094;
inline constexpr std::uint32_t IntegerOverflow = 0xC0000095;
inline constexpr std::uint32_t PrivilegedInstruction = 0xC0000096;
inline constexpr std::uint32_t StackOverflow = 0xC00000FD;
inline constexpr std::uint32_t ControlCExit = 0xC000013A;
// A failure object of the program, as the system sees it when it is offered
// or left to it: an application's own code by Microsoft's convention
// (severity error, the customer bit), "ssg" for the program, so that it
// meets no code of the system or of another runtime (C++ of Visual C++ is
// E06D7363, "msc").
inline constexpr std::uint32_t FailureObject = 0xE0737367;
}  // namespace status

}  // namespace platform
