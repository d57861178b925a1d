#include "platform/faults.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "platform/win32_internal.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The platform keeps the letter case of file names as it found them.
std::string Lower(std::string text) {
  CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Win32CommandLine, IsTheSystemsTextSteppedByCharacter) {
  const platform::ArgumentSource given = platform::ProcessArguments();
  EXPECT_STREQ(given.commandLine, GetCommandLineA());
  EXPECT_EQ(given.list, nullptr);
  // The tests run under a single-byte code page: one byte, one step; the
  // terminating zero is never passed.
  const char text[] = "a\xE9";
  EXPECT_EQ(platform::NextCharacter(text), text + 1);
  EXPECT_EQ(platform::NextCharacter(text + 1), text + 2);
  EXPECT_EQ(platform::NextCharacter(text + 2), text + 2);
}

TEST(Win32Modules, TheProgramAndTheSystemLibrariesAreFoundByAddress) {
  char program[platform::PathBufferSize];
  const std::size_t length = platform::ProgramPath(program);
  ASSERT_EQ(length, std::strlen(program));
  EXPECT_TRUE(EndsWith(Lower(program), "\\unit_tests.exe")) << program;

  static const int inData = 1;
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  struct Case {
    const char* what;
    const void* address;
    HMODULE module;  // null when no image holds the address
  };
  int onStack = 0;
  const auto onHeap = std::make_unique<int>(0);
  const Case cases[] = {
      {"the program's code", reinterpret_cast<const void*>(&platform::ModuleOf), GetModuleHandleA(nullptr)},
      {"the program's data", &inData, GetModuleHandleA(nullptr)},
      {"a system library's code", reinterpret_cast<const void*>(GetProcAddress(kernel, "GetTickCount")), kernel},
      {"the stack", &onStack, nullptr},
      {"the heap", onHeap.get(), nullptr},
      {"address 0", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    char path[platform::PathBufferSize] = "untouched";
    std::uintptr_t base = 1;
    const bool found = platform::ModuleOf(c.address, path, base);
    ASSERT_EQ(found, c.module != nullptr) << c.what;
    if (!found) continue;
    char expected[MAX_PATH];
    GetModuleFileNameA(c.module, expected, sizeof expected);
    EXPECT_STREQ(path, expected) << c.what;
    EXPECT_EQ(base, reinterpret_cast<std::uintptr_t>(c.module)) << c.what;
  }
}

TEST(Win32Locale, DecimalMarkOfTheCLocaleIsAPoint) {
  // The test runs under LC_ALL=C.
  EXPECT_EQ(platform::LocaleDecimalMark(), '.');
}

// A decimal separator of more than one byte does not fit the room for one
// character and its zero: the mark is '.', not its first byte. No locale of
// the system has one, so the user's own setting gives it (the thread's
// locale is the user's), and is put back after. Only separators whose mark
// is the C locale's '.' are set: another test started meanwhile in the same
// system reads them too.
TEST(Win32Locale, ASeparatorOfMoreThanOneByteGivesAPoint) {
  ASSERT_EQ(GetThreadLocale(), GetUserDefaultLCID());
  char saved[16] = {};
  ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved, sizeof saved), 0);
  // U+066B, the Arabic decimal separator, as the two bytes of its UTF-8
  // form, and three bytes of the ANSI code page.
  for (const char* separator : {"\xD9\xAB", "\xE2\x80\xA4"}) {
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator));
    char read[16] = {};
    const int length = GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, read, sizeof read);
    const char mark = platform::LocaleDecimalMark();
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved);
    ASSERT_EQ(length, static_cast<int>(std::strlen(separator)) + 1) << "the separator was not set";
    EXPECT_EQ(mark, '.') << std::strlen(separator) << " bytes";
  }
  char restored[16] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, restored, sizeof restored);
  EXPECT_STREQ(restored, saved);
}

// Puts `handle` in place of standard output (or error) for the life of the object.
class StandardHandle {
 public:
  StandardHandle(DWORD which, HANDLE handle) : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which, handle);
  }
  ~StandardHandle() { SetStdHandle(which_, saved_); }

 private:
  DWORD which_;
  HANDLE saved_;
};

