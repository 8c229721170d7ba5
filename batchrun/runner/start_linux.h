// A program's start, for batchrun's runner: the program's side of it,
// between fork and exec, and what the runner reads of it through the pipe
// that the exec closes.
#pragma once

#include <sys/types.h>

#include "batchrun/runner/relays_linux.h"
#include "batchrun/runner/runner.h"
#include "batchrun/sandbox/sandbox.h"

namespace runner {

// The start's messages (batchrun/sandbox/sandbox.h) as the runner reads them, until the
// exec of the program closes the pipe: whether the program was about to
// start, why it could not, and what it was confined in.
struct Start {
  bool starting = false;     // its exec was the next step
  bool notConfined = false;  // a step of its confinement failed
  int error = 0;             // why it could not start, or be confined
  pid_t program = 0;         // a confined program's own process
  pid_t first = 0;           // and the first process of its namespace
  double cpuBefore = 0;      // the processor time its process used before the exec
};

Start ReadStart(int report);

// The program's side of the start, between fork and exec, with only the
// calls that are safe there: its process group ("group": the job's at a
// terminal, 0 for one of its own away from one, -1 to keep the one it
// has), the relays' pipes as its standard output and error, death with
// its parent ("parent": a plain program's guard, or this process), every
// signal at its default and none held back, then the limits, and last
// the exec; or, when it is to be confined, the start of the confined
// program's world from this process (batchrun/sandbox/sandbox.h), which
// ends this one, the program's process waiting there for its name
// through "order", and the world before's mount namespace given to it to
// let go. Why a step failed goes to the runner through the pipe that the
// exec closes; for a confined program, every failure is its
// confinement's, so that it never runs.
[[noreturn]] void BecomeProgram(const char* path, char* const* arguments, pid_t parent, pid_t group,
                                const Relay (&relays)[3], const Limits& limits, int report, int order,
                                sandbox::Reaped* reaped, int previousMounts);

}  // namespace runner
