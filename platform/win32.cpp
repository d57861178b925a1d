// Win32 body of the platform headers (process, streams, faults, workers):
// each service is the console's own.
#include "platform/faults.h"
#include "platform/process.h"
#include "platform/streams.h"
#include "platform/workers.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <iterator>

#include "platform/extended.h"
#include "platform/win32_internal.h"

namespace platform {

void StartProcess(int, char**) {}

ArgumentSource ProcessArguments() {
  ArgumentSource source;
  source.commandLine = GetCommandLineA();
  return source;
}

const char* NextCharacter(const char* position) { return CharNextA(position); }

const char PathSeparator = '\\';

namespace {

// The path of `module` into `path`, zero-terminated; its length, 0 when the
// system cannot tell. An older system fills all 261 bytes of a path that is too
// long and adds no zero: such a path is cut to 260 characters.
std::size_t ModulePath(HMODULE module, char (&path)[PathBufferSize]) {
  const DWORD length = GetModuleFileNameA(module, path, PathBufferSize);
  const std::size_t stored = length < PathBufferSize ? length : PathBufferSize - 1;
  path[stored] = '\0';
  return stored;
}

}  // namespace

std::size_t ProgramPath(char (&path)[PathBufferSize]) { return ModulePath(nullptr, path); }

bool ModuleOf(const void* address, char (&path)[PathBufferSize], std::uintptr_t& base) {
  // An image is mapped as one allocation, so the allocation's base is the
  // module handle; any other committed memory (a heap, a stack) has no path.
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(address, &region, sizeof region) == 0 || region.State != MEM_COMMIT) return false;
  if (ModulePath(static_cast<HMODULE>(region.AllocationBase), path) == 0) return false;
  base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
  return true;
}

char LocaleDecimalMark() {
  // Room for one character and the zero: a longer separator does not fit,
  // and the call fails.
  char mark[2];
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, mark, sizeof mark) == 0 || mark[0] == '\0') return '.';
  return mark[0];
}

namespace {

// The rows of WritingOf, by StreamKind: the channel's own calls, exactly,
// 128 bytes, or a statement on any character device, a console or NUL.
// Nothing is gathered, and no write looks at whether it may wait.
constexpr StreamWriting Rows[] = {
    {.statementEnd = true, .gatherBytes = 0, .heldUpGatherBytes = 0, .mayWait = true},    // Terminal
    {.statementEnd = false, .gatherBytes = 0, .heldUpGatherBytes = 0, .mayWait = false},  // File
    {.statementEnd = true, .gatherBytes = 0, .heldUpGatherBytes = 0, .mayWait = false},   // Null
    {.statementEnd = false, .gatherBytes = 0, .heldUpGatherBytes = 0, .mayWait = true},   // Pipe
    {.statementEnd = false, .gatherBytes = 0, .heldUpGatherBytes = 0, .mayWait = true},   // PagedPipe
};
static_assert(std::size(Rows) == static_cast<std::size_t>(StreamKind::PagedPipe) + 1);

// A console answers for its mode; a file, a pipe or the NUL device does not.
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

const StreamWriting& WritingOf(StreamKind kind) { return Rows[static_cast<std::size_t>(kind)]; }

bool BindStandardOutput(StreamHandle& handle) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(output);
  if (type == FILE_TYPE_UNKNOWN) {
    // A handle of no kind the system can tell is of no use here: released.
    CloseHandle(output);
    return false;
  }
  handle.value = reinterpret_cast<std::intptr_t>(output);
  if (type == FILE_TYPE_DISK) {
    handle.kind = StreamKind::File;
  } else if (type == FILE_TYPE_CHAR) {
    handle.kind = IsConsole(output) ? StreamKind::Terminal : StreamKind::Null;
  } else {
    handle.kind = StreamKind::Pipe;
  }
  NoteBoundStandardOutput(handle.kind);
  return true;
}

namespace {

// Set by the first control-C and never cleared, unlike InterruptArrived,
// which the raise of its failure takes.
std::atomic<int> interruptReached{0};

}  // namespace

