// The launcher's Windows body: CreateProcessA with a command line, on
// handles of the kinds the tests ask for.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/launch.h"
#include "tests/launch_win32.h"

// A console program has no death by a signal: its report's status.
const unsigned long ControlCStatus = 1;
// The NUL device takes every byte and keeps none.
const bool DeviceBytesReadBack = false;
const bool FullDeviceGiven = false;
// The build machine runs the program under wine; a Windows machine runs it
// as it is.
#ifdef SUBSEQGEN_UNDER_WINE
const bool ProgramSlowed = true;
#else
const bool ProgramSlowed = false;
#endif
const bool ArgumentsAsAList = false;
const bool ArgumentBytesAsPassed = true;
// wine's code for a pipe without reader is not Windows' 232.
const char* const BrokenPipeCodePattern = "[0-9]+";
const char* const AbsoluteAddressPattern = "[0-9A-F]{8}";
// The 2 GB of a 32-bit process bound every run: nothing needs to set a bound.
const char* const MemoryBoundRefusal = nullptr;
const char* const SignalsRefusal = nullptr;
const char* const FaultsRefusal = nullptr;
const char* const ProgressLineRefusal = nullptr;
const char* const ClosedOutputRefusal = nullptr;

// The linker's __image_base__, as nm prints a 32-bit image's C names with
// their underscore taken off.
const char* const ImageStartSymbol = "_image_base__";

std::string ReportedFileName(const std::string& target) { return target + ".exe"; }

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "%s failed with error %lu\n", what, GetLastError());
  std::abort();
}

SECURITY_ATTRIBUTES Inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// Reads `from` to its end (the last writer gone), calling `seen` after each
// piece; stops early when it answers false.
void ReadToEnd(HANDLE from, std::string& into, const std::function<bool()>& seen = {}) {
  char chunk[65536];
  DWORD count = 0;
  while (ReadFile(from, chunk, sizeof chunk, &count, nullptr) && count > 0) {
    into.append(chunk, count);
    if (seen && !seen()) return;
  }
}

// The program's end of its standard output, and the launcher's.
struct Ends {
  HANDLE child = nullptr;
  HANDLE parent = nullptr;
};

Ends OpenOutput(Output kind) {
  SECURITY_ATTRIBUTES attributes = Inheritable();
  Ends ends;
  switch (kind) {
    case Output::File: {
      char directory[MAX_PATH];
      char name[MAX_PATH];
      if (GetTempPathA(sizeof directory, directory) == 0 || GetTempFileNameA(directory, "ssg", 0, name) == 0) {
        Die("GetTempFileNameA");
      }
      ends.child =
          CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (ends.child == INVALID_HANDLE_VALUE) Die("CreateFileA");
      // Opened again, not duplicated: the launcher reads with a file pointer
      // of its own while the program writes.
      ends.parent = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      if (ends.parent == INVALID_HANDLE_VALUE) Die("CreateFileA again");
      break;
    }
    case Output::Pipe:
    case Output::ReaderGone:
    case Output::Unread:
      if (!CreatePipe(&ends.parent, &ends.child, &attributes, 0)) Die("CreatePipe");
      // Only the program may hold the write end, or the pipe never ends.
      SetHandleInformation(ends.parent, HANDLE_FLAG_INHERIT, 0);
      if (kind == Output::ReaderGone) {
        CloseHandle(ends.parent);
        ends.parent = nullptr;
      }
      break;
    case Output::Device:
      ends.child =
          CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0, nullptr);
      if (ends.child == INVALID_HANDLE_VALUE) Die("CreateFileA NUL");
      break;
    case Output::None: break;
    case Output::Full: Die("Output::Full: Windows has no full device");
  }
  return ends;
}

// The launcher sends control-C to every process of its console, itself
// included: it lets them pass.
BOOL WINAPI IgnoreControlC(DWORD event) { return event == CTRL_C_EVENT; }

// The command line a user would type for `arguments` after `name`: all
// joined by one space, an argument that is empty or holds a blank wrapped in
// double quotes.
std::string CommandLineOf(const std::string& name, const std::vector<std::string>& arguments) {
  std::string line = name;
  for (const std::string& argument : arguments) {
    const bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    line += quoted ? " \"" + argument + "\"" : " " + argument;
  }
  return line;
}

// The name a user types for the program at `path`: its file name without
// directories and without ".exe".
std::string TypedNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

}  // namespace

Launched Launch(const std::string& program, const std::vector<std::string>& arguments, const LaunchOptions& options) {
  return LaunchCommandLine(program, CommandLineOf(TypedNameOf(program), arguments), options);
}

