// The instruction faults of x86, in 32 and in 64 bits, for the fault program
// and the tests of its reports (one such header per processor family, which
// CMake names in SUBSEQGEN_FAULT_INSTRUCTIONS). x86 raises every fault the
// fault program knows.
#pragma once

#include <cstdint>
#include <string>

// Runs the instruction that causes the fault the fault program names
// `fault` ("breakpoint", "privileged", "illegal", and on x86 "floatstack" and
// "step"); returns without a fault for any other name. Always inlined, so that
// the fault lies in the fault program's own function, as its report says.
[[gnu::always_inline]] inline void CauseInstructionFault(const std::string& fault) {
  if (fault == "floatstack") {
    // A ninth value on the x87's eight registers: an invalid operation, unmasked.
    asm volatile("fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfwait");
  } else if (fault == "breakpoint") {
    asm volatile("int3");
  } else if (fault == "step") {
    // The trap flag, set in the flags register: a trap after the next instruction.
    std::uintptr_t flags;
    asm volatile("pushf\n\tpop %0\n\tor $0x100, %0\n\tpush %0\n\tpopf\n\tnop" : "=&r"(flags));
  } else if (fault == "privileged") {
    asm volatile("hlt");
  } else if (fault == "illegal") {
    asm volatile("ud2");
  }
}

// Whether this processor raises the fault the fault program names `fault`
// at all.
inline bool RaisesFault(const std::string&) { return true; }