std::int32_t WriteStream(StreamHandle handle, const char* bytes, std::size_t count, bool* heldUp) {
  // A write that returns has taken every byte or failed: nothing is
  // gathered that a slow reader would have to take after a control-C.
  if (heldUp != nullptr) *heldUp = false;
  // Straight to the handle: no C runtime's text mode stands between, so every
  // CR LF is the program's own. The count written is not looked at, but
  // older systems want somewhere to store it.
  DWORD written = 0;
  if (WriteFile(reinterpret_cast<HANDLE>(handle.value), bytes, static_cast<DWORD>(count), &written, nullptr)) return 0;
  return SettleFailedWrite(GetLastError(), [] { return interruptReached != 0; });
}

std::int32_t SettleFailedWrite(std::uint32_t code, bool (*reached)()) {
  // A write that fails once a control-C has arrived is given up as at the
  // control-C, whatever its error: most often the reader, the next program
  // of a pipeline, was ended by the same control-C, perhaps before the
  // system ran the handler here, on a thread it starts for it.
  bool arrived = reached();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) {
    for (int waited = 0; !arrived && waited < InterruptOnItsWayMilliseconds; ++waited) {
      Sleep(1);
      arrived = reached();
    }
  }
  return arrived ? error::OperationAborted : static_cast<std::int32_t>(code);
}

// A control-C's canceller alone gives up writes on Windows.
void BoundWaitsForRoom() {}

// The handle stays open: Windows reports nothing at close that WriteFile did not.
std::int32_t CloseStream(StreamHandle) { return 0; }

void ToConsoleCodePage(char* text, std::size_t length) { CharToOemBuffA(text, text, static_cast<DWORD>(length)); }

void WriteStandardError(const char* bytes, std::size_t count) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(count), &written, nullptr);
}

bool StandardErrorIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

std::atomic<int> InterruptArrived{0};

namespace {

void (*faultHandler)(const FaultRecord&) = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER systemFilter = nullptr;

// Set while the system's own last-chance filter is asked about a fault: it
// calls the installed top-level filter, this one, again.
bool offeringToSystem = false;

// The system's last-chance filter's answer about `exception`.
LONG AskSystemFilter(EXCEPTION_POINTERS* exception) {
  offeringToSystem = true;
  const LONG answer = UnhandledExceptionFilter(exception);
  offeringToSystem = false;
  return answer;
}

// The fault handler runs here: after a stack overflow the thread's own
// stack has too little room left for the report (under wine only a page).
alignas(16) char faultStack[64 * 1024];
FaultRecord pendingFault;

[[noreturn]] void HandlePendingFault() {
  faultHandler(pendingFault);
  __builtin_unreachable();  // the handler ends the process
}

// Calls the fault handler with `fault` on faultStack. Never returns, so the
// abandoned stack is never needed again.
[[noreturn]] void HandleOnFaultStack(const FaultRecord& fault) {
  static_assert(sizeof(void*) == 4, "the stack switch is written for 32-bit x86");
  pendingFault = fault;
  asm volatile("movl %0, %%esp\n\tcall *%1"
               :
               : "r"(faultStack + sizeof faultStack), "r"(HandlePendingFault)
               : "memory");
  __builtin_unreachable();
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  // Asked again from inside the offer below: "handled" keeps the system from
  // its own last-chance action (a debugger, an error box) and comes back as
  // its answer.
  if (offeringToSystem) return EXCEPTION_EXECUTE_HANDLER;
  // The system's filter has the first word: it answers "go on searching"
  // when a debugger is to see the fault, and then no report is made.
  const LONG answer = AskSystemFilter(exception);
  if (answer == EXCEPTION_CONTINUE_SEARCH) return answer;

  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  FaultRecord fault;
  fault.Code = record.ExceptionCode;
  fault.Address = record.ExceptionAddress;
  if (record.ExceptionCode == status::AccessViolation && record.NumberParameters >= 2) {
    fault.AccessKind = record.ExceptionInformation[0];
    fault.InaccessibleAddress = reinterpret_cast<const void*>(record.ExceptionInformation[1]);
  }
  // A floating-point fault leaves its flag raised; the report must not meet
  // it again at its first x87 instruction.
  FloatUnit::ClearFlags();
  HandleOnFaultStack(fault);
}

// The run's thread, and the system's service that gives up its blocked
// write (none before Vista): set by InstallFaultHandler.
HANDLE mainThread = nullptr;
using CancelIo = BOOL(WINAPI*)(HANDLE);
CancelIo cancelSynchronousIo = nullptr;
LONG giverStarted = 0;

// A write that the run's thread finds no room for, now or on its way to the
// end (the held bytes, the report), would hold the process forever on a pipe
// that nobody drains: each one still waiting after the grace time is given
// up (ERROR_OPERATION_ABORTED), until the process ends.
DWORD WINAPI GiveUpBlockedWrites(void*) {
  for (;;) {
    Sleep(InterruptGraceMilliseconds);
    cancelSynchronousIo(mainThread);
  }
}

// Runs on a thread that the system starts for the event, holding the
// console's lock: it must return soon, so the giving up has a thread of its
// own.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  // In this order: whoever sees it reached finds it arrived too.
  InterruptArrived = 1;
  interruptReached = 1;
  if (cancelSynchronousIo != nullptr && InterlockedExchange(&giverStarted, 1) == 0) {
    const HANDLE giver = CreateThread(nullptr, 0, GiveUpBlockedWrites, nullptr, 0, nullptr);
    if (giver != nullptr) CloseHandle(giver);
  }
  return TRUE;
}

