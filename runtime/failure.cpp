/*
 * Turns platform fault records into typed exceptions and passes raised failures to an installable
 * reporter. A fault code selects a row of a constant table, which supplies both the message
 * pattern and the function that builds the exception; an interrupt takes the same path before it
 * is raised. The reporter pointer is the one piece of mutable state here and starts null, so a
 * reporter must be installed before a failure arrives for it to be reported.
 */
#include "runtime/failure.h"

#include <cstdlib>

#include "platform/faults.h"
#include "platform/process.h"
#include "runtime/format.h"
#include "runtime/module_name.h"

const void* CurrentCodeAddress() { return SUBSEQGEN_RETURN_ADDRESS(); }

namespace {

FailureReporter installedReporter = nullptr;

}  // namespace

void InstallFailureReporter(FailureReporter reporter) { installedReporter = reporter; }

// Does not return: if the reporter comes back, or none is installed, the process aborts.
void ReportRaised(const Exception& failure) {
  if (installedReporter != nullptr) installedReporter(failure);
  std::abort();
}

void RaiseInterrupt(const void* address) {
  Raise(std::move(*FailureFromPlatformFault(platform::TakeInterrupt())), address);
}

// Reads the return address itself, so the failure carries the caller's address; going through
// CurrentCodeAddress would give one inside this function.
void RaiseInterruptHere() { RaiseInterrupt(SUBSEQGEN_RETURN_ADDRESS()); }

namespace {

// Each instantiation has the same signature, so one pointer type in the table can build every
// class.
template <class Failure>
std::unique_ptr<EExternal> MakeFailure(std::string message, const platform::FaultRecord& fault) {
  return std::make_unique<Failure>(std::move(message), fault);
}

#define SUBSEQGEN_FAULT(code, Class, message, number) \
  { code, #Class, message, number, &MakeFailure<Class> }

namespace status = platform::status;

// A null message marks the access violation, whose text needs addresses from the record. Different
// codes may share a class, as FloatInexactResult and FloatStackCheck both give EInvalidOp.
const FaultClass FaultTable[] = {
    SUBSEQGEN_FAULT(status::AccessViolation, EAccessViolation, nullptr, 216),
    SUBSEQGEN_FAULT(status::StackOverflow, EStackOverflow, "Stack overflow", 202),
    SUBSEQGEN_FAULT(status::ControlCExit, EControlC, "Control-C hit", 217),
    SUBSEQGEN_FAULT(status::FloatDivideByZero, EZeroDivide, "Floating point division by zero", 200),
    SUBSEQGEN_FAULT(status::FloatOverflow, EOverflow, "Floating point overflow", 205),
    SUBSEQGEN_FAULT(status::FloatUnderflow, EUnderflow, "Floating point underflow", 206),
    SUBSEQGEN_FAULT(status::FloatDenormalOperand, EUnderflow, "Floating point underflow", 206),
    SUBSEQGEN_FAULT(status::FloatInvalidOperation, EInvalidOp, "Invalid floating point operation", 207),
    SUBSEQGEN_FAULT(status::FloatInexactResult, EInvalidOp, "Invalid floating point operation", 207),
    SUBSEQGEN_FAULT(status::FloatStackCheck, EInvalidOp, "Invalid floating point operation", 207),
    SUBSEQGEN_FAULT(status::IntegerDivideByZero, EDivByZero, "Division by zero", 200),
    SUBSEQGEN_FAULT(status::ArrayBoundsExceeded, ERangeError, "Range check error", 201),
    SUBSEQGEN_FAULT(status::IntegerOverflow, EIntOverflow, "Integer overflow", 215),
    SUBSEQGEN_FAULT(status::PrivilegedInstruction, EPrivilege, "Privileged instruction", 218),
};
// Its code 0 is never compared: the pattern receives the fault's own code, so an unlisted 0x1234
// reads "External exception 1234".
const FaultClass OtherFault = SUBSEQGEN_FAULT(0, EExternalException, "External exception %x", 255);

#undef SUBSEQGEN_FAULT

}  // namespace

const FaultClass& ClassOfFault(std::uint32_t code) {
  for (const FaultClass& row : FaultTable) {
    if (row.Code == code) return row;
  }
  return OtherFault;
}

std::size_t FormatFaultMessage(const platform::FaultRecord& fault, char (&message)[FaultMessageSize]) {
  const FaultClass& kind = ClassOfFault(fault.Code);
  // The code is passed for every fixed message, though only the fallback pattern has a place for
  // it.
  if (kind.Message != nullptr) return FormatInto(message, sizeof message, kind.Message, {fault.Code});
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

std::unique_ptr<EExternal> FailureFromPlatformFault(const platform::FaultRecord& fault) {
  char message[FaultMessageSize];
  const std::size_t length = FormatFaultMessage(fault, message);
  // Looks up the same code as the formatting did, so class and message come from one row.
  return ClassOfFault(fault.Code).Make(std::string(message, length), fault);
}
