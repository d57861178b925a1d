// The instruction faults of riscv64, for the fault program and the tests of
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
    asm volatile("ebreak");
  } else if (fault == "privileged") {
    // A read of the supervisor's status register.
    asm volatile("csrr t0, sstatus" ::: "t0");
  } else if (fault == "illegal") {
    asm volatile("unimp");
  }
}

// Whether this processor raises the fault the fault program names `fault`
// at all.
inline bool RaisesFault(const std::string& fault) {
  // An integer division by zero gives all ones and traps not; the
  // floating-point unit only sets flags; there is no x87 register stack, and
  // no trap flag.
  return fault != "divide" && fault != "float" && fault != "floatstack" && fault != "step";
}
