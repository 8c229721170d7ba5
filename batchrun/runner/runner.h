// Running programs for batchrun, on Linux alone: a program run in the current directory under limits and,
// when asked, confined (batchrun/sandbox/sandbox.h), and the names of the signals
// that end one. host/host.h holds what every host implements; this is
// batchrun's alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace sandbox {
struct Confinement;  // batchrun/sandbox/sandbox.h
}  // namespace sandbox

namespace runner {

// The longest time limit a run takes, in seconds (over thirty years).
inline constexpr double kLongestSeconds = 1e9;

// What a program that RunProgram starts is held to; 0 is no limit.
struct Limits {
  double seconds = 0;             // the wall-clock time it may run, not counting time stopped at a terminal
  std::uint64_t bytes = 0;        // the address space each of its processes may take, and its stack
  std::uint64_t outputBytes = 0;  // the size a file of its own may be written to: a write past it ends the process
  // What it is confined to, when it is.
  const sandbox::Confinement* confinement = nullptr;
};

// How a program ran: why it could not start, or how it ended, and what it cost.
struct Ended {
  int error = host::kOk;  // host::kOk once it ran, whatever it returned
  std::string reason;     // the system's reason why a file that is there could not be started
  bool pastTime = false;  // it ran past the time limit and was ended
  int signal = 0;         // the signal that ended it, when one did
  int exitCode = 0;       // what it returned, when it ended of itself
  // From its exec on: the wall-clock time it ran, not counting time
  // stopped at a terminal; the user and system time of it and all it
  // started; the most memory any one of its processes held at once.
  double seconds = 0;
  double cpuSeconds = 0;
  std::uint64_t peakBytes = 0;
  // It was ended by the signal for a write past the output limit.
  bool pastOutput = false;
  // It was to be confined, which failed, so it did not run.
  bool notConfined = false;
  // The signal that is to end this process once the run is reported
  // (EndBy): one passed on to the program, the terminal's hang-up, or an
  // interrupt or quit from the terminal that ended the program.
  int endsBatchrun = 0;
};

// Makes this process ready to run programs, at its start: what it was
// started with that the runs rely on is reset (the child-ended and the job
// control signals to their defaults, the signal mask emptied; a signal
// that would end it and was ignored stays ignored), and whatever a
// program leaves running when its parent ends becomes this process's
// child, so that it can be ended. Why no program can be run, when the
// system does not let this process find what a program left; else none.
std::optional<std::string> PrepareToRun();

// Memory of this process that no program it runs needs, such as the
// script's text: the pages wholly inside it are left out of the copy of
// this process that each program starts as, so that a program's peak
// memory is its own, whatever this process holds.
void LeaveOutOfPrograms(std::string_view memory);

// Runs the program file of that name in the current directory, without
// arguments and with this process's standard streams, and waits for it.
// It starts with every signal at its default and none held back. At a
// terminal it is part of this process's job, in its process group, and
// the terminal is handed on only to a group the program makes its own,
// while the job has the terminal; any stop of it, or a stop sent to this
// process, stops the whole job, which goes on together, and time stopped
// is not counted. Elsewhere it runs in a process group of its own. Past
// the time limit it and all it started get SIGTERM, and SIGKILL after a
// short grace. Whatever it started and left running is reaped as it ends
// and killed when the program ends, whatever its group or session; if
// this process is killed, even by SIGKILL, so is all of it: a plain
// program runs under a guard of this process's own
// (batchrun/runner/guard_linux.h), a confined one in a process namespace
// that ends with this process. Any signal that would end
// this process is passed on meanwhile, with the same grace, and then is
// to end this process (Ended::endsBatchrun); so is an interrupt or quit
// from the terminal that ended the program, and the terminal's hang-up.
// A program confined (batchrun/sandbox/sandbox.h), or under an output
// limit a standard output or error that is a regular file, writes it
// through a pipe that this process relays on. With a confinement the
// program is confined as the last step before it starts; when a step of
// its start fails it does not run.
Ended RunProgram(std::string_view name, const Limits& limits);

// A confined program's world is made ahead (batchrun/sandbox/sandbox.h),
// once the run before it is over, or before the script's first line:
// MakeWorldAhead makes the first program's, to be held to those limits;
// EndWorldAhead ends the one made for a program that does not come, the
// script being over, with nothing of it left.
void MakeWorldAhead(const Limits& limits);
void EndWorldAhead();

// Ends this process by the signal, as it would have ended had it not
// held the signal back, leaving no core file of its own.
[[noreturn]] void EndBy(int signal);

// The signal's description, as the system gives it.
std::string SignalName(int signal);

}  // namespace runner
