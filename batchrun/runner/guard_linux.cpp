// The guard of a program run without --confine: the program's parent, in
// a process group of its own, reporting the program's stops and end to
// the runner, reaping what it took over, and ending the program's whole
// tree at the end of the run or at the runner's death.
#include "batchrun/runner/guard_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batchrun/runner/descendants_linux.h"
#include "batchrun/sandbox/sandbox.h"

namespace runner {
namespace {

// The processor time and the peak of what the guard reaped.
struct Tally {
  long long cpuNanoseconds = 0;
  long long peakKibibytes = 0;
  void Add(const rusage& used) {
    const auto nanoseconds = [](const timeval& time) { return time.tv_sec * 1'000'000'000LL + time.tv_usec * 1000LL; };
    cpuNanoseconds += nanoseconds(used.ru_utime) + nanoseconds(used.ru_stime);
    peakKibibytes = std::max<long long>(peakKibibytes, used.ru_maxrss);
  }
};

// Tells the runner, and wakes it from its wait for a child's end signal,
// while it is there to read it: a runner that died is not signalled.
void Report(pid_t runner, int reports, const GuardReport& report) {
  ssize_t put = 0;
  do {
    put = write(reports, &report, sizeof report);
  } while (put < 0 && errno == EINTR);
  if (put == sizeof report) kill(runner, SIGCHLD);
}

// What the program did since the last look, its stops and goings-on
// reported as they were taken, so that each is reported once; whether it
// has ended, its end left to be taken.
bool Look(pid_t runner, int reports, pid_t program) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(program), &info, WSTOPPED | WCONTINUED | WNOHANG) == 0 &&
         info.si_pid == program) {
    if (info.si_code == CLD_CONTINUED) {
      Report(runner, reports, {.kind = GuardReport::kContinued});
    } else {
      Report(runner, reports, {.kind = GuardReport::kStopped, .signal = info.si_status});
    }
    info = {};
  }
  info = {};
  return waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == program;
}

// Reaps what the guard took over that has ended, so that nothing piles
// up while the program runs; the program's own end waits.
void ReapOthers(pid_t program, Tally& tally) {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid <= 0 || info.si_pid == program) return;
    rusage used{};
    if (wait4(info.si_pid, nullptr, WNOHANG, &used) == info.si_pid) tally.Add(used);
  }
}

// At a terminal the program is in the job's process group, and its
// parent, the guard, in a group of its own of the same session, which
// keeps that group from ever being orphaned: the system hangs up and
// continues a stopped group once it is orphaned, as when the shell that
// ran the job ends, and the job would stay stopped for ever. The guard
// does it in the system's place: it watches the process that keeps the
// job's group from being orphaned (a parent of one of the group's
// processes, outside the group, in the session), and once none is left
// but the guard itself, hangs up and continues the group if any of it is
// stopped. At the start that process is the nearest of the runner's
// ancestors outside the group (a shell's pipeline may stand between), so
// that only those are looked at in /proc; a descriptor to watch it by,
// or -1 for none.
int FirstLink(pid_t runner, pid_t job, pid_t session) {
  Place above = PlaceOf(runner);
  pid_t link = above.parent;
  for (; link > 1; link = above.parent) {
    above = PlaceOf(link);
    if (above.group != job) break;
  }
  if (link > 1 && above.session == session) return static_cast<int>(syscall(SYS_pidfd_open, link, 0));
  return -1;
}

