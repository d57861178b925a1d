// The Linux body of platform/vector_units.h on x86-64: the C library (glibc)
// asks the processor and the kernel once at start, to choose its own string
// functions, and keeps what it found for the program too.
// The header's functions return C's _Bool, which g++ also takes in C++ and
// clang++ does not: for clang it is spelt as C++'s bool.
#ifdef __clang__
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif

#include "platform/vector_units.h"

namespace platform {

bool Runs(VectorUnit unit) {
  // Active, not only present: the kernel saves the unit's registers too.
  const bool avx2 = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI2);
  if (unit == VectorUnit::Avx2) return avx2;
  const bool avx512 = avx2 && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
                      CPU_FEATURE_ACTIVE(AVX512VL) && CPU_FEATURE_ACTIVE(AVX512DQ);
  if (unit == VectorUnit::Avx512) return avx512;
  return avx512 && CPU_FEATURE_ACTIVE(AVX512_VBMI) && CPU_FEATURE_ACTIVE(AVX512_VBMI2) && CPU_FEATURE_ACTIVE(POPCNT);
}

}  // namespace platform
