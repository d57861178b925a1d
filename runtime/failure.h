// The failure objects that end a run, and the fault table that turns a
// platform fault into one. Nothing in the run catches them; the top-level
// handler reports the one that escapes and ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/faults.h"

// What every failure class declares about itself: its own name, exactly as
// the report prints it.
#define SUBSEQGEN_FAILURE_IDENTITY(Name) \
  const char* ClassName() const override { return #Name; }

// Root of every class the program raises.
class TObject {
 public:
  virtual ~TObject() = default;
  virtual const char* ClassName() const { return "TObject"; }
};

// A failure with its message and the code address of its raise point.
class Exception : public TObject {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  SUBSEQGEN_FAILURE_IDENTITY(Exception)
  const std::string& Message() const { return message_; }
  const void* FailureAddress = nullptr;

 private:
  std::string message_;
};

// A failure made from a platform fault; keeps the fault's record.
class EExternal : public Exception {
 public:
  EExternal(std::string message, const platform::FaultRecord& fault) : Exception(std::move(message)), Fault(fault) {}
  SUBSEQGEN_FAILURE_IDENTITY(EExternal)
  platform::FaultRecord Fault;
};

// A failed output operation and the error code behind it.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, std::int32_t code) : Exception(std::move(message)), IoCode(code) {}
  SUBSEQGEN_FAILURE_IDENTITY(EInOutError)
  std::int32_t IoCode;
};

#define SUBSEQGEN_FAILURE_CLASS(Name, Base) \
  class Name : public Base {                \
   public:                                  \
    using Base::Base;                       \
    SUBSEQGEN_FAILURE_IDENTITY(Name)        \
  }

SUBSEQGEN_FAILURE_CLASS(EConvertError, Exception);
SUBSEQGEN_FAILURE_CLASS(EOutOfMemory, Exception);
SUBSEQGEN_FAILURE_CLASS(EExternalException, EExternal);
SUBSEQGEN_FAILURE_CLASS(EAccessViolation, EExternal);
SUBSEQGEN_FAILURE_CLASS(EPrivilege, EExternal);
SUBSEQGEN_FAILURE_CLASS(EStackOverflow, EExternal);
SUBSEQGEN_FAILURE_CLASS(EControlC, EExternal);
SUBSEQGEN_FAILURE_CLASS(EIntError, EExternal);
SUBSEQGEN_FAILURE_CLASS(EMathError, EExternal);
SUBSEQGEN_FAILURE_CLASS(EDivByZero, EIntError);
SUBSEQGEN_FAILURE_CLASS(ERangeError, EIntError);
SUBSEQGEN_FAILURE_CLASS(EIntOverflow, EIntError);
SUBSEQGEN_FAILURE_CLASS(EInvalidOp, EMathError);
SUBSEQGEN_FAILURE_CLASS(EZeroDivide, EMathError);
SUBSEQGEN_FAILURE_CLASS(EOverflow, EMathError);
SUBSEQGEN_FAILURE_CLASS(EUnderflow, EMathError);

#undef SUBSEQGEN_FAILURE_CLASS
#undef SUBSEQGEN_FAILURE_IDENTITY

// The code address in the caller just after its call of this function: a
// raise point that several raisers can share. Null where code has no
// address a program can read (WebAssembly).
[[gnu::noinline]] const void* CurrentCodeAddress();

// What takes every raised failure: it must not return. Raising unwinds
// nothing: the failure, with its raise point set, goes straight to the
// installed reporter, in the frame of the raise.
using FailureReporter = void (*)(const Exception& failure);

// Makes `reporter` the one that takes every failure raised from now on.
// Until one is installed, a raised failure aborts the process.
void InstallFailureReporter(FailureReporter reporter);

// Hands `failure` to the installed reporter; aborts the process when there
// is none or it returns.
[[noreturn]] void ReportRaised(const Exception& failure);

// Raises `failure` with `address` as its raise point.
[[noreturn]] inline void Raise(Exception&& failure, const void* address) {
  failure.FailureAddress = address;
  ReportRaised(failure);
}

// Raises EControlC, made from the platform's record of the control-C that
// arrived (which it takes), with `address` as its raise point.
[[noreturn]] void RaiseInterrupt(const void* address);

// RaiseInterrupt with the place of the call as the raise point. Out of line,
// so that its return address is that place.
[[noreturn, gnu::noinline]] void RaiseInterruptHere();

// Raises EControlC when a control-C has arrived that nobody took yet, with
// the caller's place as its raise point; else nothing. Cheap enough for the
// inside of a long loop.
inline void CheckInterrupt() {
  if (platform::InterruptArrived != 0) RaiseInterruptHere();
}

// How a platform fault is reported: its class, its message, and the exit
// number of the "Runtime error" line when no reporter is installed.
struct FaultClass {
  std::uint32_t Code;
  const char* ClassName;
  // The message pattern (%x the fault code); null for the access violation,
  // whose message is built from the fault record.
  const char* Message;
  std::int32_t RuntimeErrorNumber;
  // A new failure object of this class with `message`, keeping `fault`.
  std::unique_ptr<EExternal> (*Make)(std::string message, const platform::FaultRecord& fault);
};

// The fault table's row for `code`; for a code no row holds, the row of
// EExternalException ("External exception %x", runtime error 255).
const FaultClass& ClassOfFault(std::uint32_t code);

// Room for any fault message: the longest, an access violation's, holds
// three addresses and a module name of at most 260 characters.
inline constexpr std::size_t FaultMessageSize = 512;

// The message of `fault` into `message`, zero-terminated; returns its
// length. Allocates nothing, so a fault handler may call it.
std::size_t FormatFaultMessage(const platform::FaultRecord& fault, char (&message)[FaultMessageSize]);

// A new failure object for a platform fault, of the class and with the
// message its code chooses; it keeps the record. Fails only as an
// allocation does (std::bad_alloc).
std::unique_ptr<EExternal> FailureFromPlatformFault(const platform::FaultRecord& fault);
