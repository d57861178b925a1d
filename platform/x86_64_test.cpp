// The fault handling of x86-64: what the machine context and the faulting
// instruction tell beyond Linux's signal codes.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/faults.h"
#include "platform/posix_fault_test.h"

namespace {

// The causes of the faults: a few instructions each, written out so that
// nothing of the compiler or of a sanitizer stands between the test and its
// fault. A label "...At" marks the instruction whose fault is reported.
asm(R"(
  .text
FaultRead:
  xorl %eax, %eax
FaultReadAt:
  movl (%rax), %eax
  ret
FaultWrite:
  xorl %eax, %eax
  movl $1, (%rax)
  ret
FaultNonCanonical:
  movabsq $0x8000000000000000, %rax
  movl (%rax), %eax
  ret
FaultBreakpoint:
FaultBreakpointAt:
  int3
  ret
FaultSingleStep:
  pushfq
  orq $0x100, (%rsp)
  popfq
  nop
  ret
FaultHalt:
FaultHaltAt:
  hlt
  ret
FaultPort:
  inb $0x80, %al
  ret
FaultIllegal:
  ud2
FaultDivide:
  xorl %ecx, %ecx
  movl $1, %eax
  cltd
  idivl %ecx
  ret
FaultMisaligned:
  pushfq
  orq $0x40000, (%rsp)
  popfq
  movl 1(%rsp), %eax
  ret
# The x87 faults, under the program's control word (0x1332), with one more
# exception unmasked where the case needs it.
FaultFloatDivide:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fldz
  fld1
  fdiv %st(1), %st
  fwait
  ret
FaultFloatInvalid:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fldz
  fldz
  fdiv %st(1), %st
  fwait
  ret
FaultFloatStackFull:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fld1; fld1; fld1; fld1; fld1; fld1; fld1; fld1; fld1
  fwait
  ret
FaultFloatStackEmpty:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fstp %st(0)
  fwait
  ret
FaultFloatOverflow:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fldt FaultHuge(%rip)
  fmul %st(0), %st
  fwait
  ret
FaultFloatUnderflow:
  pushq $0x1322
  fninit
  fldcw (%rsp)
  popq %rax
  fldt FaultTiny(%rip)
  fmul %st(0), %st
  fwait
  ret
FaultFloatDenormal:
  pushq $0x1330
  fninit
  fldcw (%rsp)
  popq %rax
  fld1
  fmull FaultDenormal(%rip)
  fwait
  ret
FaultFloatInexact:
  pushq $0x1312
  fninit
  fldcw (%rsp)
  popq %rax
  fldl FaultThree(%rip)
  fld1
  fdiv %st(1), %st
  fwait
  ret
# The same division by zero in SSE, with its division-by-zero mask cleared.
FaultSimdDivide:
  pushq $0x1D80
  ldmxcsr (%rsp)
  popq %rax
  xorps %xmm1, %xmm1
  movss FaultOne(%rip), %xmm0
  divss %xmm1, %xmm0
  ret
  .section .rodata
  .p2align 4
FaultHuge:
  .quad 0x8000000000000000
  .short 0x7FFE
  .p2align 4
FaultTiny:
  .quad 0x8000000000000000
  .short 0x0001
  .p2align 3
FaultDenormal:
  .quad 1
FaultThree:
  .double 3.0
FaultOne:
  .float 1.0
  .text
)");

extern "C" {
void FaultRead();
void FaultWrite();
void FaultNonCanonical();
void FaultBreakpoint();
void FaultSingleStep();
void FaultHalt();
void FaultPort();
void FaultIllegal();
void FaultDivide();
void FaultMisaligned();
void FaultFloatDivide();
void FaultFloatInvalid();
void FaultFloatStackFull();
void FaultFloatStackEmpty();
void FaultFloatOverflow();
void FaultFloatUnderflow();
void FaultFloatDenormal();
void FaultFloatInexact();
void FaultSimdDivide();
extern const char FaultReadAt[];
extern const char FaultBreakpointAt[];
extern const char FaultHaltAt[];
}

// Each fault as Windows would report it: Linux's signal codes alone do not
// tell a privileged instruction from a bad address, a stack fault from an
// invalid operation, or a denormal operand from underflow.
TEST(PosixFaults, EachFaultGetsItsWindowsCode) {
  struct Case {
    const char* what;
    void (*cause)();
    std::uint32_t code;
    const void* address;  // where it must be reported; null: not checked
  };
  const Case cases[] = {
      {"read of address 0", FaultRead, 0xC0000005, FaultReadAt},
      {"write of address 0", FaultWrite, 0xC0000005, nullptr},
      {"read of a non-canonical address", FaultNonCanonical, 0xC0000005, nullptr},
      {"breakpoint", FaultBreakpoint, 0x80000003, FaultBreakpointAt},
      {"trap flag", FaultSingleStep, 0x80000004, nullptr},
      {"hlt", FaultHalt, 0xC0000096, FaultHaltAt},
      {"in from a port", FaultPort, 0xC0000096, nullptr},
      {"ud2", FaultIllegal, 0xC000001D, nullptr},
      {"integer division by zero", FaultDivide, 0xC0000094, nullptr},
      {"unaligned access under the alignment check", FaultMisaligned, 0x80000002, nullptr},
      {"page of a file without bytes", FaultPageWithoutFile, 0xC0000006, nullptr},
      {"x87 division by zero", FaultFloatDivide, 0xC000008E, nullptr},
      {"x87 0/0", FaultFloatInvalid, 0xC0000090, nullptr},
      {"x87 register stack overflow", FaultFloatStackFull, 0xC0000092, nullptr},
      {"x87 register stack underflow", FaultFloatStackEmpty, 0xC0000092, nullptr},
      {"x87 overflow", FaultFloatOverflow, 0xC0000091, nullptr},
      {"x87 underflow", FaultFloatUnderflow, 0xC0000093, nullptr},
      {"x87 denormal operand", FaultFloatDenormal, 0xC000008D, nullptr},
      {"x87 inexact result", FaultFloatInexact, 0xC000008F, nullptr},
      {"SSE division by zero", FaultSimdDivide, 0xC000008E, nullptr},
  };
  for (const Case& c : cases) {
    const platform::FaultRecord fault = RecordOf(c.cause);
    EXPECT_EQ(fault.Code, c.code) << c.what << ": got " << std::hex << fault.Code;
    if (c.address != nullptr) {
      EXPECT_EQ(fault.Address, c.address) << c.what;
    }
  }
}

}  // namespace
