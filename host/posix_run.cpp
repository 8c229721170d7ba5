// Running a program for batchrun on a POSIX system: its start with default
// signals and its limits, the terminal handed to its process group and
// taken back, the wait within the time limit, the signals passed on, and
// the end of everything it started, wherever that went.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "host/confine.h"
#include "host/host.h"
#include "host/posix_error.h"
#include "host/run.h"

extern char** environ;

namespace host {
namespace {

// The signals that would end this process, passed on to the program.
constexpr int kPassedOn[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
// The signals of job control and of a child's end, which the runs rely on.
constexpr int kReset[] = {SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
// How long a stopped program has between SIGTERM and SIGKILL.
constexpr double kGrace = 0.5;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double SecondsOf(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

bool Ignored(int number) {
  struct sigaction action {};
  return sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// One run: the program, the terminal it was given (-1 for none), the
// signals held back for the wait, and the mask to give back afterwards.
struct Run {
  pid_t program = -1;
  int terminal = -1;
  termios modes{};  // the terminal's modes before the program, when it has the terminal
  sigset_t held{};
  sigset_t mask{};
  double deadline = 0;  // infinite without a time limit
  double paused = 0;    // the time stopped at the terminal, which does not count
};

// The descriptor of the terminal whose foreground this process is in, or
// -1: the program gets the terminal only from a process that has it.
int ForegroundTerminal() {
  for (int standard = 0; standard <= 2; ++standard) {
    if (isatty(standard) && tcgetpgrp(standard) == getpgrp()) return standard;
  }
  return -1;
}

// A process that descends from this one and the process group it is in.
struct Descendant {
  pid_t pid;
  pid_t group;
};

// Every process that descends from this one, found by its parent's number
// in /proc: the program, what it started, and what was left to this
// process when its parent ended.
std::vector<Descendant> Descendants() {
  struct Entry {
    pid_t pid, parent, group;
  };
  std::vector<Entry> entries;
  if (DIR* listing = opendir("/proc")) {
    while (const dirent* entry = readdir(listing)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos || close + 4 >= line.size()) continue;
      const char* at = line.c_str() + close + 4;  // after ") S ": the parent, then the group
      const long parent = std::strtol(at, &end, 10);
      const long group = std::strtol(end, nullptr, 10);
      entries.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(group)});
    }
    closedir(listing);
  }
  std::vector<Descendant> found{{getpid(), getpgrp()}};
  for (std::size_t at = 0; at < found.size(); ++at) {
    for (const Entry& entry : entries) {
      if (entry.parent == found[at].pid) found.push_back({entry.pid, entry.group});
    }
  }
  found.erase(found.begin());
  return found;
}

// Sends the signal to the program's group, and to every process that
// descends from this one in another group or session, once each.
void SignalAll(const Run& run, int number) {
  kill(-run.program, number);
  for (const Descendant& process : Descendants()) {
    if (process.group != run.program) kill(process.pid, number);
  }
}

void GiveTerminal(const Run& run) {
  if (run.terminal >= 0) tcsetpgrp(run.terminal, run.program);
}

// SIGTTOU is held back meanwhile, so that a process outside the
// foreground may take the terminal back.
void TakeTerminal(const Run& run) {
  if (run.terminal >= 0) tcsetpgrp(run.terminal, getpgrp());
}

// A program that was ended, by a signal or at the time limit, rather than
// exiting, had no chance to set the terminal's modes back: they are set
// as they were before it, as a shell does. One that exits leaves them as
// it set them.
void SetModesBack(const Run& run) {
  if (run.terminal >= 0) tcsetattr(run.terminal, TCSADRAIN, &run.modes);
}

// The program's side of the start, between fork and exec, with only the
// calls that are safe there: its own process group, the terminal when this
// process has it, death with this process, every signal at its default and
// none held back, then the limits, and last, when it is to be confined,
// the start of the confined program from this process (host/confine.h),
// which says through the pipe, negated, why it could not be confined. Why
// it failed goes to the parent through the pipe that the exec closes.
[[noreturn]] void BecomeProgram(const char* path, char* const* arguments, pid_t parent, int terminal,
                                const Limits& limits, int report) {
  bool ready = setpgid(0, 0) == 0;
  if (ready && terminal >= 0) tcsetpgrp(terminal, getpid());  // SIGTTOU is still held back here
  // Killed when this process ends, even when it ended before the request.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // The restrictions each program is held to, all set here, just before
  // the exec: each limit is both the soft and the hard one, so that the
  // program cannot raise it, but never above the hard one it had.
  const auto limit = [&ready](int resource, std::uint64_t bytes) {
    if (!ready || bytes == 0) return;
    rlimit held{};
    getrlimit(resource, &held);
    const rlim_t most = std::numeric_limits<rlim_t>::max() - 1;  // the greatest that is not "no limit"
    const rlim_t wanted = bytes < most ? static_cast<rlim_t>(bytes) : most;
    held.rlim_cur = held.rlim_max = std::min(held.rlim_max, wanted);
    ready = setrlimit(resource, &held) == 0;
  };
  limit(RLIMIT_AS, limits.bytes);
  limit(RLIMIT_FSIZE, limits.outputBytes);
  if (ready && limits.confinement) KeepConfined(*limits.confinement, path, arguments, report);

  if (ready) execve(path, arguments, environ);
  const int number = errno;
  if (write(report, &number, sizeof number) < 0) _exit(127);
  _exit(127);
}

[[noreturn]] void PassOn(Run& run, int number);

// Stops this process, and its own group, as the terminal would have
// stopped them had it not been handed to the program, which it stopped,
// with the terminal taken back, so that the shell that started this
// process sees the job stopped. Once continued, the program has the
// terminal again and goes on too, and the time stopped is not counted.
void StopWithProgram(Run& run) {
  TakeTerminal(run);
  const double stoppedAt = Now();
  kill(0, SIGTSTP);
  run.paused += Now() - stoppedAt;
  run.deadline += Now() - stoppedAt;
  GiveTerminal(run);
  kill(-run.program, SIGCONT);
}

// Waits until the program ends, without taking its status, or until the
// run's deadline (which time stopped at the terminal moves on) or, in the
// grace after a signal, that deadline; whether it ended. A signal that
// would end this process is passed on to the program, unless this is
// already the grace of one.
bool EndsBy(Run& run, double deadline, bool passing) {
  for (;;) {
    siginfo_t info{};
    const int flags = WEXITED | WNOHANG | WNOWAIT | (run.terminal >= 0 ? WSTOPPED : 0);
    if (waitid(P_PID, static_cast<id_t>(run.program), &info, flags) == 0 && info.si_pid == run.program) {
      if (info.si_code != CLD_STOPPED) return true;
      waitid(P_PID, static_cast<id_t>(run.program), &info, WSTOPPED | WNOHANG);  // taken, so seen once
      const bool byTerminal = info.si_status == SIGTSTP || info.si_status == SIGTTIN || info.si_status == SIGTTOU;
      if (byTerminal && !passing) StopWithProgram(run);
      continue;
    }
    const double left = (passing ? deadline : run.deadline) - Now();
    if (left <= 0) return false;
    int taken = 0;
    if (std::isinf(left)) {
      taken = sigwaitinfo(&run.held, nullptr);
    } else {
      const double whole = std::floor(left);
      const timespec wait{static_cast<time_t>(whole), static_cast<long>((left - whole) * 1e9)};
      taken = sigtimedwait(&run.held, nullptr, &wait);
    }
    if (taken > 0 && !passing && std::ranges::find(kPassedOn, taken) != std::end(kPassedOn)) PassOn(run, taken);
  }
}

// Kills what is left: the program's group, while the program's own end,
// not yet taken, keeps its number; then, round by round, every process
// left to this one, until none is. The time and memory of each is added.
void EndTheRest(const Run& run, Ended& ended) {
  sigset_t childEnded;
  sigemptyset(&childEnded);
  sigaddset(&childEnded, SIGCHLD);
  SignalAll(run, SIGKILL);
  for (;;) {
    int status = 0;
    rusage used{};
    const pid_t gone = wait4(-1, &status, WNOHANG, &used);
    if (gone < 0 && errno == ECHILD) return;
    if (gone > 0) {
      if (gone == run.program) {
        if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
        if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
      }
      ended.cpuSeconds += SecondsOf(used.ru_utime) + SecondsOf(used.ru_stime);
      ended.peakBytes = std::max<std::uint64_t>(ended.peakBytes, static_cast<std::uint64_t>(used.ru_maxrss) * 1024);
      continue;
    }
    for (const Descendant& process : Descendants()) kill(process.pid, SIGKILL);
    const timespec moment{0, 10'000'000};
    sigtimedwait(&childEnded, nullptr, &moment);  // a child's end, or a moment for one left to this process
  }
}

[[noreturn]] void EndBy(int number) {
  signal(number, SIG_DFL);
  raise(number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + number);
}

void PassOn(Run& run, int number) {
  SignalAll(run, number);
  SignalAll(run, SIGCONT);
  EndsBy(run, Now() + kGrace, true);
  Ended ignored;
  EndTheRest(run, ignored);
  TakeTerminal(run);
  SetModesBack(run);
  EndBy(number);
}

Ended Failed(int error) {
  Ended ended;
  ended.error = error;
  return ended;
}

}  // namespace

std::vector<std::string> FolderNames(std::string_view folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.empty() ? "." : std::string(folder).c_str());
  if (!listing) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(listing);
  return names;
}

std::string SignalName(int signal) {
  const char* name = strsignal(signal);
  return name ? name : "signal " + std::to_string(signal);
}

void PrepareToRun() {
  for (const int number : kReset) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

Ended RunProgram(std::string_view name, const Limits& limits) {
  if (name.empty() || name.find('/') != std::string_view::npos) return Failed(kFileNotFound);
  const std::string path = "./" + std::string(name);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Failed(ErrorFromErrno(errno, path));
  if (!S_ISREG(info.st_mode)) return Failed(kAccessDenied);
  std::string argument0(name);
  char* arguments[] = {argument0.data(), nullptr};

  // The child's end, the signals passed on (those this process does not
  // ignore) and SIGTTOU, for taking the terminal back, are held back from
  // before the start, so that none is missed.
  Run run;
  sigemptyset(&run.held);
  sigaddset(&run.held, SIGCHLD);
  sigaddset(&run.held, SIGTTOU);
  for (const int number : kPassedOn) {
    if (!Ignored(number)) sigaddset(&run.held, number);
  }
  sigprocmask(SIG_BLOCK, &run.held, &run.mask);
  run.terminal = ForegroundTerminal();
  if (run.terminal >= 0 && tcgetattr(run.terminal, &run.modes) != 0) run.terminal = -1;

  Ended ended;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    sigprocmask(SIG_SETMASK, &run.mask, nullptr);
    return Failed(ErrorFromErrno(errno, path));
  }
  const pid_t parent = getpid();
  const double start = Now();
  run.program = fork();
  if (run.program == 0) BecomeProgram(path.c_str(), arguments, parent, run.terminal, limits, report[1]);
  const int forkError = errno;
  close(report[1]);
  if (run.program < 0) {
    close(report[0]);
    sigprocmask(SIG_SETMASK, &run.mask, nullptr);
    return Failed(ErrorFromErrno(forkError, path));
  }
  setpgid(run.program, run.program);  // also here, so that the group is there for a signal
  GiveTerminal(run);
  run.deadline = limits.seconds > 0 ? start + std::min(limits.seconds, kLongestSeconds)
                                    : std::numeric_limits<double>::infinity();

  int failed = 0;
  ssize_t got = 0;
  while ((got = read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == sizeof failed) {
    ended.notConfined = failed < 0;
    if (failed < 0) failed = -failed;
    ended.error = failed == EACCES || failed == EPERM ? kAccessDenied : kGeneralFailure;
    ended.reason = std::strerror(failed);
  } else if (!EndsBy(run, run.deadline, false)) {
    ended.stopped = true;
    SignalAll(run, SIGTERM);
    SignalAll(run, SIGCONT);  // a stopped process takes SIGTERM only once it goes on
    EndsBy(run, Now() + kGrace, true);
  }
  ended.seconds = Now() - start - run.paused;
  EndTheRest(run, ended);
  TakeTerminal(run);
  if (ended.stopped || ended.signal != 0) SetModesBack(run);
  sigprocmask(SIG_SETMASK, &run.mask, nullptr);
  if (ended.error != kOk) ended.signal = 0;
  // Ctrl-C or the quit key at the terminal reached the program's group
  // alone: it ends this process too, as it would without the group.
  const bool fromTerminal = ended.signal == SIGINT || ended.signal == SIGQUIT;
  if (run.terminal >= 0 && fromTerminal && !Ignored(ended.signal)) EndBy(ended.signal);
  return ended;
}

}  // namespace host
