// The host layer on 32-bit Windows: files by name through the system's
// wide-character calls, the system's own error codes, the device query,
// Ctrl-Break through a console control handler, installed by the entry
// point of the programs that take it, the console's code page for the
// failure report, and the end of the process.
#include "host/win32.h"

#include <windows.h>

#include <atomic>
#include <iterator>
#include <string>

#include "host/break_hook.h"
#include "host/host.h"

namespace host {
namespace {

// The host interface keeps handles as integers; on 32-bit Windows a
// handle's value fits in one exactly.
static_assert(sizeof(Handle) >= sizeof(HANDLE), "a handle must fit in host::Handle");

HANDLE System(Handle handle) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(handle)); }
Handle Own(HANDLE handle) { return static_cast<Handle>(reinterpret_cast<INT_PTR>(handle)); }

int LastError() { return static_cast<int>(GetLastError()); }

std::wstring Wide(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// Ctrl-Break: the control handler runs on a thread of its own. It notes the
// break and wakes the program's thread from a call that waits (a read of a
// pipe that nobody writes), again and again until the program has taken the
// break, so that a wait begun just after the note is woken too. The lock
// keeps it from waking any call once the break is taken, when the program
// closes its files. A break that comes before the program watches is kept
// for its first host call once it does, which looks before it asks the
// system, so nothing is woken for it; once it has stopped watching, a
// break is answered as handled and goes nowhere: the process ends with its
// own code. Waking a call needs CancelSynchronousIo, which Windows has from
// Vista on: it is looked up as the handler is installed, and where it is
// missing (Windows XP and Server 2003) the break is only noted, and a call
// that waits takes it once its wait ends.
//
// The process does not end while a thread the handler ran on is still
// running: under Wine a process that ends so is often killed by the Wine
// server half a second later, instead of ending with its code. Each such
// thread is kept, and the end waits until every one has ended (Exit),
// holding the lock from then on, so that a later break's thread waits at
// the handler's first step until the process is gone.
enum Stage { kNotYet, kWatching, kStopped };
std::atomic<Stage> stage{kNotYet};
std::atomic<bool> installed{false};
bool interruptSeen = false;
CRITICAL_SECTION interruptLock;
HANDLE programThread = nullptr;
using CancelWaitingCall = BOOL(WINAPI*)(HANDLE thread);
CancelWaitingCall cancelWaitingCall = nullptr;
// The threads the handler runs on or ran on; more at once than this many
// go unkept.
HANDLE handlerThreads[16] = {};

bool Interrupted() {
  if (stage != kWatching) return false;
  EnterCriticalSection(&interruptLock);
  const bool seen = interruptSeen;
  interruptSeen = false;
  LeaveCriticalSection(&interruptLock);
  return seen;
}

bool Ended(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

// The handler's thread kept, in the place of one that has ended or a free one.
void KeepHandlerThread() {
  EnterCriticalSection(&interruptLock);
  for (HANDLE& kept : handlerThreads) {
    if (kept && Ended(kept)) {
      CloseHandle(kept);
      kept = nullptr;
    }
    if (!kept) {
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &kept, SYNCHRONIZE, FALSE, 0);
      break;
    }
  }
  LeaveCriticalSection(&interruptLock);
}

BOOL WINAPI NoteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  KeepHandlerThread();
  NoteBreak();
  if (!cancelWaitingCall) return TRUE;
  for (;;) {
    EnterCriticalSection(&interruptLock);
    const bool waiting = interruptSeen && stage == kWatching;
    if (waiting) cancelWaitingCall(programThread);
    LeaveCriticalSection(&interruptLock);
    if (!waiting) return TRUE;
    Sleep(10);
  }
}

// Everything the handler needs is made before it is installed, with the
// system's calls alone, so that it may be installed before the C run-time
// has started.
void InstallHandler() {
  if (installed) return;
  // Through a pointer to a function of no arguments, which any function's
  // address may be cast to and from.
  const FARPROC cancel = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CancelSynchronousIo");
  cancelWaitingCall = reinterpret_cast<CancelWaitingCall>(reinterpret_cast<void (*)()>(cancel));
  InitializeCriticalSection(&interruptLock);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &programThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  installed = true;
  SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

// The test programs' break right after a call's look (host/break_hook.h).
bool breakAfterLook = false;
void AfterLook() {
  if (!breakAfterLook) return;
  breakAfterLook = false;
  NoteBreak();
}

Opened OpenAs(std::string_view name, DWORD access, DWORD disposition) {
  if (Interrupted()) return {-1, kInterrupted};
  AfterLook();
  const HANDLE handle = CreateFileW(Wide(name, GetACP()).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    return {-1, Interrupted() ? kInterrupted : error};
  }
  // A break during the call leaves the file open, for the caller to close.
  return {Own(handle), Interrupted() ? kInterrupted : kOk};
}

// A disk file that holds nothing, or a file of another kind: nothing to
// empty (Wine fails the truncation of an empty file on a full disk).
bool Empty(HANDLE handle) {
  LARGE_INTEGER size;
  return GetFileType(handle) != FILE_TYPE_DISK || (GetFileSizeEx(handle, &size) && size.QuadPart == 0);
}

}  // namespace

