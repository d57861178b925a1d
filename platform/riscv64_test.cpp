// The fault handling of riscv64: the kind of each access and instruction,
// told from the faulting instruction itself, in its full and its compressed
// forms (the compiler emits c.lw, c.sw and their kin for plain accesses).
// (A store-conditional is not among them: one without its reservation fails
// without touching memory.)
// Left out, since the processor never raises them: integer division by zero
// (the quotient is all ones), floating-point faults (the unit only sets
// flags), the alignment check and the trap flag (there are none), the x87
// register stack (there is none).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/posix_fault_test.h"

namespace {

// Each cause clears a0 and a1 and then runs one instruction, at the label
// "...At", whose fault the handler gets: a full one where the name says
// nothing, a compressed one where it says so.
asm(R"(
  .text
  .macro fault name, instruction:vararg
\name:
  li a0, 0
  li a1, 0
\name\()At:
  \instruction
  ret
  .endm
  .option push
  .option norvc
  fault FaultLoad, lw a2, 0(a0)
  fault FaultStore, sw a2, 0(a0)
  fault FaultLoadDouble, ld a2, 8(a0)
  fault FaultStoreByte, sb a2, 3(a0)
  fault FaultLoadFloat, fld fa0, 0(a0)
  fault FaultStoreFloat, fsd fa0, 0(a0)
  fault FaultLoadReserved, lr.w a2, (a0)
  fault FaultAtomicSwap, amoswap.w a2, a1, (a0)
  fault FaultAtomicAdd, amoadd.d a2, a1, (a0)
  fault FaultSupervisorRegister, csrr a2, sstatus
  fault FaultSupervisorReturn, sret
  fault FaultWaitForInterrupt, wfi
  fault FaultUnimplemented, unimp
  fault FaultBreakpoint, ebreak
  .option pop
  fault FaultCompressedLoad, c.lw a2, 0(a0)
  fault FaultCompressedStore, c.sw a2, 4(a0)
  fault FaultCompressedLoadDouble, c.ld a2, 0(a0)
  fault FaultCompressedStoreDouble, c.sd a2, 0(a0)
  fault FaultCompressedLoadFloat, c.fld fa0, 0(a0)
  fault FaultCompressedStoreFloat, c.fsd fa0, 0(a0)
  fault FaultCompressedJump, c.jr a0
  fault FaultCompressedUnimplemented, c.unimp
  fault FaultCompressedBreakpoint, c.ebreak
)");

#define FAULT(name) \
  void name();      \
  extern const char name##At[];
extern "C" {
FAULT(FaultLoad)
FAULT(FaultStore)
FAULT(FaultLoadDouble)
FAULT(FaultStoreByte)
FAULT(FaultLoadFloat)
FAULT(FaultStoreFloat)
FAULT(FaultLoadReserved)
FAULT(FaultAtomicSwap)
FAULT(FaultAtomicAdd)
FAULT(FaultSupervisorRegister)
FAULT(FaultSupervisorReturn)
FAULT(FaultWaitForInterrupt)
FAULT(FaultUnimplemented)
FAULT(FaultBreakpoint)
FAULT(FaultCompressedLoad)
FAULT(FaultCompressedStore)
FAULT(FaultCompressedLoadDouble)
FAULT(FaultCompressedStoreDouble)
FAULT(FaultCompressedLoadFloat)
FAULT(FaultCompressedStoreFloat)
FAULT(FaultCompressedJump)
FAULT(FaultCompressedUnimplemented)
FAULT(FaultCompressedBreakpoint)
}
#undef FAULT

TEST(Riscv64Faults, EachFaultGetsItsWindowsCode) {
  constexpr std::uint32_t Violation = 0xC0000005;
  const ProcessorFault cases[] = {
      {"lw", FaultLoad, FaultLoadAt, Violation, 0},
      {"sw", FaultStore, FaultStoreAt, Violation, 1},
      {"ld", FaultLoadDouble, FaultLoadDoubleAt, Violation, 0, 8},
      {"sb", FaultStoreByte, FaultStoreByteAt, Violation, 1, 3},
      {"fld", FaultLoadFloat, FaultLoadFloatAt, Violation, 0},
      {"fsd", FaultStoreFloat, FaultStoreFloatAt, Violation, 1},
      {"lr.w", FaultLoadReserved, FaultLoadReservedAt, Violation, 0},
      {"amoswap.w", FaultAtomicSwap, FaultAtomicSwapAt, Violation, 1},
      {"amoadd.d, which writes too", FaultAtomicAdd, FaultAtomicAddAt, Violation, 1},
      {"c.lw", FaultCompressedLoad, FaultCompressedLoadAt, Violation, 0},
      {"c.sw", FaultCompressedStore, FaultCompressedStoreAt, Violation, 1, 4},
      {"c.ld", FaultCompressedLoadDouble, FaultCompressedLoadDoubleAt, Violation, 0},
      {"c.sd", FaultCompressedStoreDouble, FaultCompressedStoreDoubleAt, Violation, 1},
      {"c.fld", FaultCompressedLoadFloat, FaultCompressedLoadFloatAt, Violation, 0},
      {"c.fsd", FaultCompressedStoreFloat, FaultCompressedStoreFloatAt, Violation, 1},
      {"csrr of a supervisor register", FaultSupervisorRegister, FaultSupervisorRegisterAt, 0xC0000096},
      {"sret", FaultSupervisorReturn, FaultSupervisorReturnAt, 0xC0000096},
      {"wfi", FaultWaitForInterrupt, FaultWaitForInterruptAt, 0xC0000096},
      {"unimp, a write of the read-only cycle", FaultUnimplemented, FaultUnimplementedAt, 0xC000001D},
      {"c.unimp", FaultCompressedUnimplemented, FaultCompressedUnimplementedAt, 0xC000001D},
      {"ebreak", FaultBreakpoint, FaultBreakpointAt, 0x80000003},
      {"c.ebreak", FaultCompressedBreakpoint, FaultCompressedBreakpointAt, 0x80000003},
  };
  // A jump to address 0: a read of it.
  ExpectFaultRecords(cases, FaultCompressedJump);
}

}  // namespace
