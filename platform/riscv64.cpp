// The riscv64 body of posix_processor.h. The machine context holds the
// program counter and the stack pointer (x2); the kernel passes on no cause
// of a fault beyond the signal, so the kind of access or instruction is read
// from the instruction at the program counter, of 16 or 32 bits: the
// compiler emits the compressed loads and stores (c.lw, c.sw, ...) for
// plain accesses. The processor has no alignment check a program can turn
// on, and its floating-point unit never traps.
#include <ucontext.h>

#include <cstdint>

#include "platform/posix_processor.h"

namespace platform::processor {
namespace {

// The field of `width` bits of `word` from bit `at` up.
constexpr std::uint32_t Field(std::uint32_t word, int at, int width) { return (word >> at) & ((1u << width) - 1); }

// An instruction whose two lowest bits are not both set has 16 bits.
constexpr bool IsCompressed(std::uint32_t low) { return Field(low, 0, 2) != 0b11; }

// The instruction at the program counter, read a half at a time: a
// compressed one may end a page that nothing follows.
std::uint32_t InstructionAt(const ucontext_t& context) {
  const auto* halves = reinterpret_cast<const std::uint16_t*>(context.uc_mcontext.__gregs[REG_PC]);
  const std::uint32_t low = halves[0];
  return IsCompressed(low) ? low : low | static_cast<std::uint32_t>(halves[1]) << 16;
}

// Whether the load or store `word` writes memory.
bool Writes(std::uint32_t word) {
  if (IsCompressed(word)) {
    // Quadrants 0 and 2 hold the loads (funct3 1 to 3: c.fld, c.lw, c.ld and
    // their stack-pointer forms) and the stores (5 to 7: c.fsd, c.sw, c.sd
    // and theirs); in quadrant 0, funct3 4 holds Zcb's byte and half-word
    // accesses, c.sb and c.sh with bit 11 set.
    const std::uint32_t quadrant = Field(word, 0, 2);
    const std::uint32_t funct3 = Field(word, 13, 3);
    if (quadrant == 0 && funct3 == 4) return Field(word, 11, 1) != 0;
    return (quadrant == 0 || quadrant == 2) && funct3 >= 5;
  }
  switch (Field(word, 0, 7)) {
    case 0x23:  // STORE
    case 0x27:  // STORE-FP, the vector stores too
      return true;
    case 0x2F:  // AMO: all read and write but LR, a load
      return Field(word, 27, 5) != 0b00010;
    default: return false;
  }
}

// Whether `word` is an instruction of a more privileged mode than the user's:
// of the SYSTEM opcode, the returns from a trap, wfi, the fences of the
// address translation (funct3 0, but ecall and ebreak) and the hypervisor's
// loads and stores (funct3 4); a CSR instruction on a CSR of the supervisor,
// the hypervisor or the machine, as bits 9 and 8 of its number say. A CSR of
// the user's that refuses the access (a write of the read-only cycle, as
// unimp is) is no privilege but an illegal instruction.
bool IsPrivileged(std::uint32_t word) {
  if (IsCompressed(word) || Field(word, 0, 7) != 0x73) return false;
  const std::uint32_t funct3 = Field(word, 12, 3);
  if (funct3 == 0) return word != 0x00000073 && word != 0x00100073;
  if (funct3 == 4) return true;
  return Field(word, 28, 2) != 0;
}

}  // namespace

void EnterFaultHandler() {}

const void* FaultingInstruction(const siginfo_t&, const ucontext_t& context) {
  // The program counter is the faulting instruction's, a breakpoint's too.
  return reinterpret_cast<const void*>(context.uc_mcontext.__gregs[REG_PC]);
}

std::uintptr_t StackPointer(const ucontext_t& context) { return context.uc_mcontext.__gregs[REG_SP]; }

bool IsWrite(const siginfo_t& info, const ucontext_t& context) {
  // A jump to the address that faulted fetched no instruction to decode.
  if (info.si_addr == reinterpret_cast<const void*>(context.uc_mcontext.__gregs[REG_PC])) return false;
  return Writes(InstructionAt(context));
}

bool IsPrivilegedInstruction(const siginfo_t& info, const ucontext_t& context) {
  return info.si_signo == SIGILL && IsPrivileged(InstructionAt(context));
}

std::uint32_t FloatFaultCode(const ucontext_t&) { return 0; }

}  // namespace platform::processor
