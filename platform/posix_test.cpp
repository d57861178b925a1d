#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/arguments.h"

namespace {

TEST(PosixArguments, ArgumentZeroIsTheProgramsOwnPath) {
  const std::string path = ArgumentText(0);
  ASSERT_GE(path.size(), 11u);
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.size() - 11), "/unit_tests");
}

// The causes of the faults: a few instructions each, written out so that
// nothing of the compiler or of a sanitizer stands between the test and its
// fault. A label "...At" marks the instruction whose fault is reported.
asm(R"(
  .text
FaultRead:
  xorl %eax, %eax
FaultReadAt:
  movl (%rax), %eax
  ret
FaultWrite:
  xorl %eax, %eax
  movl $1, (%rax)
  ret
FaultNonCanonical:
  movabsq $0x8000000000000000, %rax
  movl (%rax), %eax
  ret
FaultBreakpoint:
FaultBreakpointAt:
  int3
  ret
FaultSingleStep:
  pushfq
  orq $0x100, (%rsp)
  popfq
  nop
  ret
FaultHalt:
FaultHaltAt:
  hlt
  ret
FaultPort:
  inb $0x80, %al
  ret
FaultIllegal:
  ud2
FaultDivide:
  xorl %ecx, %ecx
  movl $1, %eax
  cltd
  idivl %ecx
  ret
FaultMisaligned:
  pushfq
  orq $0x40000, (%rsp)
  popfq
  movl 1(%rsp), %eax
  ret
# The x87 faults, under the program's control word (0x1332), with one more
# exception unmasked where the case needs it.
FaultFloatDivide:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fldz
  fld1
  fdiv %st(1), %st
  fwait
  ret
FaultFloatInvalid:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fldz
  fldz
  fdiv %st(1), %st
  fwait
  ret
FaultFloatStackFull:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fld1; fld1; fld1; fld1; fld1; fld1; fld1; fld1; fld1
  fwait
  ret
FaultFloatStackEmpty:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fstp %st(0)
  fwait
  ret
FaultFloatOverflow:
  pushq $0x1332
  fninit
  fldcw (%rsp)
  popq %rax
  fldt FaultHuge(%rip)
  fmul %st(0), %st
  fwait
  ret
FaultFloatUnderflow:
  pushq $0x1322
  fninit
  fldcw (%rsp)
  popq %rax
  fldt FaultTiny(%rip)
  fmul %st(0), %st
  fwait
  ret
FaultFloatDenormal:
  pushq $0x1330
  fninit
  fldcw (%rsp)
  popq %rax
  fld1
  fmull FaultDenormal(%rip)
  fwait
  ret
FaultFloatInexact:
  pushq $0x1312
  fninit
  fldcw (%rsp)
  popq %rax
  fldl FaultThree(%rip)
  fld1
  fdiv %st(1), %st
  fwait
  ret
# The same division by zero in SSE, with its division-by-zero mask cleared.
FaultSimdDivide:
  pushq $0x1D80
  ldmxcsr (%rsp)
  popq %rax
  xorps %xmm1, %xmm1
  movss FaultOne(%rip), %xmm0
  divss %xmm1, %xmm0
  ret
  .section .rodata
  .p2align 4
FaultHuge:
  .quad 0x8000000000000000
  .short 0x7FFE
  .p2align 4
FaultTiny:
  .quad 0x8000000000000000
  .short 0x0001
  .p2align 3
FaultDenormal:
  .quad 1
FaultThree:
  .double 3.0
FaultOne:
  .float 1.0
  .text
)");

extern "C" {
void FaultRead();
void FaultWrite();
void FaultNonCanonical();
void FaultBreakpoint();
void FaultSingleStep();
void FaultHalt();
void FaultPort();
void FaultIllegal();
void FaultDivide();
void FaultMisaligned();
void FaultFloatDivide();
void FaultFloatInvalid();
void FaultFloatStackFull();
void FaultFloatStackEmpty();
void FaultFloatOverflow();
void FaultFloatUnderflow();
void FaultFloatDenormal();
void FaultFloatInexact();
void FaultSimdDivide();
extern const char FaultReadAt[];
extern const char FaultBreakpointAt[];
extern const char FaultHaltAt[];
}

