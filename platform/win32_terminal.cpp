// Win32 body of platform/terminal.h: the console's own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/terminal.h"

namespace platform {

std::size_t TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen) == 0 || screen.dwSize.X <= 0) return 0;
  return static_cast<std::size_t>(screen.dwSize.X);
}

// A console before Windows 10 shows escape sequences as text, and a newer
// one only in a mode the program would have to set on the shared console.
bool TerminalTakesEscapes() { return false; }

bool WriteToTerminalNow(const char* bytes, std::size_t count) {
  // A console has no foreground group and takes a write at once.
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(count), &written, nullptr) != 0 &&
         written == count;
}

void CatchTerminalSignals(void (*)()) {}

}  // namespace platform
