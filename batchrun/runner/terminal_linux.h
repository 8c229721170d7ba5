// The terminal, for batchrun's runner: which one controls this process's
// session, its handing to a program's own group and back, its modes set
// back, and the signals it sent.
#pragma once

#include "batchrun/runner/run_linux.h"

namespace runner {

// The descriptor of the terminal that controls this process's session,
// among its standard streams, or -1. At a terminal the program is part of
// this process's job, in its process group, as a shell's pipeline is:
// the terminal's foreground, the keys' signals and the stops are the
// job's, and the terminal is handed on only to a group the program makes
// its own (HandTerminal). Elsewhere it has a group of its own, so that a
// signal to this process's group reaches it once, passed on.
int SessionTerminal();

// A program that put itself in a process group of its own has left the
// job, and is stopped when it reads the terminal (or writes to it under
// tostop): while the job has the terminal, that group is given it, as a
// shell gives it to a job, and goes on; whether it was.
bool HandTerminal(Run& run);

// The terminal given to the program's own group is the job's again, if
// that group still has it (SIGTTOU is held back, so that this process may
// take it from outside the foreground).
void ReclaimTerminal(Run& run);

// A program that was ended, by a signal or at the time limit, rather than
// exiting, had no chance to set the terminal's modes back: they are set
// as they were before it, as a shell does, while the job has the
// terminal. One that exits leaves them as it set them.
void SetModesBack(const Run& run);

// Whether the signal is one the terminal sent: its keys' signals, its
// hang-up and the stops of job control, from the kernel.
bool FromTheTerminal(const Run& run, int number, int code);

}  // namespace runner