struct Pipe {
  Pipe() { CreatePipe(&read, &write, nullptr, 0); }
  ~Pipe() {
    if (read != nullptr) CloseHandle(read);
    CloseHandle(write);
  }
  std::string Drain() {
    CloseHandle(write);
    write = nullptr;
    std::string all;
    char chunk[256];
    DWORD count = 0;
    while (ReadFile(read, chunk, sizeof chunk, &count, nullptr) && count > 0) all.append(chunk, count);
    return all;
  }
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// Each kind of handle, as the binding tells it, is written as its row says:
// a statement at a time on any character device (NUL too, as the system's
// own channel does it), the channel's own 128-byte calls elsewhere; nothing
// is gathered.
TEST(Win32StandardOutput, BindingTellsTheKindAndItsRowAndRefusesMissingHandles) {
  Pipe pipe;
  char directory[MAX_PATH];
  char name[MAX_PATH];
  GetTempPathA(sizeof directory, directory);
  GetTempFileNameA(directory, "ssg", 0, name);
  const HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  const HANDLE device =
      CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  using platform::StreamKind;
  struct Row {
    StreamKind kind;
    bool statementEnd;
  };
  const Row rows[] = {
      {StreamKind::Terminal, true}, {StreamKind::File, false},      {StreamKind::Null, true},
      {StreamKind::Pipe, false},    {StreamKind::PagedPipe, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::WritingOf(row.kind).statementEnd, row.statementEnd) << static_cast<int>(row.kind);
    EXPECT_EQ(platform::WritingOf(row.kind).gatherBytes, 0u) << static_cast<int>(row.kind);
    EXPECT_EQ(platform::WritingOf(row.kind).heldUpGatherBytes, 0u) << static_cast<int>(row.kind);
    EXPECT_EQ(platform::WritingOf(row.kind).inPlaceFrom, 0u) << static_cast<int>(row.kind);
  }
  struct Case {
    const char* what;
    HANDLE handle;
    bool bound;
    StreamKind kind;
  };
  const Case cases[] = {
      {"a pipe", pipe.write, true, StreamKind::Pipe},
      {"a disk file", file, true, StreamKind::File},
      {"the NUL device", device, true, StreamKind::Null},
      {"an invalid handle", INVALID_HANDLE_VALUE, false, StreamKind::PagedPipe},
      {"no handle", nullptr, false, StreamKind::PagedPipe},
  };
  for (const Case& c : cases) {
    const StandardHandle standard(STD_OUTPUT_HANDLE, c.handle);
    platform::StreamHandle handle;
    ASSERT_EQ(platform::BindStandardOutput(handle), c.bound) << c.what;
    if (!c.bound) continue;
    EXPECT_EQ(handle.value, reinterpret_cast<std::intptr_t>(c.handle)) << c.what;
    EXPECT_EQ(handle.kind, c.kind) << c.what;
    // The progress line reads the same kind, as bound.
    EXPECT_EQ(platform::StandardOutputIsFileOrNull(), c.kind == StreamKind::File || c.kind == StreamKind::Null)
        << c.what;
  }
  CloseHandle(device);
  CloseHandle(file);
}

TEST(Win32StandardOutput, WritesHandOverAllBytesOrGiveTheSystemsCode) {
  Pipe pipe;
  const platform::StreamHandle toPipe{reinterpret_cast<std::intptr_t>(pipe.write)};
  EXPECT_EQ(platform::WriteStream(toPipe, "5 3\r\n", 5), 0);
  EXPECT_EQ(pipe.Drain(), "5 3\r\n");

  Pipe readerGone;
  CloseHandle(readerGone.read);
  readerGone.read = nullptr;
  // Windows says 232, wine 233: only that it fails is the same.
  EXPECT_NE(platform::WriteStream({reinterpret_cast<std::intptr_t>(readerGone.write)}, "x", 1), 0);

  char directory[MAX_PATH];
  char name[MAX_PATH];
  GetTempPathA(sizeof directory, directory);
  GetTempFileNameA(directory, "ssg", 0, name);
  const HANDLE readOnly = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  EXPECT_EQ(platform::WriteStream({reinterpret_cast<std::intptr_t>(readOnly)}, "x", 1), ERROR_ACCESS_DENIED);
  CloseHandle(readOnly);
}

// The control-C's arrival as a failed write's outcome meets it: it comes
// at the given question, or never (0).
int questions = 0;
int arrivesAt = 0;
bool ArrivedYet() { return arrivesAt != 0 && ++questions >= arrivesAt; }

// A write that failed once a control-C has arrived is given up as at the
// control-C; one whose reader is gone (ERROR_BROKEN_PIPE, ERROR_NO_DATA)
// also when the control-C comes while it waits for one on its way; one
// that failed otherwise does not wait.
TEST(Win32StandardOutput, AFailedWriteEndsAsAControlCThatArrivesOrIsOnItsWay) {
  struct Case {
    const char* what;
    std::uint32_t code;
    int arrivesAt;
    std::int32_t outcome;
  };
  const Case cases[] = {
      {"reader gone (232), a control-C on its way", ERROR_NO_DATA, 3, platform::error::OperationAborted},
      {"broken pipe (109), a control-C on its way", ERROR_BROKEN_PIPE, 3, platform::error::OperationAborted},
      {"reader gone (232), a control-C arrived", ERROR_NO_DATA, 1, platform::error::OperationAborted},
      {"reader gone (232), no control-C", ERROR_NO_DATA, 0, ERROR_NO_DATA},
      {"full disk, a control-C arrived", ERROR_DISK_FULL, 1, platform::error::OperationAborted},
      {"full disk, a control-C after it", ERROR_DISK_FULL, 2, ERROR_DISK_FULL},
      {"access denied, no control-C", ERROR_ACCESS_DENIED, 0, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    questions = 0;
    arrivesAt = c.arrivesAt;
    EXPECT_EQ(platform::SettleFailedWrite(c.code, ArrivedYet), c.outcome) << c.what;
  }
}

TEST(Win32StandardError, ReceivesTheBytesAndSwallowsThemWhenMissing) {
  Pipe pipe;
  {
    const StandardHandle standard(STD_ERROR_HANDLE, pipe.write);
    platform::WriteStandardError("report\r\n", 8);
  }
  EXPECT_EQ(pipe.Drain(), "report\r\n");
  const StandardHandle missing(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
  platform::WriteStandardError("lost", 4);
}

TEST(Win32ConsoleCodePage, ConvertsExactlyTheGivenBytes) {
  // The console's form of e acute, found apart from the conversion tested.
  wchar_t wide = 0;
  char console = 0;
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, &wide, 1), 1);
  ASSERT_EQ(WideCharToMultiByte(CP_OEMCP, 0, &wide, 1, &console, 1, nullptr, nullptr), 1);
  char text[] = "'\xE9' at 0.\xE9";
  platform::ToConsoleCodePage(text, 9);
  EXPECT_EQ(std::string(text), std::string("'") + console + "' at 0.\xE9");
}

// What the system's last-chance filter passed on to the top-level filter.
EXCEPTION_RECORD offered;

LONG WINAPI RecordOffer(EXCEPTION_POINTERS* exception) {
  offered = *exception->ExceptionRecord;
  return EXCEPTION_EXECUTE_HANDLER;
}

// A failure object goes to the system's filter as a fault does; the filter
// hands it to the top-level filter, here one that records it and answers
// "handled", so the report is to follow.
TEST(Win32Failures, AreOfferedToTheLastChanceFilterFirst) {
  offered = {};
  const int failure = 0;
  const void* const address = reinterpret_cast<const void*>(&platform::OfferFailure);
  const LPTOP_LEVEL_EXCEPTION_FILTER saved = SetUnhandledExceptionFilter(RecordOffer);
  platform::OfferFailure(&failure, address);
  SetUnhandledExceptionFilter(saved);
  EXPECT_EQ(offered.ExceptionCode, 0xE0737367u);
  EXPECT_EQ(offered.ExceptionFlags, static_cast<DWORD>(EXCEPTION_NONCONTINUABLE));
  EXPECT_EQ(offered.ExceptionAddress, address);
  ASSERT_EQ(offered.NumberParameters, 2u);
  EXPECT_EQ(offered.ExceptionInformation[0], reinterpret_cast<ULONG_PTR>(address));
  EXPECT_EQ(offered.ExceptionInformation[1], reinterpret_cast<ULONG_PTR>(&failure));
}

TEST(Win32Interrupt, TakingItGivesTheControlCCodeAndClearsIt) {
  platform::InterruptArrived = 1;
  const platform::FaultRecord fault = platform::TakeInterrupt();
  EXPECT_EQ(fault.Code, 0xC000013Au);
  EXPECT_EQ(platform::InterruptArrived, 0);
}

}  // namespace
