// The kernel's own signal calls, for batchrun's runner: its mask, its
// wait for a signal held back and its sigaction, which reach every
// signal (batchrun/runner/signals_linux.h).
#include "batchrun/runner/signals_linux.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace runner {
namespace {

// A signal's action as the kernel takes it: the handler first, then
// flags, a restorer and a mask, all zero here.
struct Action {
  void* handler = nullptr;  // SIG_DFL
  unsigned long rest[7] = {};
};

}  // namespace

Signals SetMask(int how, Signals signals) {
  Signals before = 0;
  syscall(SYS_rt_sigprocmask, how, &signals, &before, sizeof signals);
  return before;
}

int NextSignal(Signals signals, siginfo_t& info, const timespec* wait) {
  return static_cast<int>(syscall(SYS_rt_sigtimedwait, &signals, &info, wait, sizeof signals));
}

bool Ignored(int number) {
  Action action;
  return syscall(SYS_rt_sigaction, number, nullptr, &action, sizeof(Signals)) == 0 &&
         action.handler == reinterpret_cast<void*>(SIG_IGN);
}

void SetDefault(int number) {
  const Action action;
  syscall(SYS_rt_sigaction, number, &action, nullptr, sizeof(Signals));
}

}  // namespace runner
