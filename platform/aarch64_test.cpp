// The fault handling of aarch64: the kind of each access and instruction,
// told from the faulting instruction itself, for the forms a compiler emits.
// (A store-exclusive is not among them: one without its load-exclusive may
// fail without touching memory, as qemu's does.)
// Left out, since the processor never raises them: integer division by zero
// (the quotient is 0), floating-point faults (Linux enables no traps of the
// unit), the alignment check and the trap flag (no program can turn them on),
// the x87 register stack (there is none).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/posix_fault_test.h"
#include "platform/posix_processor.h"

namespace {

// Each cause clears x0 and x1 and then runs one instruction, at the label
// "...At", whose fault the handler gets.
asm(R"(
  .text
  .arch armv8.3-a
  .macro fault name, instruction:vararg
\name:
  mov x0, xzr
  mov x1, xzr
\name\()At:
  \instruction
  ret
  .endm
  fault FaultLoad, ldr w2, [x0]
  fault FaultStore, str w2, [x0]
  fault FaultLoadSigned, ldrsw x2, [x0]
  fault FaultLoadPair, ldp x2, x3, [x0]
  fault FaultStorePair, stp x2, x3, [x0]
  fault FaultLoadExclusive, ldxr x2, [x0]
  fault FaultLoadAcquire, ldar x2, [x0]
  fault FaultStoreRelease, stlr x2, [x0]
  fault FaultLoadAcquirePc, ldapr x2, [x0]
  fault FaultAtomicAdd, ldaddal x2, x3, [x0]
  fault FaultCompareAndSwap, casal x2, x3, [x0]
  fault FaultLoadVector, ldr q0, [x0]
  fault FaultStoreVector, str q0, [x0]
  fault FaultLoadStructure, ld1 {v0.16b}, [x0]
  fault FaultStoreStructure, st1 {v0.16b}, [x0]
  fault FaultLoadIndexed, ldrb w2, [x0, x1]
  fault FaultStoreIndexed, strb w2, [x0, x1]
  fault FaultStoreUnscaled, stur w2, [x0, #3]
  fault FaultLoadPostIndexed, ldr x2, [x0], #8
  fault FaultStorePreIndexed, str x2, [x0, #16]!
  fault FaultJump, br x0
  fault FaultSystemRegister, mrs x2, sctlr_el1
  fault FaultInterruptMask, msr daifset, #2
  fault FaultHypervisorCall, hvc #0
  fault FaultExceptionReturn, eret
  fault FaultUndefined, udf #0
  fault FaultBreakpoint, brk #0
)");

#define FAULT(name) \
  void name();      \
  extern const char name##At[];
extern "C" {
FAULT(FaultLoad)
FAULT(FaultStore)
FAULT(FaultLoadSigned)
FAULT(FaultLoadPair)
FAULT(FaultStorePair)
FAULT(FaultLoadExclusive)
FAULT(FaultLoadAcquire)
FAULT(FaultStoreRelease)
FAULT(FaultLoadAcquirePc)
FAULT(FaultAtomicAdd)
FAULT(FaultCompareAndSwap)
FAULT(FaultLoadVector)
FAULT(FaultStoreVector)
FAULT(FaultLoadStructure)
FAULT(FaultStoreStructure)
FAULT(FaultLoadIndexed)
FAULT(FaultStoreIndexed)
FAULT(FaultStoreUnscaled)
FAULT(FaultLoadPostIndexed)
FAULT(FaultStorePreIndexed)
FAULT(FaultJump)
FAULT(FaultSystemRegister)
FAULT(FaultInterruptMask)
FAULT(FaultHypervisorCall)
FAULT(FaultExceptionReturn)
FAULT(FaultUndefined)
FAULT(FaultBreakpoint)
}
#undef FAULT

TEST(Aarch64Faults, EachFaultGetsItsWindowsCode) {
  constexpr std::uint32_t Violation = 0xC0000005;
  const ProcessorFault cases[] = {
      {"ldr", FaultLoad, FaultLoadAt, Violation, 0},
      {"str", FaultStore, FaultStoreAt, Violation, 1},
      {"ldrsw", FaultLoadSigned, FaultLoadSignedAt, Violation, 0},
      {"ldp", FaultLoadPair, FaultLoadPairAt, Violation, 0},
      {"stp", FaultStorePair, FaultStorePairAt, Violation, 1},
      {"ldxr", FaultLoadExclusive, FaultLoadExclusiveAt, Violation, 0},
      {"ldar", FaultLoadAcquire, FaultLoadAcquireAt, Violation, 0},
      {"stlr", FaultStoreRelease, FaultStoreReleaseAt, Violation, 1},
      {"ldapr, of the atomic operations' encoding but a load", FaultLoadAcquirePc, FaultLoadAcquirePcAt, Violation, 0},
      {"ldaddal, which writes too", FaultAtomicAdd, FaultAtomicAddAt, Violation, 1},
      {"casal, which writes whatever its load bit says", FaultCompareAndSwap, FaultCompareAndSwapAt, Violation, 1},
      {"ldr of a vector register", FaultLoadVector, FaultLoadVectorAt, Violation, 0},
      {"str of a vector register", FaultStoreVector, FaultStoreVectorAt, Violation, 1},
      {"ld1", FaultLoadStructure, FaultLoadStructureAt, Violation, 0},
      {"st1", FaultStoreStructure, FaultStoreStructureAt, Violation, 1},
      {"ldrb, indexed", FaultLoadIndexed, FaultLoadIndexedAt, Violation, 0},
      {"strb, indexed", FaultStoreIndexed, FaultStoreIndexedAt, Violation, 1},
      {"stur", FaultStoreUnscaled, FaultStoreUnscaledAt, Violation, 1, 3},
      {"ldr, post-indexed", FaultLoadPostIndexed, FaultLoadPostIndexedAt, Violation, 0},
      {"str, pre-indexed", FaultStorePreIndexed, FaultStorePreIndexedAt, Violation, 1, 16},
      {"mrs of an EL1 register", FaultSystemRegister, FaultSystemRegisterAt, 0xC0000096},
      {"msr daifset", FaultInterruptMask, FaultInterruptMaskAt, 0xC0000096},
      {"hvc", FaultHypervisorCall, FaultHypervisorCallAt, 0xC0000096},
      {"eret", FaultExceptionReturn, FaultExceptionReturnAt, 0xC0000096},
      {"udf", FaultUndefined, FaultUndefinedAt, 0xC000001D},
      {"brk", FaultBreakpoint, FaultBreakpointAt, 0x80000003},
  };
  // A jump to address 0: a read of it. (The processor reports it at address
  // 0, qemu at the jump.)
  ExpectFaultRecords(cases, FaultJump);
}

// A jump to an address that cannot be run faults there, with the program
// counter at the address it touched: no instruction was fetched, so it is
// a read, whatever the word there would decode as (here a store). The
// processor reports it so, qemu at the jump: the context is made here.
TEST(Aarch64Faults, JumpToAnAddressThatFaultsIsARead) {
  static const std::uint32_t store = 0xB9000002;  // str w2, [x0]
  siginfo_t info{};
  info.si_signo = SIGSEGV;
  info.si_addr = const_cast<std::uint32_t*>(&store);
  ucontext_t context{};
  context.uc_mcontext.pc = reinterpret_cast<std::uintptr_t>(&store);
  EXPECT_FALSE(platform::processor::IsWrite(info, context));
  // The same word at the program counter of a fault elsewhere is the store it is.
  info.si_addr = nullptr;
  EXPECT_TRUE(platform::processor::IsWrite(info, context));
}

}  // namespace
