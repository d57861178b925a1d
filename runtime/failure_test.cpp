/*
 * Checks how a platform fault becomes a failure object, by setting fields of a FaultRecord by hand
 * and passing it to FailureFromPlatformFault, so no real fault is ever triggered. The tests
 * compare the class name, the message and the kept code, then the base classes, then the access
 * violation's message, which is built from the record's addresses.
 */
#include "runtime/failure.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/faults.h"

namespace {

// This program's file name as the build made it ("unit_tests.exe" on
// Windows), as a pattern.
const std::string SelfPattern = std::regex_replace(UNIT_TESTS_FILE_NAME, std::regex("\\."), "\\.");

// Where this test program's own code lies.
[[gnu::noinline]] void SomeCode() {}
// An address inside this executable's own code, which lets the message name a module whose file
// name the test knows.
const void* const InThisProgram = reinterpret_cast<const void*>(&SomeCode);

TEST(FailureFromPlatformFault, ClassAndMessageOfEachCode) {
  struct Case {
    std::uint32_t code;
    const char* className;
    const char* message;
  };
  // Several codes may share one class: 0xC0000093 and 0xC000008D both give EUnderflow. The last
  // four rows reach the fallback class, whose message prints the code in hexadecimal without
  // zero-fill, so 0x0000000A ends in "A".
  const Case cases[] = {
      {0xC00000FD, "EStackOverflow", "Stack overflow"},
      {0xC000013A, "EControlC", "Control-C hit"},
      {0xC000008E, "EZeroDivide", "Floating point division by zero"},
      {0xC0000091, "EOverflow", "Floating point overflow"},
      {0xC0000093, "EUnderflow", "Floating point underflow"},
      {0xC000008D, "EUnderflow", "Floating point underflow"},
      {0xC0000090, "EInvalidOp", "Invalid floating point operation"},
      {0xC000008F, "EInvalidOp", "Invalid floating point operation"},
      {0xC0000092, "EInvalidOp", "Invalid floating point operation"},
      {0xC0000094, "EDivByZero", "Division by zero"},
      {0xC000008C, "ERangeError", "Range check error"},
      {0xC0000095, "EIntOverflow", "Integer overflow"},
      {0xC0000096, "EPrivilege", "Privileged instruction"},
      {0xC000001D, "EExternalException", "External exception C000001D"},
      {0x80000003, "EExternalException", "External exception 80000003"},
      {0x80000004, "EExternalException", "External exception 80000004"},
      {0x0000000A, "EExternalException", "External exception A"},
  };
  for (const Case& c : cases) {
    platform::FaultRecord fault;
    fault.Code = c.code;
    const auto failure = FailureFromPlatformFault(fault);
    EXPECT_STREQ(failure->ClassName(), c.className) << std::hex << c.code;
    EXPECT_EQ(failure->Message(), c.message) << std::hex << c.code;
    EXPECT_EQ(failure->Fault.Code, c.code);
  }
}

TEST(FailureFromPlatformFault, ClassesSitInTheirFamilies) {
  platform::FaultRecord fault;
  fault.Code = 0xC000008E;
  // The temporary owner lives until the end of the full expression, so the pointer from get() is
  // still valid while the cast looks at it.
  EXPECT_NE(dynamic_cast<EMathError*>(FailureFromPlatformFault(fault).get()), nullptr);
  fault.Code = 0xC0000094;
  EXPECT_NE(dynamic_cast<EIntError*>(FailureFromPlatformFault(fault).get()), nullptr);
  fault.Code = 0xC0000005;
  EXPECT_NE(dynamic_cast<EAccessViolation*>(FailureFromPlatformFault(fault).get()), nullptr);
}

TEST(FailureFromPlatformFault, AccessViolationMessage) {
  platform::FaultRecord fault;
  fault.Code = 0xC0000005;
  fault.InaccessibleAddress = reinterpret_cast<const void*>(std::uintptr_t{0xABCD});
  // Address and AccessKind keep their defaults here, and the message then says address 00000000,
  // names no module and reports a read.
  EXPECT_EQ(FailureFromPlatformFault(fault)->Message(),
            "Access violation at address 00000000. Read of address 0000ABCD");
  fault.Address = InThisProgram;
  fault.AccessKind = 1;
  const std::string message = FailureFromPlatformFault(fault)->Message();
  // The code address varies from run to run, so only its form is matched: eight digits at least,
  // up to sixteen for a 64-bit address.
  EXPECT_TRUE(std::regex_match(message, std::regex("Access violation at address [0-9A-F]{8,16} in module '" +
                                                   SelfPattern + "'\\. Write of address 0000ABCD")))
      << message;
}

}  // namespace
