// The vector units the system reports, against the processor's own answer.
#include <gtest/gtest.h>

#include "platform/vector_units.h"

namespace {

// Each unit runs exactly where GCC's processor check, which asks the
// processor itself (CPUID) and the registers the system saves (XGETBV),
// finds every feature that code built for it needs.
TEST(VectorUnits, RunWhereTheProcessorHasEveryFeature) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  const bool vbmi2 = avx512 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                     __builtin_cpu_supports("popcnt");
  const struct {
    platform::VectorUnit unit;
    const char* name;
    bool runs;
  } Cases[] = {{platform::VectorUnit::Avx2, "avx2", avx2},
               {platform::VectorUnit::Avx512, "avx512", avx512},
               {platform::VectorUnit::Avx512Vbmi2, "avx512vbmi2", vbmi2}};
  for (const auto& unit : Cases) EXPECT_EQ(platform::Runs(unit.unit), unit.runs) << unit.name;
}

}  // namespace
