// The process: how it starts, what it was given, where its code lies, how it
// ends.
// CMake builds one system's bodies for the platform headers (posix_*.cpp
// with linux*.cpp, win32*.cpp, or wasi.cpp); nothing outside platform/ asks
// which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

// The return address of the function that uses it: the code address in its
// caller just after the call. WebAssembly code has no address a program can
// read: null there.
#if defined(__wasm__)
#define SUBSEQGEN_RETURN_ADDRESS() static_cast<const void*>(nullptr)
#else
#define SUBSEQGEN_RETURN_ADDRESS() static_cast<const void*>(__builtin_return_address(0))
#endif

namespace platform {

// Takes what the process was started with. Must run first, before any other
// call here: on POSIX it keeps argc/argv for ProcessArguments() and stops a
// closed pipe or the caller's file-size limit from killing the process (the
// failed write is reported instead); on Windows both arguments are unused and
// the console's own services answer.
void StartProcess(int argc, char** argv);

// The arguments the process was started with, as the system hands them over,
// in one of two forms: Windows gives one command-line text (`commandLine`,
// zero-terminated, the program name as typed first), to be cut into
// arguments; POSIX gives a list (`count` entries of `list`, argument 0 naming
// the program), each entry one argument exactly as the caller passed it, and
// `commandLine` is null.
struct ArgumentSource {
  const char* commandLine = nullptr;
  const char* const* list = nullptr;
  int count = 0;
};

// The arguments of this process. Never fails; what it points to lives until
// the process ends.
ArgumentSource ProcessArguments();

// The position of the character after the one at `position` in the ANSI code
// page (a double-byte character is one step); `position` itself at the
// terminating zero.
const char* NextCharacter(const char* position);

// Room for a module path and its terminating zero.
inline constexpr std::size_t PathBufferSize = 261;

// The separator of directories in the paths ModuleOf and ProgramPath give.
extern const char PathSeparator;

// Stores the full path of the running program, at most 260 characters, and
// a terminating zero into `path`; returns its length, 0 when the system
// cannot tell. On POSIX without /proc it is the path the program was started
// by, which may be relative. Allocates nothing, so a fault handler may call
// it.
std::size_t ProgramPath(char (&path)[PathBufferSize]);

// When `address` lies in a loaded image (the program or a library), stores
// that image's path into `path`, its load address into `base`, and returns
// true; otherwise false. Allocates nothing, so a fault handler may call it.
// On POSIX it takes no lock for the program's own image either; on Windows
// it reads the module list under the loader's lock, which the program's one
// thread never holds when it faults.
bool ModuleOf(const void* address, char (&path)[PathBufferSize], std::uintptr_t& base);

// The user's decimal separator when the locale has one of exactly one
// character; otherwise '.'.
char LocaleDecimalMark();

// Room for the class name of an exception and its terminating zero.
inline constexpr std::size_t ExceptionNameSize = 256;

// The class name of the exception of the language's library that is being
// handled (in a terminate handler, the one that nothing caught), as the
// language writes it ("std::length_error"), cut to 255 characters, into
// `name`, zero-terminated; returns its length, 0 when there is none (always
// in WASI, whose library throws nothing).
std::size_t CurrentExceptionName(char (&name)[ExceptionNameSize]);

// Ends the process at once with `status`; nothing more is written.
[[noreturn]] void ExitProcess(int status);

// Ends the process at once after a control-C was reported, as the caller
// expects of a control-C: on POSIX by SIGINT itself, with its default
// action, so that the caller sees a death by SIGINT (`status` is not used);
// on Windows with `status`.
[[noreturn]] void ExitAfterInterrupt(int status);

}  // namespace platform