// Reads a page of a file that ends before it: the memory has no bytes behind it.
void FaultPageWithoutFile() {
  const int file = memfd_create("empty", 0);
  const auto* page = static_cast<const volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0));
  static_cast<void>(page[0]);
}

int recordTo = -1;

[[noreturn]] void SendRecord(const platform::FaultRecord& fault) {
  if (write(recordTo, &fault, sizeof fault) != sizeof fault) _exit(3);
  _exit(0);
}

// The record the fault handler gets for `cause`, run in a child process; a
// Code of 0 when the child ended without one.
platform::FaultRecord RecordOf(void (*cause)()) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    recordTo = ends[1];
    platform::InstallFaultHandler(SendRecord);
    cause();
    _exit(2);
  }
  close(ends[1]);
  platform::FaultRecord fault;
  if (read(ends[0], &fault, sizeof fault) != sizeof fault) fault = {};
  close(ends[0]);
  waitpid(child, nullptr, 0);
  return fault;
}

// Each fault as Windows would report it: Linux's signal codes alone do not
// tell a privileged instruction from a bad address, a stack fault from an
// invalid operation, or a denormal operand from underflow.
TEST(PosixFaults, EachFaultGetsItsWindowsCode) {
  struct Case {
    const char* what;
    void (*cause)();
    std::uint32_t code;
    const void* address;  // where it must be reported; null: not checked
  };
  const Case cases[] = {
      {"read of address 0", FaultRead, 0xC0000005, FaultReadAt},
      {"write of address 0", FaultWrite, 0xC0000005, nullptr},
      {"read of a non-canonical address", FaultNonCanonical, 0xC0000005, nullptr},
      {"breakpoint", FaultBreakpoint, 0x80000003, FaultBreakpointAt},
      {"trap flag", FaultSingleStep, 0x80000004, nullptr},
      {"hlt", FaultHalt, 0xC0000096, FaultHaltAt},
      {"in from a port", FaultPort, 0xC0000096, nullptr},
      {"ud2", FaultIllegal, 0xC000001D, nullptr},
      {"integer division by zero", FaultDivide, 0xC0000094, nullptr},
      {"unaligned access under the alignment check", FaultMisaligned, 0x80000002, nullptr},
      {"page of a file without bytes", FaultPageWithoutFile, 0xC0000006, nullptr},
      {"x87 division by zero", FaultFloatDivide, 0xC000008E, nullptr},
      {"x87 0/0", FaultFloatInvalid, 0xC0000090, nullptr},
      {"x87 register stack overflow", FaultFloatStackFull, 0xC0000092, nullptr},
      {"x87 register stack underflow", FaultFloatStackEmpty, 0xC0000092, nullptr},
      {"x87 overflow", FaultFloatOverflow, 0xC0000091, nullptr},
      {"x87 underflow", FaultFloatUnderflow, 0xC0000093, nullptr},
      {"x87 denormal operand", FaultFloatDenormal, 0xC000008D, nullptr},
      {"x87 inexact result", FaultFloatInexact, 0xC000008F, nullptr},
      {"SSE division by zero", FaultSimdDivide, 0xC000008E, nullptr},
  };
  for (const Case& c : cases) {
    const platform::FaultRecord fault = RecordOf(c.cause);
    EXPECT_EQ(fault.Code, c.code) << c.what << ": got " << std::hex << fault.Code;
    if (c.address != nullptr) {
      EXPECT_EQ(fault.Address, c.address) << c.what;
    }
  }
}

// Standard output is `descriptor` (closed when -1) for the life of the object.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(int descriptor) : saved_(dup(STDOUT_FILENO)) {
    if (descriptor < 0) {
      close(STDOUT_FILENO);
    } else {
      dup2(descriptor, STDOUT_FILENO);
    }
  }
  ~StandardOutputOn() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// The statement-end write-out is for a terminal alone; a pipe, a file and
