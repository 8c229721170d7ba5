// A program's start, for batchrun's runner (batchrun/runner/start_linux.h):
// its process's steps up to the exec, and the start's messages read.
#include "batchrun/runner/start_linux.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

#include "batchrun/runner/signals_linux.h"

extern char** environ;

namespace runner {

Start ReadStart(int report) {
  Start start;
  sandbox::StartMessage message;
  for (;;) {
    const ssize_t got = read(report, &message, sizeof message);
    if (got < 0 && errno == EINTR) continue;
    if (got != sizeof message) return start;
    switch (message.kind) {
      case sandbox::StartMessage::kStarting:
        start.starting = true;
        start.cpuBefore = static_cast<double>(message.cpuNanoseconds) / 1e9;
        break;
      case sandbox::StartMessage::kNotConfined:
        start.notConfined = true;
        start.error = message.error;
        break;
      case sandbox::StartMessage::kCannotStart:
        start.error = message.error;
        break;
      case sandbox::StartMessage::kProcesses:
        start.program = message.program;
        start.first = message.first;
        break;
    }
  }
}

[[noreturn]] void BecomeProgram(const char* path, char* const* arguments, pid_t parent, pid_t group,
                                const Relay (&relays)[3], const Limits& limits, int report, int order,
                                sandbox::Reaped* reaped, int previousMounts) {
  const auto failed = [&]() {
    const sandbox::StartMessage::Kind kind =
        limits.confinement ? sandbox::StartMessage::kNotConfined : sandbox::StartMessage::kCannotStart;
    sandbox::Tell(report, {kind, errno != 0 ? errno : EPERM});
    _exit(127);
  };
  if (group >= 0 && setpgid(0, group) != 0) failed();
  for (int stream = 1; stream <= 2; ++stream) {
    if (relays[stream].given >= 0 && dup2(relays[stream].given, stream) != stream) failed();
  }
  // Killed when its parent ends, even when that ended before the request.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failed();
  if (getppid() != parent) _exit(127);
  for (int number = 1; number <= kHighestSignal; ++number) SetDefault(number);
  SetMask(SIG_SETMASK, 0);

  // The restrictions each program is held to, all set here, just before
  // the exec: each limit is both the soft and the hard one, so that the
  // program cannot raise it, but never above the hard one it had. The
  // stack may grow as far as the memory limit (its soft limit alone).
  const auto limit = [&failed](int resource, std::uint64_t bytes, bool soft) {
    if (bytes == 0) return;
    rlimit held{};
    getrlimit(resource, &held);
    const rlim_t most = std::numeric_limits<rlim_t>::max() - 1;  // the greatest that is not "no limit"
    const rlim_t wanted = std::min(held.rlim_max, bytes < most ? static_cast<rlim_t>(bytes) : most);
    held.rlim_cur = wanted;
    if (!soft) held.rlim_max = wanted;
    if (setrlimit(resource, &held) != 0) failed();
  };
  limit(RLIMIT_AS, limits.bytes, false);
  limit(RLIMIT_STACK, limits.bytes, true);
  limit(RLIMIT_FSIZE, limits.outputBytes, false);
  if (limits.confinement) sandbox::StartConfined(*limits.confinement, order, report, reaped, previousMounts);

  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  sandbox::Tell(report, {.kind = sandbox::StartMessage::kStarting,
                         .cpuNanoseconds = used.tv_sec * 1'000'000'000LL + used.tv_nsec});
  execve(path, arguments, environ);
  sandbox::Tell(report, {sandbox::StartMessage::kCannotStart, errno});
  _exit(127);
}

}  // namespace runner
