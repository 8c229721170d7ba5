// The runner's side of a plain program's guard
// (batchrun/runner/guarded_linux.h): its reports read, the program's
// state and end taken through them, and the pipes to it made.
#include "batchrun/runner/guarded_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "batchrun/runner/descendants_linux.h"

namespace runner {
namespace {

// What the guard reported since the last look, without waiting. The end
// of its pipe, the guard gone, is the program's end too: its status is
// then this process's to take, its process this process's child.
void ReadReports(Run& run) {
  GuardReport report;
  for (;;) {
    const ssize_t got = read(run.reports, &report, sizeof report);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got != sizeof report) {
      run.ended = true;
      return;
    }
    if (report.kind == GuardReport::kStopped) run.stop = report.signal;
    if (report.kind == GuardReport::kContinued) run.stop = 0;
    if (report.kind == GuardReport::kEnded) run.ended = true;
  }
}

}  // namespace

State ProgramState(Run& run) {
  if (run.guard > 0) {
    ReadReports(run);
    const bool stopped = run.terminal >= 0 && run.stop != 0 && !run.ended && PlaceOf(run.program).state == 'T';
    const State state{run.ended, stopped ? run.stop : 0};
    run.stop = 0;
    return state;
  }
  siginfo_t info{};
  const int flags = WEXITED | WNOHANG | WNOWAIT | (run.terminal >= 0 ? WSTOPPED : 0);
  if (waitid(P_PID, static_cast<id_t>(run.program), &info, flags) != 0 || info.si_pid != run.program) return {};
  if (info.si_code != CLD_STOPPED) return {.ended = true};
  waitid(P_PID, static_cast<id_t>(run.program), &info, WSTOPPED | WNOHANG);  // consumed, so seen once
  return {.stopped = info.si_status};
}

void EndGuarded(Run& run, Ended& ended) {
  close(run.life);
  run.life = -1;
  GuardReport report;
  for (;;) {
    const ssize_t got = read(run.reports, &report, sizeof report);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      pollfd ready{run.reports, POLLIN, 0};
      poll(&ready, 1, -1);
      continue;
    }
    if (got != sizeof report) break;
    if (report.kind != GuardReport::kFinal) continue;
    if (WIFSIGNALED(report.status)) ended.signal = WTERMSIG(report.status);
    if (WIFEXITED(report.status)) ended.exitCode = WEXITSTATUS(report.status);
    run.cpuSeconds += static_cast<double>(report.cpuNanoseconds) / 1e9 - run.cpuBefore;
    run.peakBytes = std::max<std::uint64_t>(run.peakBytes, static_cast<std::uint64_t>(report.peakKibibytes) * 1024);
    run.taken = true;
    break;
  }
  close(run.reports);
  run.reports = -1;
  while (waitpid(run.guard, nullptr, 0) < 0 && errno == EINTR) {
  }
  run.guard = 0;
}

bool MakeGuardPipes(Run& run, GuardEnds& ends) {
  int life[2], reports[2];
  if (pipe2(life, O_CLOEXEC) != 0) return false;
  if (pipe2(reports, O_CLOEXEC) != 0) {
    const int number = errno;
    close(life[0]);
    close(life[1]);
    errno = number;
    return false;
  }
  fcntl(reports[0], F_SETFL, O_NONBLOCK);
  run.life = life[1];
  run.reports = reports[0];
  ends.life = life[0];
  ends.reports = reports[1];
  return true;
}

}  // namespace runner