// /dev/null, a character device no one watches, get large writes instead.
TEST(PosixStandardOutput, BindingTellsCharacterDevicesOnRealDescriptors) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  char fileName[] = "/tmp/subseqgen-bind-XXXXXX";
  const int file = mkstemp(fileName);
  ASSERT_GE(file, 0);
  unlink(fileName);
  const int null = open("/dev/null", O_WRONLY);
  int terminal = -1;
  int terminalSide = -1;
  ASSERT_EQ(openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);
  struct Case {
    const char* what;
    int descriptor;
    bool bound;
    bool statementEnd;
    std::size_t gatherBytes;
  };
  const Case cases[] = {
      {"a pipe", pipeEnds[1], true, false, 65536},  {"a regular file", file, true, false, 65536},
      {"/dev/null", null, true, false, 65536},      {"a pseudo-terminal", terminalSide, true, true, 0},
      {"a closed descriptor", -1, false, false, 0},
  };
  for (const Case& c : cases) {
    platform::StreamHandle handle;
    platform::StreamWriting writing{!c.statementEnd, 1};
    bool bound = false;
    {
      const StandardOutputOn standard(c.descriptor);
      bound = platform::BindStandardOutput(handle, writing);
    }
    EXPECT_EQ(bound, c.bound) << c.what;
    if (!bound) continue;
    EXPECT_EQ(handle.value, STDOUT_FILENO) << c.what;
    EXPECT_EQ(writing.statementEnd, c.statementEnd) << c.what;
    EXPECT_EQ(writing.gatherBytes, c.gatherBytes) << c.what;
  }
  for (const int descriptor : {pipeEnds[0], pipeEnds[1], file, null, terminal, terminalSide}) close(descriptor);
}

// The locale's separator follows LC_ALL, then LC_NUMERIC, then LANG, the
// first that is set and not empty; the C locale by any name gives a point.
// The processors a run may use follow the affinity mask: one processor
// allowed gives one, so `taskset -c 0` keeps a run on its own thread. (The
// control group's quota is read too; a test cannot set one here.)
TEST(PosixProcessors, UsableProcessorsFollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) allowed.push_back(cpu);
  }
  for (std::size_t count = 1; count <= allowed.size() && count <= 3; ++count) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    const unsigned usable = platform::UsableProcessors();
    // A quota may allow fewer, never more.
    EXPECT_GE(usable, 1u) << count << " allowed";
    EXPECT_LE(usable, count) << count << " allowed";
  }
  sched_setaffinity(0, sizeof before, &before);
}

TEST(PosixLocale, DecimalMarkFollowsTheVariablesInTheirOrder) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  std::setlocale(LC_NUMERIC, "C");
  struct Case {
    const char* all;
    const char* numeric;
    const char* lang;
    char mark;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, '.'},       {nullptr, nullptr, "de_DE.UTF-8", ','},
      {nullptr, nullptr, "C.UTF-8", '.'},     {nullptr, "de_DE.UTF-8", "C", ','},
      {"", "de_DE.UTF-8", "C", ','},          {"C", "de_DE.UTF-8", "de_DE.UTF-8", '.'},
      {"POSIX", nullptr, "de_DE.UTF-8", '.'}, {"de_DE.UTF-8", "C", "C", ','},
      {nullptr, "", "de_DE.UTF-8", ','},      {nullptr, nullptr, "xx_NOWHERE", '.'},
  };
  const char* const variables[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(variables[i])) saved[i] = value;
  }
  const auto set = [](const char* variable, const char* value) {
    if (value != nullptr) {
      setenv(variable, value, 1);
    } else {
      unsetenv(variable);
    }
  };
  for (const Case& c : cases) {
    set("LC_ALL", c.all);
    set("LC_NUMERIC", c.numeric);
    set("LANG", c.lang);
    EXPECT_EQ(platform::LocaleDecimalMark(), c.mark)
        << "LC_ALL=" << (c.all ? c.all : "(unset)") << " LC_NUMERIC=" << (c.numeric ? c.numeric : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
    // Nothing else in the process sees the user's numbers.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  }
  for (int i = 0; i < 3; ++i) set(variables[i], saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace
