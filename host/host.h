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

// The longest time limit a run takes, in seconds (over thirty years).
inline constexpr double kLongestSeconds = 1e9;

// What a program that RunProgram starts is held to; 0 is no limit.
struct Limits {
  double seconds = 0;             // the wall-clock time it may run, not counting time stopped at a terminal
  std::uint64_t bytes = 0;        // the address space each of its processes may take: an allocation past it fails
  std::uint64_t outputBytes = 0;  // the size a file may be written to: a write past it ends the process
  // What it is confined to, when it is.
  const Confinement* confinement = nullptr;
};

// How a program ran: why it could not start, or how it ended, and what it cost.
struct Ended {
  int error = kOk;       // kOk once it ran, whatever it returned
  std::string reason;    // the system's reason why a file that is there could not be started
  bool stopped = false;  // it ran past the time limit and was stopped
  int signal = 0;        // the signal that ended it, when one did
  int exitCode = 0;      // what it returned, when it ended of itself
  double seconds = 0;    // the wall-clock time it ran, not counting time stopped at a terminal
  double cpuSeconds = 0;           // user and system time of it and all it started
  std::uint64_t peakBytes = 0;     // the most memory any one of its processes held at once
  // It was to be confined, which failed, so it did not run.
  bool notConfined = false;
};

// Makes this process ready to run programs, at its start: what it was
// started with that the runs rely on is reset (the child-ended and the job
// control signals to their defaults, the signal mask emptied; a hang-up,
// interrupt, quit or terminate signal that was ignored stays ignored), and
// whatever a program leaves running when its parent ends becomes this
// process's child, so that it can be ended. Only the POSIX host has it.
void PrepareToRun();

// Runs the program file of that name in the current directory, without
// arguments and with this process's standard streams, and waits for it.
// It starts with every signal at its default and none held back, in a
// process group of its own, which has the terminal while it runs when this
// process has it. Stopped at the terminal (Ctrl-Z), it stops this process
// too, and both go on together. Past the time limit the group and all it
// started get SIGTERM, and SIGKILL after a short grace. Whatever it started
// and left running is killed when it ends, whatever its group or session;
// if this process is killed, so is the program. A hang-up, interrupt, quit
// or terminate signal to this process meanwhile is passed on, with the
// same grace, and then ends this process; so does an interrupt or quit
// from the terminal that ended the program. With a confinement the program
// is confined so (host/confine.h) as the last step before it starts; when
// that fails it does not run. Only the POSIX host has it, for batchrun.
Ended RunProgram(std::string_view name, const Limits& limits);

// The signal's description, as the system gives it.
std::string SignalName(int signal);

[[noreturn]] void Exit(int code);

}  // namespace host
