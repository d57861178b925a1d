// What the tests of each processor's fault handling share: a fault caused in
// a child process, and the record the fault handler got for it.
#pragma once

#include <cstdint>
#include <span>

#include "platform/faults.h"

// The record the fault handler gets for `cause`, run in a child process; a
// Code of 0 when the child ended without one.
platform::FaultRecord RecordOf(void (*cause)());

// Reads a page of a file that ends before it: the memory has no bytes behind
// it (a SIGBUS on any processor).
void FaultPageWithoutFile();

// One fault that a processor's own instructions cause, and its record.
struct ProcessorFault {
  const char* what;
  void (*cause)();
  const char* at;  // the instruction that faults
  std::uint32_t code;
  std::uintptr_t accessKind = 0;  // for an access violation: 0 read, 1 write
  std::uintptr_t touched = 0;     // and the address it touched
};

// Expects each fault's record as the table gives it; then that `jump`, a
// jump to address 0, is a read of it, and that a page without bytes behind
// it is an in-page error, as on every processor.
void ExpectFaultRecords(std::span<const ProcessorFault> faults, void (*jump)());
