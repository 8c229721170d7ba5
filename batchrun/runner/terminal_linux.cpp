// The terminal, for batchrun's runner (batchrun/runner/terminal_linux.h):
// its foreground handed on and taken back, and its modes set back.
#include "batchrun/runner/terminal_linux.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace runner {
namespace {

bool InForeground(const Run& run) { return run.terminal >= 0 && tcgetpgrp(run.terminal) == getpgrp(); }

}  // namespace

int SessionTerminal() {
  for (int standard = 0; standard <= 2; ++standard) {
    if (isatty(standard) && tcgetpgrp(standard) >= 0) return standard;  // only the session's own terminal answers
  }
  return -1;
}

bool HandTerminal(Run& run) {
  const pid_t group = getpgid(run.program);
  if (group <= 0 || group == getpgrp() || !InForeground(run) || tcsetpgrp(run.terminal, group) != 0) return false;
  run.handed = group;
  kill(-group, SIGCONT);
  return true;
}

void ReclaimTerminal(Run& run) {
  if (run.handed > 0 && tcgetpgrp(run.terminal) == run.handed) tcsetpgrp(run.terminal, getpgrp());
  run.handed = 0;
}

void SetModesBack(const Run& run) {
  if (InForeground(run)) tcsetattr(run.terminal, TCSADRAIN, &run.modes);
}

bool FromTheTerminal(const Run& run, int number, int code) {
  return run.terminal >= 0 && code == SI_KERNEL &&
         (number == SIGINT || number == SIGQUIT || number == SIGHUP || (Bit(number) & kJobControl) != 0);
}

}  // namespace runner