Launched LaunchCommandLine(const std::string& program, const std::string& commandLine, const LaunchOptions& options) {
  // The build names its programs with forward slashes; the system's full
  // form gives the program the path a user's start would.
  char path[MAX_PATH];
  if (GetFullPathNameA(program.c_str(), sizeof path, path, nullptr) == 0) Die("GetFullPathNameA");

  Ends output = OpenOutput(options.output);
  Ends error = OpenOutput(options.errorGiven && !options.errorIntoOutput ? Output::Pipe : Output::None);
  SECURITY_ATTRIBUTES attributes = Inheritable();
  const HANDLE input =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output.child;
  startup.hStdError = options.errorIntoOutput ? output.child : error.child;
  std::string line = commandLine;  // CreateProcessA may write into it
  // Wine starts a program in about a tenth of a second: after three, it has
  // its console handler in place.
  const DWORD interruptAfter = options.interruptWhenCaught ? 300 : options.interruptAfter;
  // A control-C reaches the processes of one console, so the program must
  // share the launcher's. A fresh one: the console wine gives a process
  // without a terminal takes no control events.
  const bool interrupting = options.interruptWhen || interruptAfter != 0 || options.interruptWhenBlocked;
  if (interrupting) {
    FreeConsole();
    if (!AllocConsole()) Die("AllocConsole");
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    Die("CreateProcessA");
  }
  CloseHandle(process.hThread);
  CloseHandle(input);
  if (error.child != nullptr) CloseHandle(error.child);

  Launched launched;
  // The interrupt goes once, from whichever asks first.
  std::atomic<bool> interruptSent = false;
  const auto interrupt = [&] {
    if (interruptSent.exchange(true)) return;
    SetConsoleCtrlHandler(IgnoreControlC, TRUE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) Die("GenerateConsoleCtrlEvent");
    if (options.readerGoneAtInterrupt && output.parent != nullptr) {
      CloseHandle(output.parent);
      output.parent = nullptr;
    }
  };
  std::thread timer;
  if (interruptAfter != 0) {
    timer = std::thread([&] {
      // Sent after the time, unless the program has ended by then.
      if (WaitForSingleObject(process.hProcess, interruptAfter) != WAIT_TIMEOUT) return;
      interrupt();
      // A control-C sent before the program has joined the console (wine
      // may take longer than the time to start it on a busy machine) reaches
      // nobody, and the run would go on to its end: while it lives, it is
      // sent again. A program that took the first one ends within its grace
      // time, long before the next.
      for (int again = 0; again < 10 && WaitForSingleObject(process.hProcess, 5000) == WAIT_TIMEOUT; ++again) {
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      }
    });
  }
  // Standard error is read beside standard output, so that neither pipe
  // fills and blocks the program.
  std::thread errorReader;
  if (error.parent != nullptr) errorReader = std::thread([&] { ReadToEnd(error.parent, launched.error); });
  if (options.output == Output::Pipe) {
    CloseHandle(output.child);
    output.child = nullptr;
    ReadToEnd(output.parent, launched.output, [&] {
      if (options.readLimit != 0 && launched.output.size() >= options.readLimit) return false;
      if (interruptSent || !options.interruptWhen || !options.interruptWhen(launched.output)) return true;
      interrupt();
      return true;
    });
    if (options.readLimit != 0) {
      // The reader goes: the program's next write finds none.
      CloseHandle(output.parent);
      output.parent = nullptr;
    }
  } else if ((options.output == Output::File && options.interruptWhen) ||
             (options.output == Output::Unread && options.interruptWhenBlocked)) {
    // Watched every millisecond until the interrupt is due: a file as it
    // grows; an unread pipe until the program has stopped filling it (the
    // pipe holds the same bytes for a tenth of a second), so that it waits in
    // a write.
    const DWORD start = GetTickCount();
    DWORD same = 0;
    DWORD seen = 0;
    while (!interruptSent && WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT &&
           GetTickCount() - start < InterruptedRunEnd * 1000u) {
      if (options.output == Output::File) {
        // The launcher's handle has a file pointer of its own.
        std::string more;
        ReadToEnd(output.parent, more);
        launched.output += more;
        if (!more.empty() && options.interruptWhen(launched.output)) interrupt();
      } else {
        DWORD held = 0;
        PeekNamedPipe(output.parent, nullptr, 0, nullptr, &held, nullptr);
        same = held > 0 && held == seen ? same + 1 : 0;
        seen = held;
        if (same >= 100) interrupt();
      }
    }
  }
  // A program that neither meets its interrupt nor ends after it in time is
  // ended: the test fails instead of hanging.
  const DWORD limit = interrupting ? InterruptedRunEnd * 1000u : INFINITE;
  if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 0xDEAD);
  WaitForSingleObject(process.hProcess, INFINITE);
  if (timer.joinable()) timer.join();
  launched.interrupted = interruptSent;
  if (!GetExitCodeProcess(process.hProcess, &launched.status)) Die("GetExitCodeProcess");
  CloseHandle(process.hProcess);
  if (errorReader.joinable()) errorReader.join();
  if (options.output == Output::File) {
    launched.output.clear();
    SetFilePointer(output.parent, 0, nullptr, FILE_BEGIN);
    ReadToEnd(output.parent, launched.output);
  }
  for (const HANDLE handle : {output.child, output.parent, error.parent}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  return launched;
}
