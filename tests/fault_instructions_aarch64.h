// The instruction faults of aarch64, for the fault program and the tests of
// its reports (one such header per processor family, which CMake names in
// SUBSEQGEN_FAULT_INSTRUCTIONS).
#pragma once

#include <string>

// Runs the instruction that causes the fault the fault program names
// `fault` ("breakpoint", "privileged", "illegal", and on x86 "floatstack" and
// "step"); returns without a fault for any other name. Always inlined, so that
// the fault lies in the fault program's own function, as its report says.
[[gnu::always_inline]] inline void CauseInstructionFault(const std::string& fault) {
  if (fault == "breakpoint") {
    asm volatile("brk #0");
  } else if (fault == "privileged") {
    // The interrupt mask, which only the kernel may set.
    asm volatile("msr daifset, #2");
  } else if (fault == "illegal") {
    asm volatile("udf #0");
  }
}

// Whether this processor raises the fault the fault program names `fault`
// at all.
inline bool RaisesFault(const std::string& fault) {
  // An integer division by zero gives 0 and traps not; Linux enables none of
  // the floating-point unit's traps; there is no x87 register stack, and no
  // trap flag that a program can set.
  return fault != "divide" && fault != "float" && fault != "floatstack" && fault != "step";
}
