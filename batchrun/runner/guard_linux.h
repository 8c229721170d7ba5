// The guard of a program that batchrun's runner runs without --confine:
// a process of batchrun's own, the program's parent, which takes over
// what the program's processes leave, reports the program's stops and end
// to the runner, and ends the program's whole tree once the runner is
// done with the run or has died, even by SIGKILL.
#pragma once

#include <sys/types.h>

#include <functional>
#include <span>

namespace runner {

// What the guard tells the runner through its pipe, one whole message a
// write (never split, being smaller than a pipe's atomic write): the
// program stopped, by that signal; it went on; it ended, its end not yet
// taken, so that its number and group stay its own; and, last, once all
// is ended, its status as waitpid gives it and the figures of it and of
// all the guard reaped.
struct GuardReport {
  enum Kind : int { kStopped, kContinued, kEnded, kFinal } kind = kEnded;
  int signal = 0;  // the stop's
  int status = 0;  // the final wait status
  long long cpuNanoseconds = 0;
  long long peakKibibytes = 0;
};

// The guard's ends of its pipes: the one whose only writer is the runner
// (its end, read as closed, ends the run), the one it reports through,
// and the start's pipe (batchrun/sandbox/sandbox.h), which it tells the
// program's number through and then closes, so that the program's exec
// closes it.
struct GuardEnds {
  int life = -1;
  int reports = -1;
  int start = -1;
};

// Runs in the process that the runner forked, and so does not return:
// puts it in a process group of its own, out of the reach of the job's
// signals, takes over what its descendants leave, and starts the program
// ("program", given this process's number, does not return either),
// putting it in process group "group" (0: one of its own). The
// descriptors "given" are the program's alone, closed here once it has
// started. Then reports to "runner" as the program stops, goes on and
// ends, reaping whatever else ends meanwhile; once the runner's end of
// the life pipe closes, kills all that is left, round by round until it
// has no child, and reports the final figures.
[[noreturn]] void BeGuard(pid_t runner, pid_t group, const GuardEnds& ends, std::span<const int> given,
                          const std::function<void(pid_t guard)>& program);

}  // namespace runner
