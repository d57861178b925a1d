// The x86-64 body of posix_processor.h: Linux leaves the processor's
// exception number, the page fault's error code and the x87 and SSE state in
// the machine context.
#include <ucontext.h>

#include "platform/codes.h"
#include "platform/extended_format.h"
#include "platform/posix_processor.h"

namespace platform::processor {
namespace {

// The processor's numbers of the exceptions behind the signals.
constexpr greg_t BreakpointTrap = 3;
constexpr greg_t GeneralProtectionTrap = 13;
constexpr greg_t X87Trap = 16;
constexpr greg_t SimdTrap = 19;

// The x87 status word's stack-fault bit: set with an invalid operation when
// the register stack overflowed or ran empty.
constexpr std::uint16_t StackFault = 0x40;

// The legacy prefixes of an instruction (segments, operand and address
// size, lock, repeat) and REX.
bool IsPrefix(unsigned char byte) {
  constexpr unsigned char Legacy[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
  for (const unsigned char prefix : Legacy) {
    if (byte == prefix) return true;
  }
  return (byte & 0xF0) == 0x40;
}

// Whether the instruction at `code` is one that only the kernel may run.
bool IsPrivileged(const unsigned char* code) {
  // An instruction has at most 15 bytes, so a longer run of prefixes is none.
  for (int prefixes = 0; prefixes < 14 && IsPrefix(*code); ++prefixes) ++code;
  const unsigned char op = code[0];
  // hlt, cli, sti; ins, outs, in and out
  if (op == 0xF4 || op == 0xFA || op == 0xFB) return true;
  if ((op >= 0x6C && op <= 0x6F) || (op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF)) return true;
  if (op != 0x0F) return false;
  // clts, invd, wbinvd, moves to and from control and debug registers, wrmsr, rdmsr
  const unsigned char second = code[1];
  return second == 0x06 || second == 0x08 || second == 0x09 || (second >= 0x20 && second <= 0x23) || second == 0x30 ||
         second == 0x32;
}

}  // namespace

void EnterFaultHandler() {
  // An alignment-check fault leaves the check on for the handler too, where
  // any unaligned access would end the process at once.
  asm volatile("pushfq\n\tandq $~0x40000, (%%rsp)\n\tpopfq" ::: "memory", "cc");
}

const void* FaultingInstruction(const siginfo_t& info, const ucontext_t& context) {
  const auto* at = reinterpret_cast<const char*>(context.uc_mcontext.gregs[REG_RIP]);
  // After a breakpoint the processor points past its one-byte instruction;
  // the fault is the instruction itself, as Windows reports it.
  if (info.si_code == SI_KERNEL && context.uc_mcontext.gregs[REG_TRAPNO] == BreakpointTrap) --at;
  return at;
}

std::uintptr_t StackPointer(const ucontext_t& context) {
  return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
}

bool IsWrite(const siginfo_t&, const ucontext_t& context) {
  // Bit 1 of the page fault's error code marks a write.
  return (context.uc_mcontext.gregs[REG_ERR] & 2) != 0;
}

bool IsPrivilegedInstruction(const siginfo_t& info, const ucontext_t& context) {
  // Linux reports such an instruction, like an access to a non-canonical
  // address, as a SIGSEGV of a general-protection fault; Windows tells the
  // two apart by the instruction, as this does. The instruction was fetched
  // and decoded, so its bytes can be read.
  return info.si_signo == SIGSEGV && info.si_code == SI_KERNEL &&
         context.uc_mcontext.gregs[REG_TRAPNO] == GeneralProtectionTrap &&
         IsPrivileged(reinterpret_cast<const unsigned char*>(context.uc_mcontext.gregs[REG_RIP]));
}

std::uint32_t FloatFaultCode(const ucontext_t& context) {
  // Linux folds a denormal operand into underflow and a stack fault into an
  // invalid operation; the unmasked flags that the unit (x87 or SSE) raised
  // tell them apart.
  const mcontext_t& machine = context.uc_mcontext;
  const greg_t trap = machine.gregs[REG_TRAPNO];
  if (machine.fpregs == nullptr) return 0;
  unsigned raised = 0;
  if (trap == X87Trap) raised = machine.fpregs->swd & ~machine.fpregs->cwd & 0x3F;
  if (trap == SimdTrap) {
    const unsigned control = machine.fpregs->mxcsr;  // the masks are the flags' bits shifted up by 7
    raised = control & ~(control >> 7) & 0x3F;
  }
  if ((raised & FloatFlags::InvalidOperation) != 0) {
    const bool stack = trap == X87Trap && (machine.fpregs->swd & StackFault) != 0;
    return stack ? status::FloatStackCheck : status::FloatInvalidOperation;
  }
  if ((raised & FloatFlags::ZeroDivide) != 0) return status::FloatDivideByZero;
  if ((raised & FloatFlags::Overflow) != 0) return status::FloatOverflow;
  if ((raised & FloatFlags::Underflow) != 0) return status::FloatUnderflow;
  if ((raised & FloatFlags::Denormal) != 0) return status::FloatDenormalOperand;
  if ((raised & FloatFlags::Inexact) != 0) return status::FloatInexactResult;
  return 0;
}

}  // namespace platform::processor
