// The x87 floating-point unit, which holds the program's extended reals on
// x86 processors (GCC's long double there). The conversions and the run need
// exact control of its precision, rounding and exception flags, which C++
// does not model: the compiler may move plain arithmetic across a change of
// the control word. So the operations whose rounding or flags matter are
// volatile asm statements, kept in program order with the control changes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/extended_format.h"

static_assert(__LDBL_MANT_DIG__ == 64 && __LDBL_MAX_EXP__ == 16384,
              "long double must be the x87 80-bit extended format");

struct X87Unit : FloatFlags {
  using Extended = long double;

  // Puts the unit in its power-on state (all exceptions masked, registers empty).
  static void Reset() { asm volatile("fninit"); }

  static std::uint16_t ControlWord() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
  }

  static void LoadControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

  // The exception flags raised since they were last cleared.
  static std::uint16_t RaisedFlags() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=am"(status));
    return status & 0x3F;
  }

  static void ClearFlags() { asm volatile("fnclex"); }

  // a × b, a + b and a / b, each rounded once under the control word in force.
  static Extended Multiply(Extended a, Extended b) {
    asm volatile("fmul %%st(1), %%st" : "+t"(a) : "u"(b));
    return a;
  }

  static Extended Add(Extended a, Extended b) {
    asm volatile("fadd %%st(1), %%st" : "+t"(a) : "u"(b));
    return a;
  }

  static Extended Divide(Extended a, Extended b) {
    asm volatile("fdiv %%st(1), %%st" : "+t"(a) : "u"(b));
    return a;
  }

  // -a: only the sign changes, and no flag is raised, a NaN's neither.
  static Extended Negate(Extended a) { return -a; }

  // The value with these fields, and the fields of a value: the bytes of the
  // memory format, with the padding the type has on this ABI (6 bytes on
  // x86-64, 2 on i686) zero.
  static constexpr Extended FromBits(ExtendedBits bits) {
    Bytes bytes{};
    for (int i = 0; i < 8; ++i) bytes.Byte[i] = static_cast<unsigned char>(bits.Significand >> (8 * i));
    bytes.Byte[8] = static_cast<unsigned char>(bits.SignAndExponent);
    bytes.Byte[9] = static_cast<unsigned char>(bits.SignAndExponent >> 8);
    return std::bit_cast<Extended>(bytes);
  }

  static ExtendedBits BitsOf(Extended value) {
    ExtendedBits bits;
    std::memcpy(&bits.Significand, &value, sizeof bits.Significand);
    std::memcpy(&bits.SignAndExponent, reinterpret_cast<const char*>(&value) + 8, sizeof bits.SignAndExponent);
    return bits;
  }

 private:
  struct Bytes {
    unsigned char Byte[sizeof(Extended)];
  };
};
