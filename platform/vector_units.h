// The vector units of an x86-64 processor beyond the baseline (SSE2) that
// the program's code may use.
// CMake builds this header's body only where the processor is x86-64; nothing
// outside platform/ asks which system it runs on.
#pragma once

namespace platform {

// A group of vector instructions that code built for it needs together.
enum class VectorUnit {
  // AVX2 with BMI2.
  Avx2,
  // AVX-512 F, BW, VL and DQ, with BMI2.
  Avx512,
  // Avx512 with VBMI, VBMI2 and POPCNT.
  Avx512Vbmi2,
};

// Whether code built for `unit` runs here: the processor has every part of
// it and the system saves its registers. Taken from what the system learned
// at the process's start: asking the processor again (CPUID) traps to the
// hypervisor in a virtual machine, which cost a short run a tenth of its
// time. Never fails.
bool Runs(VectorUnit unit);

}  // namespace platform
