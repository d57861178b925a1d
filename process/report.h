// The end of the process: the report of a failure that ends the run, the
// normal end, and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/failure.h"

// The process's exit status: 0 until EndProcess sets it.
extern std::int32_t ExitStatus;

// Whether a failure can be reported: true from start-up until EndProcess.
// A failure that arrives while false gets the "Runtime error" line instead.
extern bool FailureReporterInstalled;

// The number of that line, and the exit status, for a failure object (a
// platform fault has the number of its kind in the fault table).
inline constexpr std::int32_t FailureObjectRuntimeError = 217;

// Takes a failure object raised in the run (the installed FailureReporter),
// offers it to the system (platform::OfferFailure) and reports it; while no
// reporter is installed, it gets the "Runtime error" line with
// FailureObjectRuntimeError instead. Never returns.
[[noreturn]] void UnhandledFailureHandler(const Exception& failure);

// Takes an allocation that cannot be met (the new handler) where it
// failed, as an EOutOfMemory raised in the report code, the same way.
// Allocates nothing. Never returns.
[[noreturn]] void OutOfMemoryHandler();

// Takes an exception of the library that nothing catches (the terminate
// handler), where it was thrown: reported the same way, under its class
// name as an object outside the Exception family, with no message and no
// raise point. An end by terminate without an exception aborts. Never
// returns.
[[noreturn]] void UncaughtExceptionHandler();

// Takes a platform fault where it happened; installed for the whole run.
// Allocates nothing. Never returns.
[[noreturn]] void UnhandledFaultHandler(const platform::FaultRecord& fault);

// Writes the report of a failure of class `className`, raised at `address`,
// to standard error, after writing out what StandardOutput holds; ends the
// process with status 1, or, when `interrupted` (an EControlC of a
// control-C), as a control-C ends it (EndProcess). No `message` at all is an
// object outside the Exception family (no message, no mark). When the
// write-out fails, the report names the EInOutError instead. No write of the
// report waits for room longer than the grace time from its start.
// Allocates nothing, so that a fault handler can report through it. Never
// returns.
[[noreturn]] void ReportFailure(std::string_view className, std::optional<std::string_view> message,
                                const void* address, bool interrupted = false);

// The report of `failure`, raised at `address`, into `buffer` of `size`
// bytes (1024), cut after size - 1 characters, zero-terminated:
//   "Exception <class> in module <module> at <address>." CR LF
//   <message><end mark> CR LF
// The module is the file name of the image that holds the address and the
// address an offset into it; the end mark is "." unless the message is
// empty or ends with one. Returns the length. Allocates nothing.
std::size_t FormatFailureReport(const TObject& failure, const void* address, char* buffer, std::size_t size);

// The same for a failure given by its class name and message, as ReportFailure.
std::size_t FormatFailureReport(std::string_view className, std::optional<std::string_view> message,
                                const void* address, char* buffer, std::size_t size);

// The line of a failure that arrives while no reporter is installed, on
// standard output after what StandardOutput holds: the template
// "Runtime error     at 00000000" with `number` right-aligned to end at its
// 17th character and the low 32 bits of `address` in upper-case
// hexadecimal at its 29th, a zero byte, CR LF. Ends the process with
// `number` as its status. Never returns.
[[noreturn]] void RuntimeErrorExit(std::int32_t number, const void* address);

// Sets ExitStatus, ends the failure reporting, writes out what
// StandardOutput holds (its outcome unchecked) and ends the process: with
// ExitStatus, or when `interrupted` (a control-C was reported) by
// platform::ExitAfterInterrupt, on POSIX a death by SIGINT.
[[noreturn]] void EndProcess(std::int32_t status, bool interrupted = false);
