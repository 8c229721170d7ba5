// One run of a program, as batchrun's runner keeps it while the program
// runs, shared by the parts of the runner that act on it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>

#include "batchrun/runner/relays_linux.h"
#include "batchrun/runner/signals_linux.h"
#include "batchrun/sandbox/sandbox.h"

namespace runner {

// One run: the program, the terminal of this process's session (-1 for
// none), the signals passed on and those held back for the wait, the mask
// to give back afterwards, and the signals the terminal sent meanwhile.
struct Run {
  pid_t program = -1;
  // A program run plain: its guard (batchrun/runner/guard_linux.h), this
  // process's child and the program's parent, this process's end of the
  // pipe whose closing ends the run there, and of the one it reports
  // through; what it reported, a stop not yet acted on and the end.
  pid_t guard = 0;
  int life = -1;
  int reports = -1;
  int stop = 0;
  bool ended = false;
  bool taken = false;                 // the program's end was taken, its status known
  pid_t first = 0;                    // a confined program's first process of its namespace
  sandbox::Reaped* reaped = nullptr;  // what that one reaped, shared with it
  bool ownGroup = false;              // the program has a process group of its own (of its session, confined)
  int terminal = -1;
  termios modes{};     // the terminal's modes before the program
  Signals passed = 0;  // those that end this process, which it does not ignore
  Signals held = 0;    // those, a child's end and job control's
  Signals mask = 0;
  Signals fromTerminal = 0;
  int passing = 0;      // a signal taken that is to be passed on, and then end this process
  bool hangUp = false;  // that signal is the terminal's hang-up, which this process's group has had
  double deadline = 0;  // infinite without a time limit
  double paused = 0;    // the time stopped at the terminal, which does not count
  int signals = -1;     // with relays, the held signals, to be waited for beside what the program writes
  pid_t handed = 0;     // the program's own group, while it has the terminal from this process
  Relay relays[3];      // for the standard output and error
  // The figures of what has ended, the program's processor time from its
  // exec on.
  double cpuSeconds = 0;
  std::uint64_t peakBytes = 0;
  double cpuBefore = 0;
};

}  // namespace runner
