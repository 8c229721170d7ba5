// The runner's side of a plain program's guard
// (batchrun/runner/guard_linux.h): the program's state as the guard
// reports it (or, for a confined program, as waitid gives it), the
// program's end through the guard, and the pipes to it.
#pragma once

#include "batchrun/runner/guard_linux.h"
#include "batchrun/runner/run_linux.h"
#include "batchrun/runner/runner.h"

namespace runner {

// The program's state since the last look: whether it has ended, its end
// not yet taken, or else the signal of a stop not yet acted on (looked
// for at a terminal alone, where its stops are the job's), or neither. A
// plain program's is what its guard reported, a stop only while the
// program is still stopped: one that this process has continued since
// (StopWithProgram) was acted on already. A confined program is this
// process's own child.
struct State {
  bool ended = false;
  int stopped = 0;
};
State ProgramState(Run& run);

// A plain program's end, through its guard: told that the run is over,
// by the end of the life pipe, the guard ends all that is left, reports
// the program's status and the figures of all it reaped, and ends. A
// guard that died first left the program, and what it took over, to this
// process, which ends and reaps them in the rounds after.
void EndGuarded(Run& run, Ended& ended);

// The pipes between this process and a plain program's guard: this
// process's ends in the run, the guard's in "ends", all closed at an exec;
// whether they were made, with errno set when not.
bool MakeGuardPipes(Run& run, GuardEnds& ends);

}  // namespace runner