// Once the process watched has ended, the whole of /proc is looked
// through for another: a descriptor to watch it by, or -1, once the
// group, orphaned, was hung up and continued if any of it was stopped.
int NextLink(pid_t job, pid_t session) {
  DIR* processes = opendir("/proc");
  if (!processes) return -1;
  pid_t link = 0;
  bool stopped = false;
  while (const dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const Place member = PlaceOf(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    if (member.group != job) continue;
    const Place parent = PlaceOf(member.parent);
    if (member.parent != getpid() && parent.group != job && parent.session == session) {
      link = member.parent;
      break;
    }
    stopped = stopped || member.state == 'T';
  }
  closedir(processes);
  if (link > 0) return static_cast<int>(syscall(SYS_pidfd_open, link, 0));
  if (stopped) {
    kill(-job, SIGHUP);
    kill(-job, SIGCONT);
  }
  return -1;
}

void Drain(int children) {
  signalfd_siginfo taken{};
  while (read(children, &taken, sizeof taken) > 0) {
  }
}

}  // namespace

void BeGuard(pid_t runner, pid_t group, const GuardEnds& ends, std::span<const int> given,
             const std::function<void(pid_t guard)>& program) {
  setpgid(0, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1);  // refused under an emulator such as qemu-user, as the runner's is
  // Every signal held back: the only one taken is a child's change, through
  // a descriptor; the rest cannot end the guard before its work is done.
  const std::uint64_t all = ~std::uint64_t{0};
  syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, nullptr, sizeof all);
  sigset_t childChanges;
  sigemptyset(&childChanges);
  sigaddset(&childChanges, SIGCHLD);
  const int children = signalfd(-1, &childChanges, SFD_CLOEXEC | SFD_NONBLOCK);
  const pid_t self = getpid();
  const pid_t started = children < 0 ? -1 : fork();
  if (started == 0) program(self);
  if (started < 0) {
    sandbox::Tell(ends.start, {sandbox::StartMessage::kCannotStart, errno});
    _exit(127);
  }
  setpgid(started, group == 0 ? started : group);  // also here, so that the group is there at once
  sandbox::Tell(ends.start, {.kind = sandbox::StartMessage::kProcesses, .program = started});
  close(ends.start);
  for (const int end : given) close(end);

  // The run: the program's stops and end reported as they come, what
  // else ends reaped, until the runner's end of the life pipe closes.
  Tally tally;
  bool ended = false;
  const pid_t session = getsid(0);
  int link = group > 0 ? FirstLink(runner, group, session) : -1;
  for (;;) {
    if (!ended && Look(runner, ends.reports, started)) {
      ended = true;
      Report(runner, ends.reports, {.kind = GuardReport::kEnded});
    }
    ReapOthers(started, tally);
    pollfd ready[3] = {{ends.life, POLLIN, 0}, {children, POLLIN, 0}, {link, POLLIN, 0}};
    if (poll(ready, 3, -1) < 0 && errno != EINTR) break;
    if (ready[0].revents != 0) break;  // nothing is written to it: it has closed
    Drain(children);
    if (link >= 0 && ready[2].revents != 0) {
      close(link);
      link = NextLink(group, session);
    }
  }

  // Its end: the program's group, when it has one of its own, while its
  // end, not yet taken, keeps its number; the program; then, round by
  // round until the guard has no child, every process that descends from
  // it. What each cost is added.
  if (getpgid(started) == started) kill(-started, SIGKILL);
  kill(started, SIGKILL);
  int status = 0;
  rusage used{};
  while (wait4(started, &status, 0, &used) < 0 && errno == EINTR) {
  }
  tally.Add(used);
  for (;;) {
    rusage other{};
    const pid_t gone = wait4(-1, nullptr, WNOHANG, &other);
    if (gone > 0) {
      tally.Add(other);
      continue;
    }
    if (gone < 0 && errno != EINTR) break;  // no child left
    for (const pid_t process : Descendants()) kill(process, SIGKILL);
    pollfd ready{children, POLLIN, 0};
    poll(&ready, 1, 10);  // a child's end, or a moment for one left to this process
    Drain(children);
  }
  Report(runner, ends.reports,
         {.kind = GuardReport::kFinal,
          .status = status,
          .cpuNanoseconds = tally.cpuNanoseconds,
          .peakKibibytes = tally.peakKibibytes});
  _exit(0);
}

}  // namespace runner
