// The signals, for batchrun's runner, in the kernel's own mask of 64,
// through its own calls: they reach every signal, also the two that the
// C library keeps for its threads and will not name in its calls.
#pragma once

#include <signal.h>

#include <cstdint>

namespace runner {

using Signals = std::uint64_t;
constexpr int kHighestSignal = 64;
constexpr Signals Bit(int number) { return Signals{1} << (number - 1); }
constexpr Signals kJobControl = Bit(SIGTSTP) | Bit(SIGTTIN) | Bit(SIGTTOU);

Signals SetMask(int how, Signals signals);

// Takes one of the signals held back, once one is pending or the wait is
// over (none: at once; nullptr: no end); the signal, or -1.
int NextSignal(Signals signals, siginfo_t& info, const timespec* wait);

bool Ignored(int number);

// Safe between fork and exec.
void SetDefault(int number);

// Whether a signal's default action ends the process: every one but those
// of job control, a child's end, a window's change and urgent data.
constexpr bool EndsByDefault(int number) {
  return number != SIGCHLD && number != SIGCONT && number != SIGSTOP && number != SIGTSTP && number != SIGTTIN &&
         number != SIGTTOU && number != SIGURG && number != SIGWINCH;
}

}  // namespace runner
