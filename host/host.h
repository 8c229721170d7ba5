// The host layer: the operating-system services the kit's programs use,
// with failures given as the system error codes the programs report.
// Nothing outside this layer touches the operating system but batchrun's
// own Linux parts (batchrun/runner, batchrun/sandbox, batchrun/copies).
// Every host implements every function here, but for kestrin's two below,
// which a host whose system builds no kestrin (DOS) leaves out.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace host {

// System error codes, numbered as the programs' run-times expect them.
enum Error : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kWriteProtected = 19,
  kGeneralFailure = 31,
  kSharingViolation = 32,  // the output to create is a file open for reading
  kDiskFull = 112,
  kNoData = 232,      // a write to a pipe whose reader has gone
  kInterrupted = -1,  // Ctrl-Break while interrupts are watched
};

using Handle = int;

struct Opened {
  Handle handle = -1;
  int error = kOk;
};

struct Transfer {
  std::size_t count = 0;
  int error = kOk;
};

struct Device {
  bool character = false;  // a character device, such as a console or a printer
  int error = kOk;
};

// Once interrupts are watched, every call below takes a Ctrl-Break that
// came before it or during it and fails with kInterrupted. One that came
// before stops the call before it does anything, but a close, which always
// closes; one that came during it leaves what the call did done: the file
// opened (its handle given, for the caller to close), the bytes read or
// written (their count given).

// Opens an existing file for reading; others may still read it.
// A directory is refused with kAccessDenied. The handle is -1 on any
// error but a break during the call.
Opened OpenRead(std::string_view name);

// Creates a file for writing, or truncates it when it exists. A file that
// this process has open for reading, by whatever name, is refused with
// kSharingViolation and left as it is. An existing file is emptied only
// after the create's last look for a break: a break that comes before that
// look stops the create and leaves an existing file as it was. Where the
// system opens and empties a file in two calls, the look comes between
// them, and the file opened is closed again (one the open made stays,
// empty).
Opened Create(std::string_view name);

// Reads up to into.size() bytes; a count of 0 without error is the end.
Transfer Read(Handle handle, std::span<char> into);

// Writes the whole block. When the system takes fewer bytes the count says
// how many it took and the error is set (kDiskFull when it gave no reason).
Transfer Write(Handle handle, std::span<const char> block);

int Close(Handle handle);

Device QueryDevice(Handle handle);

Handle StandardOutput();
Handle StandardError();

// kestrin's alone, for its report: the program's own file name, without its
// directory.
std::string ProgramFileName();

// kestrin's alone, for its report: text in the code page of file names and
// file text, as the console shows it: converted where the console uses a
// code page of its own.
std::string ConsoleText(std::string_view text);

// From now on Ctrl-Break (the interrupt signal) no longer ends the process:
// it makes the host call it comes in, or the next one, fail with
// kInterrupted, and wakes a call that waits. A break that the host's own
// handler noted before this (on Windows from the program's entry on, on
// DOS once its vectors are taken) is taken by the first call after it.
void WatchInterrupt();

// From now on, to the end of the process, Ctrl-Break no longer reaches the
// program at all. True when one came while interrupts were watched that no
// host call has reported yet, such as one just after the last close. A
// program that takes the break makes this its last look, right before it
// ends, so that no break can come between the look and the end.
bool StopWatchingInterrupt();

[[noreturn]] void Exit(int code);

}  // namespace host
