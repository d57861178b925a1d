// The aarch64 body of posix_processor.h. The machine context holds the
// program counter and the stack pointer; what kind of access or instruction
// faulted is read from the instruction itself, one word at the program
// counter: the kernel's syndrome record is not always there (qemu gives
// none), the instruction always is. The processor has no alignment check a
// program can turn on, and no floating-point traps that Linux enables.
#include <ucontext.h>

#include <cstdint>

#include "platform/posix_processor.h"

namespace platform::processor {
namespace {

// Bit `at` of `word`, and the field of `width` bits from bit `at` up.
constexpr std::uint32_t Bit(std::uint32_t word, int at) { return (word >> at) & 1; }
constexpr std::uint32_t Field(std::uint32_t word, int at, int width) { return (word >> at) & ((1u << width) - 1); }

// Whether the load or store `word` writes memory. The groups of the
// instruction set's load and store class, by bits 29 to 27: 001 exclusive
// and ordered accesses and vector structures, 011 literal loads and the
// unscaled ordered forms, 101 pairs, 111 single registers and the atomic
// operations. In most of them bit 22 (L) marks a load; the single-register
// forms of general registers give the load and its signed variants in the
// two bits 23 and 22, and the atomic operations read and write alike.
bool Writes(std::uint32_t word) {
  // Bit 27 set and bit 25 clear: the load and store class.
  if (Bit(word, 27) == 0 || Bit(word, 25) != 0) return false;
  const bool vector = Bit(word, 26) != 0;
  const bool load = Bit(word, 22) != 0;
  switch (Field(word, 27, 3)) {
    case 0b001:
      // Compare and swap (CAS, and CASP with bit 31 clear) writes whatever L says.
      if (!vector && Bit(word, 21) != 0 && (Bit(word, 23) != 0 || Bit(word, 31) == 0)) return true;
      return !load;
    case 0b011:
      // A literal load (bit 24 clear) reads.
      return Bit(word, 24) != 0 && Field(word, 22, 2) == 0;
    case 0b101: return !load;
    default:
      if (Bit(word, 24) == 0 && Bit(word, 21) != 0) {
        // Atomic operations (swap, add, ...) but LDAPR, a load.
        if (Field(word, 10, 2) == 0) return !(Bit(word, 15) != 0 && Field(word, 12, 3) == 0b100);
        // The loads with a pointer's authentication (LDRAA, LDRAB).
        if (Bit(word, 10) != 0) return false;
      }
      return vector ? !load : Field(word, 22, 2) == 0;
  }
}

// Whether `word` is an instruction that only a higher exception level may
// run: the moves to and from system registers and processor state fields,
// and the system operations, which Linux refuses at EL0 with a SIGILL (where
// it lets a program have one, it emulates it and no signal comes); the
// calls of the hypervisor and the secure monitor; the exception returns.
bool IsPrivileged(std::uint32_t word) {
  // The system class but for the hints and barriers, which never fault.
  if ((word & 0xFFC00000) == 0xD5000000 && (word & 0xFFFFF01F) != 0xD503201F && (word & 0xFFFFF01F) != 0xD503301F) {
    return true;
  }
  // HVC and SMC, their immediate in bits 20 to 5.
  if ((word & 0xFFE0001F) == 0xD4000002 || (word & 0xFFE0001F) == 0xD4000003) return true;
  // ERET, ERETAA, ERETAB and DRPS.
  return word == 0xD69F03E0 || word == 0xD69F0BFF || word == 0xD69F0FFF || word == 0xD6BF03E0;
}

std::uint32_t InstructionAt(const ucontext_t& context) {
  return *reinterpret_cast<const std::uint32_t*>(context.uc_mcontext.pc);
}

}  // namespace

void EnterFaultHandler() {}

const void* FaultingInstruction(const siginfo_t&, const ucontext_t& context) {
  // The program counter is the faulting instruction's, a breakpoint's too.
  return reinterpret_cast<const void*>(context.uc_mcontext.pc);
}

std::uintptr_t StackPointer(const ucontext_t& context) { return context.uc_mcontext.sp; }

bool IsWrite(const siginfo_t& info, const ucontext_t& context) {
  // A jump to the address that faulted fetched no instruction to decode.
  if (info.si_addr == reinterpret_cast<const void*>(context.uc_mcontext.pc)) return false;
  return Writes(InstructionAt(context));
}

bool IsPrivilegedInstruction(const siginfo_t& info, const ucontext_t& context) {
  return info.si_signo == SIGILL && IsPrivileged(InstructionAt(context));
}

std::uint32_t FloatFaultCode(const ucontext_t&) { return 0; }

}  // namespace platform::processor