// A directory is refused by the system itself, with its access-denied code.
Opened OpenRead(std::string_view name) { return OpenAs(name, GENERIC_READ, OPEN_EXISTING); }

// The file is opened or made without truncating it, so that a break that
// came before the open, or during it, leaves an old file whole: the last
// look comes after the open, and only then is the file emptied.
Opened Create(std::string_view name) {
  const Opened file = OpenAs(name, GENERIC_WRITE, OPEN_ALWAYS);
  if (file.handle == -1) return file;
  const HANDLE handle = System(file.handle);
  int error = file.error != kOk || Interrupted() ? kInterrupted : kOk;
  if (error == kOk && !Empty(handle) && !SetEndOfFile(handle)) error = LastError();
  if (error != kOk) {
    CloseHandle(handle);
    return {-1, Interrupted() ? kInterrupted : error};
  }
  return {file.handle, Interrupted() ? kInterrupted : kOk};
}

Transfer Read(Handle handle, std::span<char> into) {
  if (Interrupted()) return {0, kInterrupted};
  AfterLook();
  DWORD count = 0;
  if (ReadFile(System(handle), into.data(), static_cast<DWORD>(into.size()), &count, nullptr)) {
    return {count, Interrupted() ? kInterrupted : kOk};
  }
  const int error = LastError();
  if (Interrupted()) return {0, kInterrupted};
  // A pipe whose writer has gone, or a file read to its end: the input ends.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, kOk};
  return {0, error};
}

Transfer Write(Handle handle, std::span<const char> block) {
  if (Interrupted()) return {0, kInterrupted};
  AfterLook();
  DWORD count = 0;
  if (!WriteFile(System(handle), block.data(), static_cast<DWORD>(block.size()), &count, nullptr)) {
    const int error = LastError();
    if (Interrupted()) return {count, kInterrupted};
    return {count, error};
  }
  if (Interrupted()) return {count, kInterrupted};
  if (count < block.size()) return {count, kDiskFull};
  return {count, kOk};
}

// The handle is closed whatever the break: one that came before the close
// is reported as one that came during it.
int Close(Handle handle) {
  const int error = CloseHandle(System(handle)) ? kOk : LastError();
  return Interrupted() ? kInterrupted : error;
}

Device QueryDevice(Handle handle) {
  const bool character = GetFileType(System(handle)) == FILE_TYPE_CHAR;
  return {character, Interrupted() ? kInterrupted : kOk};
}

Handle StandardOutput() { return Own(GetStdHandle(STD_OUTPUT_HANDLE)); }
Handle StandardError() { return Own(GetStdHandle(STD_ERROR_HANDLE)); }

std::string ProgramFileName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return Narrow(slash == std::wstring::npos ? path : path.substr(slash + 1), GetACP());
}

// Under equal code pages (the double-byte 932, 936, 949 and 950 among
// them) the bytes are the console's already and go out as they are. Through
// Unicode, a lead byte that ends a quoted field would take the quote after
// it into one character that does not exist.
std::string ConsoleText(std::string_view text) {
  if (GetACP() == GetOEMCP()) return std::string(text);
  const std::string converted = Narrow(Wide(text, GetACP()), CP_OEMCP);
  return converted.empty() ? std::string(text) : converted;
}

void WatchInterrupt() {
  InstallHandler();
  stage = kWatching;
}

bool StopWatchingInterrupt() {
  if (stage != kWatching) return false;
  EnterCriticalSection(&interruptLock);
  stage = kStopped;
  const bool seen = interruptSeen;
  interruptSeen = false;
  LeaveCriticalSection(&interruptLock);
  return seen;
}

void NoteBreak() {
  EnterCriticalSection(&interruptLock);
  if (stage != kStopped) interruptSeen = true;
  LeaveCriticalSection(&interruptLock);
}

bool WakesWaitingCalls() { return cancelWaitingCall != nullptr; }

void BreakAfterNextLook() { breakAfterLook = true; }

// Running programs (batchrun/runner/runner.h) is batchrun's alone; on Windows its own
// command interpreter carries out the scripts, so batchrun is not built here.

// Once the handler's threads have ended, with the lock held, so that none
// runs the handler past its first step (see Stage).
void Exit(int code) {
  while (installed) {
    EnterCriticalSection(&interruptLock);
    stage = kStopped;  // a handler waking calls stops
    HANDLE running[std::size(handlerThreads)];
    DWORD count = 0;
    for (const HANDLE kept : handlerThreads) {
      if (kept && !Ended(kept)) running[count++] = kept;
    }
    if (count == 0) break;
    LeaveCriticalSection(&interruptLock);
    WaitForMultipleObjects(count, running, TRUE, INFINITE);
  }
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace host

// The C run-time's own entry point, which starts it and then the program.
extern "C" int mainCRTStartup();

// The entry point of the programs that take Ctrl-Break, which their build
// names in place of the run-time's: the control handler is installed
// before anything else the process does, the run-time's start-up included,
// so that a break from the program's first instruction on is kept for its
// first host call. One that comes sooner, while the system starts the
// process, gets the system's own handling.
extern "C" int host_start_watched() {
  host::InstallHandler();
  return mainCRTStartup();
}
