// The x87 floating-point unit, which holds the program's extended reals on
// every build (GCC's long double on x86). The conversions and the run need
// exact control of its precision, rounding and exception flags, which C++
// does not model: the compiler may move plain arithmetic across a change of
// the control word. So the operations whose rounding or flags matter are
// volatile asm statements, kept in program order with the control changes.
#pragma once

#include <cstdint>

static_assert(__LDBL_MANT_DIG__ == 64 && __LDBL_MAX_EXP__ == 16384,
              "long double must be the x87 80-bit extended format");

// Sign bit, 15-bit biased exponent, 64-bit significand with explicit leading bit.
using Extended = long double;

namespace x87 {

// Exception flag bits, as in both the status word and the control word's masks.
constexpr std::uint16_t InvalidOperation = 0x01;
constexpr std::uint16_t Denormal = 0x02;
constexpr std::uint16_t ZeroDivide = 0x04;
constexpr std::uint16_t Overflow = 0x08;
constexpr std::uint16_t Underflow = 0x10;
constexpr std::uint16_t Inexact = 0x20;

// Puts the unit in its power-on state (all exceptions masked, registers empty).
inline void Reset() { asm volatile("fninit"); }

inline std::uint16_t ControlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

inline void LoadControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

// The exception flags raised since they were last cleared.
inline std::uint16_t RaisedFlags() {
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=am"(status));
  return status & 0x3F;
}

inline void ClearFlags() { asm volatile("fnclex"); }

// a × b, a + b and a / b, each rounded once under the control word in force.
inline Extended Multiply(Extended a, Extended b) {
  asm volatile("fmul %%st(1), %%st" : "+t"(a) : "u"(b));
  return a;
}

inline Extended Add(Extended a, Extended b) {
  asm volatile("fadd %%st(1), %%st" : "+t"(a) : "u"(b));
  return a;
}

inline Extended Divide(Extended a, Extended b) {
  asm volatile("fdiv %%st(1), %%st" : "+t"(a) : "u"(b));
  return a;
}

}  // namespace x87
