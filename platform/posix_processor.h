// What the POSIX body of platform/faults.h asks of the processor it runs on, when a
// fault signal arrives: where the fault was, which kind of access or
// instruction it was, and what the processor's own records add to the
// kernel's signal codes. One body per processor (x86_64.cpp, aarch64.cpp,
// riscv64.cpp), which CMake picks; nothing outside platform/ sees it.
//
// Every call runs in the fault handler, on its own stack: each is
// async-signal-safe and allocates nothing.
#pragma once

#include <signal.h>
#include <ucontext.h>

#include <cstdint>

namespace platform::processor {

// Runs first in the fault handler: undoes the part of the faulting code's
// state that would make the handler fault too (x86's alignment check).
// Nothing on a processor without such a state.
void EnterFaultHandler();

// The address of the instruction that faulted, as Windows reports it (on
// x86 a breakpoint's own byte, not the one after it).
const void* FaultingInstruction(const siginfo_t& info, const ucontext_t& context);

// The stack pointer at the fault.
std::uintptr_t StackPointer(const ucontext_t& context);

// Whether the access of a SIGSEGV was a write: from the processor's record
// of the fault where the kernel passes one on, else from the faulting load
// or store itself.
bool IsWrite(const siginfo_t& info, const ucontext_t& context);

// Whether a SIGSEGV or SIGILL (the signal in `info`) came from an
// instruction that only the kernel may run: the kernel's signal codes do not
// tell, so the instruction is decoded.
bool IsPrivilegedInstruction(const siginfo_t& info, const ucontext_t& context);

// The Windows code of a SIGFPE from the floating-point unit's flags; 0 where
// the processor left none to read (then the kernel's code decides).
std::uint32_t FloatFaultCode(const ucontext_t& context);

}  // namespace platform::processor
