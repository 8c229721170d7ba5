// The host layer: the operating-system services the kit's programs use,
// with failures given as the system error codes the programs report.
// Nothing outside this layer touches the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// kSharingViolation and left as it is.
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

// The program's own file name, without its directory.
std::string ProgramFileName();

// Text in the code page of file names and file text, as the console shows
// it: converted where the console uses a code page of its own.
std::string ConsoleText(std::string_view text);

// From now on Ctrl-Break (the interrupt signal) no longer ends the process:
// it makes the host call it comes in, or the next one, fail with
// kInterrupted, and wakes a call that waits.
void WatchInterrupt();

// From now on, to the end of the process, Ctrl-Break no longer reaches the
// program at all. True when one came while interrupts were watched that no
// host call has reported yet, such as one just after the last close. A
// program that takes the break makes this its last look, right before it
// ends, so that no break can come between the look and the end.
bool StopWatchingInterrupt();

// The names of the entries in the folder ("" for the current one), without
// "." and "..", or none when it cannot be read.
std::vector<std::string> FolderNames(std::string_view folder);

struct Confinement;  // host/confine.h

// What a program that RunProgram starts is held to; 0 is no limit.
struct Limits {
  double seconds = 0;       // the wall-clock time it may run
  std::uint64_t bytes = 0;  // the address space it may take: an allocation past it fails
  // What it is confined to, when it is.
  const Confinement* confinement = nullptr;
};

// How a program ran: why it could not start, or how it ended.
struct Ended {
  int error = kOk;       // kOk once it ran, whatever it returned
  bool stopped = false;  // it ran past the time limit and was stopped
  int signal = 0;        // the signal that ended it, when one did
  // It was to be confined, which failed, so it did not run.
  bool notConfined = false;
};

// Runs the program file of that name in the current directory, without
// arguments and with this process's standard streams, and waits for it.
// With a time limit it runs in a process group of its own: past the limit
// the group gets SIGTERM, and SIGKILL after a short grace; whatever of the
// group is left when the program ends is killed too. A signal that would
// end this process meanwhile (hang-up, interrupt, quit, terminate) is
// passed on to the group, which gets the same grace, and then ends this
// process. With a confinement the program is confined so (host/confine.h)
// as the last step before it starts; when that fails it does not run.
// Only the POSIX host has it, for batchrun.
Ended RunProgram(std::string_view name, const Limits& limits);

// The signal's description, as the system gives it.
std::string SignalName(int signal);

[[noreturn]] void Exit(int code);

}  // namespace host