// What a stack overflow must leave of the thread's own stack: the system's
// dispatch, its last-chance filter and the offer to it run there, before the
// report moves to faultStack.
constexpr ULONG FilterStackReserve = 16 * 1024;

// Asks the system to keep FilterStackReserve bytes of this thread's stack
// for the handling of a stack overflow. Systems before Vista have no such
// service (and wine does not keep the promise): there the few pages the
// system leaves must do, and the program still starts.
void ReserveStackForFilters() {
  using Guarantee = BOOL(WINAPI*)(PULONG);
  const auto guarantee = reinterpret_cast<Guarantee>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadStackGuarantee")));
  ULONG size = FilterStackReserve;
  if (guarantee != nullptr) guarantee(&size);
}

}  // namespace

void InstallFaultHandler(void (*handler)(const FaultRecord& fault)) {
  faultHandler = handler;
  ReserveStackForFilters();
  // A real handle: GetCurrentThread's means whichever thread uses it.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  cancelSynchronousIo = reinterpret_cast<CancelIo>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CancelSynchronousIo")));
  systemFilter = SetUnhandledExceptionFilter(OnUnhandledException);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RemoveFaultHandler() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  SetUnhandledExceptionFilter(systemFilter);
}

void OfferFailure(const void* failure, const void* address) {
  // The record a debugger or the system's error report shows for it.
  EXCEPTION_RECORD record{};
  record.ExceptionCode = status::FailureObject;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = const_cast<void*>(address);
  record.NumberParameters = 2;
  record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(address);
  record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(failure);
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_POINTERS pointers{&record, &context};
  if (AskSystemFilter(&pointers) != EXCEPTION_CONTINUE_SEARCH) return;
  // Left to the system, as an exception that nothing of the program
  // handles: a debugger sees it, or the system ends the process with its
  // code. Non-continuable, so the call does not return.
  RemoveFaultHandler();
  RaiseException(record.ExceptionCode, record.ExceptionFlags, record.NumberParameters, record.ExceptionInformation);
}

FaultRecord TakeInterrupt() {
  InterruptArrived = 0;
  FaultRecord fault;
  fault.Code = status::ControlCExit;
  return fault;
}

void ExitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

// A console program that a control-C ended reports it and ends with the
// report's status: Windows has no death by a signal for the caller to see.
void ExitAfterInterrupt(int status) { ExitProcess(status); }

// The run is fast enough on one thread here: the channel's 128-byte writes,
// not the drawing, set a Windows run's pace.
unsigned UsableProcessors() { return 1; }

bool StartWorker(const WorkerBody&) { return false; }

// No worker starts: no other thread could change a word or sleep on one.
void SleepWhile(const std::atomic<std::uint32_t>&, std::uint32_t) {}

void WakeSleepers(std::atomic<std::uint32_t>&, int) {}

}  // namespace platform
