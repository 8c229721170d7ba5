// Running a program for batchrun on Linux: its start with default signals
// and its limits, its place in batchrun's job at a terminal, the wait
// within the time limit, its stops shown as the job's, the signals passed
// on, the copying of its output past an output limit, and the end of
// everything it started, wherever that went, found through /proc.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "batchrun/runner/descendants_linux.h"
#include "batchrun/runner/runner.h"
#include "batchrun/sandbox/sandbox.h"
#include "host/host.h"
#include "host/posix_error.h"

extern char** environ;

namespace runner {
namespace {

// The signals, in the kernel's own mask of 64, through its own calls:
// they reach every signal, also the two that the C library keeps for its
// threads and will not name in its calls.
using Signals = std::uint64_t;
constexpr int kHighestSignal = 64;
constexpr Signals Bit(int number) { return Signals{1} << (number - 1); }
constexpr Signals kJobControl = Bit(SIGTSTP) | Bit(SIGTTIN) | Bit(SIGTTOU);

Signals SetMask(int how, Signals signals) {
  Signals before = 0;
  syscall(SYS_rt_sigprocmask, how, &signals, &before, sizeof signals);
  return before;
}

// Takes one of the signals held back, once one is pending or the wait is
// over (none: at once; nullptr: no end); the signal, or -1.
int Take(Signals signals, siginfo_t& info, const timespec* wait) {
  return static_cast<int>(syscall(SYS_rt_sigtimedwait, &signals, &info, wait, sizeof signals));
}

// A signal's action as the kernel takes it: the handler first, then
// flags, a restorer and a mask, all zero here.
struct Action {
  void* handler = nullptr;  // SIG_DFL
  unsigned long rest[7] = {};
};

bool Ignored(int number) {
  Action action;
  return syscall(SYS_rt_sigaction, number, nullptr, &action, sizeof(Signals)) == 0 &&
         action.handler == reinterpret_cast<void*>(SIG_IGN);
}

// Safe between fork and exec.
void SetDefault(int number) {
  const Action action;
  syscall(SYS_rt_sigaction, number, &action, nullptr, sizeof(Signals));
}

// Whether a signal's default action ends the process: every one but those
// of job control, a child's end, a window's change and urgent data.
constexpr bool EndsByDefault(int number) {
  return number != SIGCHLD && number != SIGCONT && number != SIGSTOP && number != SIGTSTP && number != SIGTTIN &&
         number != SIGTTOU && number != SIGURG && number != SIGWINCH;
}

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

timespec Interval(double seconds) {
  const double whole = std::floor(seconds);
  return {static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
}

// One run: the program, the terminal of this process's session (-1 for
// none), the signals passed on and those held back for the wait, the mask
// to give back afterwards, and the signals the terminal sent meanwhile.
struct Run {
  pid_t program = -1;
  int terminal = -1;
  termios modes{};     // the terminal's modes before the program
  Signals passed = 0;  // those that end this process, which it does not ignore
  Signals held = 0;    // those, a child's end and job control's
  Signals mask = 0;
  Signals fromTerminal = 0;
  double deadline = 0;  // infinite without a time limit
  double paused = 0;    // the time stopped at the terminal, which does not count
  int signals = -1;     // with relays, the held signals, to be waited for beside what the program writes
  pid_t handed = 0;     // the program's own group, while it has the terminal from this process
  // Under an output limit, the standard output and error that are regular
  // files: the program writes each to a pipe, whose end here is "from",
  // and this process copies it on, so that the limit holds only the files
  // the program writes itself. "given" is the program's end, or -1.
  struct Relay {
    int from = -1, given = -1;
  } relays[3];
};

// Copies what the program wrote to a relay's pipe on to the stream it
// stands for, as much as there is now; whether the pipe is still open.
bool Copy(Run::Relay& relay, int to) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = read(relay.from, chunk, sizeof chunk);
    if (got <= 0) {
      if (got < 0 && errno == EAGAIN) return true;
      close(relay.from);
      relay.from = -1;
      return false;
    }
    for (ssize_t written = 0, put = 0; written < got; written += put) {
      put = write(to, chunk + written, static_cast<std::size_t>(got - written));
      if (put <= 0) break;  // the stream failed (a full disk): what is left of this piece is lost
    }
  }
}

// The standard output and error that are regular files, under an output
// limit, each given a relay (the two given one when they are one file),
// and the held signals a descriptor to be waited for beside them; whether
// the relays are ready.
bool MakeRelays(Run& run, const Limits& limits) {
  if (limits.outputBytes == 0) return true;
  struct stat files[3] = {};
  for (int stream = 1; stream <= 2; ++stream) {
    if (fstat(stream, &files[stream]) != 0 || !S_ISREG(files[stream].st_mode)) continue;
    if (stream == 2 && run.relays[1].given >= 0 && files[1].st_dev == files[2].st_dev &&
        files[1].st_ino == files[2].st_ino) {
      run.relays[2].given = run.relays[1].given;
      continue;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) continue;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    run.relays[stream] = {ends[0], ends[1]};
  }
  if (run.relays[1].from < 0 && run.relays[2].from < 0) return true;
  run.signals = static_cast<int>(syscall(SYS_signalfd4, -1, &run.held, sizeof run.held, SFD_CLOEXEC));
  if (run.signals >= 0) return true;
  for (Run::Relay& relay : run.relays) {
    for (const int end : {relay.from, relay.given}) {
      if (end >= 0 && end != run.relays[1].given) close(end);
    }
  }
  if (run.relays[1].given >= 0) close(run.relays[1].given);
  return false;
}

// Waits for a held signal until the wait is over (nullptr: no end),
// copying what the program writes meanwhile; the signal and its code, or
// a signal of 0. With relays the signals' descriptor wakes the wait
// beside their pipes; the signal is taken as the kernel's own wait takes
// it either way, as an emulator such as qemu-user keeps it too.
struct Signal {
  int number = 0;
  int code = 0;
};
Signal Await(Run& run, const timespec* wait) {
  siginfo_t info{};
  if (run.signals < 0) {
    const int number = Take(run.held, info, wait);
    return number > 0 ? Signal{number, info.si_code} : Signal{};
  }
  for (;;) {
    pollfd ready[3] = {{run.signals, POLLIN, 0}, {run.relays[1].from, POLLIN, 0}, {run.relays[2].from, POLLIN, 0}};
    const int count = ppoll(ready, 3, wait, nullptr);
    for (int stream = 1; stream <= 2; ++stream) {
      if (count > 0 && ready[stream].revents != 0) Copy(run.relays[stream], stream);
    }
    const timespec none{};
    if (const int number = Take(run.held, info, &none); number > 0) return {number, info.si_code};
    if (wait || count <= 0) return {};  // the caller looks at the program and the time again
  }
}

// Once all the program started has ended: what is left in the relays'
// pipes copied on, and the pipes and the signals' descriptor closed.
void FinishRelays(Run& run) {
  if (run.signals >= 0) close(run.signals);
  run.signals = -1;
  for (int stream = 1; stream <= 2; ++stream) {
    if (run.relays[stream].from >= 0 && Copy(run.relays[stream], stream)) {
      close(run.relays[stream].from);  // still open at the other end, by what this process could not end
      run.relays[stream].from = -1;
    }
  }
}

// The descriptor of the terminal that controls this process's session,
// among its standard streams, or -1. At a terminal the program is part of
// this process's job, in its process group, as a shell's pipeline is:
// the terminal's foreground, the keys' signals and the stops are the
// job's, and the terminal is handed on only to a group the program makes
// its own (HandTerminal). Elsewhere it has a group of its own, so that a
// signal to this process's group reaches it once, passed on.
int SessionTerminal() {
  for (int standard = 0; standard <= 2; ++standard) {
    if (isatty(standard) && tcgetpgrp(standard) >= 0) return standard;  // only the session's own terminal answers
  }
  return -1;
}

bool InForeground(const Run& run) { return run.terminal >= 0 && tcgetpgrp(run.terminal) == getpgrp(); }

// A program that put itself in a process group of its own has left the
// job, and is stopped when it reads the terminal (or writes to it under
// tostop): while the job has the terminal, that group is given it, as a
// shell gives it to a job, and goes on; whether it was.
bool HandTerminal(Run& run) {
  const pid_t group = getpgid(run.program);
  if (group <= 0 || group == getpgrp() || !InForeground(run)) return false;
  tcsetpgrp(run.terminal, group);
  run.handed = group;
  kill(-group, SIGCONT);
  return true;
}

// The terminal given to the program's own group is the job's again, if
// that group still has it (SIGTTOU is held back, so that this process may
// take it from outside the foreground).
void TakeTerminalBack(Run& run) {
  if (run.handed > 0 && tcgetpgrp(run.terminal) == run.handed) tcsetpgrp(run.terminal, getpgrp());
  run.handed = 0;
}

// Sends the signal to the program's group when it has one of its own,
// and to every process that descends from this one outside it, once
// each: the group reaches at once what is in it, also where this process
// cannot take over what the program's processes leave.
void SignalAll(const Run& run, int number) {
  const bool ownGroup = run.terminal < 0;
  if (ownGroup) kill(-run.program, number);
  for (const pid_t process : Descendants()) {
    if (!ownGroup || getpgid(process) != run.program) kill(process, number);
  }
}

// A program that was ended, by a signal or at the time limit, rather than
// exiting, had no chance to set the terminal's modes back: they are set
// as they were before it, as a shell does, while the job has the
// terminal. One that exits leaves them as it set them.
void SetModesBack(const Run& run) {
  if (InForeground(run)) tcsetattr(run.terminal, TCSADRAIN, &run.modes);
}

// The program's side of the start, between fork and exec, with only the
// calls that are safe there: its own process group away from a terminal,
// the relays' pipes as its standard output and error, death with this
// process, every signal at its default and none held back, then the
// limits, and last, when it is to be confined, the start of the confined
// program from this process (batchrun/sandbox/sandbox.h), which says through the pipe,
// negated, why it could not be confined. Why it failed goes to the parent
// through the pipe that the exec closes.
[[noreturn]] void BecomeProgram(const char* path, char* const* arguments, pid_t parent, bool ownGroup,
                                const Run::Relay (&relays)[3], const Limits& limits, int report) {
  bool ready = !ownGroup || setpgid(0, 0) == 0;
  for (int stream = 1; stream <= 2; ++stream) {
    if (ready && relays[stream].given >= 0) ready = dup2(relays[stream].given, stream) == stream;
  }
  // Killed when this process ends, even when it ended before the request.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  for (int number = 1; number <= kHighestSignal; ++number) SetDefault(number);
  SetMask(SIG_SETMASK, 0);

  // The restrictions each program is held to, all set here, just before
  // the exec: each limit is both the soft and the hard one, so that the
  // program cannot raise it, but never above the hard one it had. The
  // stack may grow as far as the memory limit (its soft limit alone).
  const auto limit = [&ready](int resource, std::uint64_t bytes, bool soft) {
    if (!ready || bytes == 0) return;
    rlimit held{};
    getrlimit(resource, &held);
    const rlim_t most = std::numeric_limits<rlim_t>::max() - 1;  // the greatest that is not "no limit"
    const rlim_t wanted = std::min(held.rlim_max, bytes < most ? static_cast<rlim_t>(bytes) : most);
    held.rlim_cur = wanted;
    if (!soft) held.rlim_max = wanted;
    ready = setrlimit(resource, &held) == 0;
  };
  limit(RLIMIT_AS, limits.bytes, false);
  limit(RLIMIT_STACK, limits.bytes, true);
  limit(RLIMIT_FSIZE, limits.outputBytes, false);
  if (ready && limits.confinement) sandbox::KeepConfined(*limits.confinement, path, arguments, report);

  if (ready) execve(path, arguments, environ);
  const int number = errno;
  if (write(report, &number, sizeof number) < 0) _exit(127);
  _exit(127);
}

[[noreturn]] void PassOn(Run& run, int number);

// The program stopped at the terminal, by any signal: this process takes
// back the terminal it gave the program's own group, if it did, and stops
// its whole job, the rest of a pipeline with it, so that the shell sees
// the job stopped, by the program's signal (SIGTSTP for SIGSTOP, which
// would stop a job the shell cannot continue). The job-control signals
// the terminal sent this process meanwhile are the same stop, and are
// dropped. Once continued (fg, with the terminal, or bg, without it), the
// program goes on too, and the time stopped is not counted.
void StopWithProgram(Run& run, int stopSignal) {
  TakeTerminalBack(run);
  const double stoppedAt = Now();
  siginfo_t info{};
  const timespec none{};
  while (Take(kJobControl, info, &none) > 0) {
  }
  const int stop = stopSignal == SIGSTOP ? SIGTSTP : stopSignal;
  kill(0, stop);
  SetMask(SIG_UNBLOCK, Bit(stop));  // stopped here, where the system does not drop it for an orphaned job
  SetMask(SIG_BLOCK, Bit(stop));
  run.paused += Now() - stoppedAt;
  run.deadline += Now() - stoppedAt;
  kill(run.program, SIGCONT);
}

// A signal taken during the wait: the terminal's interrupt, quit or
// hang-up reached the whole job, the program too while it is in the job's
// group, and is noted; any other that would end this process is passed
// on, unless this is already the grace of one.
void Taken(Run& run, int number, int code, bool passing) {
  if ((Bit(number) & run.passed) == 0) return;
  const bool terminals = number == SIGINT || number == SIGQUIT || number == SIGHUP;
  if (run.terminal >= 0 && terminals && code == SI_KERNEL && getpgid(run.program) == getpgrp()) {
    run.fromTerminal |= Bit(number);
  } else if (!passing) {
    PassOn(run, number);
  }
}

// Waits until the program ends, without taking its status, or until the
// run's deadline (which time stopped at the terminal moves on) or, in the
// grace after a signal, that deadline; whether it ended.
bool WaitForEnd(Run& run, double deadline, bool passing) {
  for (;;) {
    siginfo_t info{};
    const int flags = WEXITED | WNOHANG | WNOWAIT | (run.terminal >= 0 ? WSTOPPED : 0);
    if (waitid(P_PID, static_cast<id_t>(run.program), &info, flags) == 0 && info.si_pid == run.program) {
      if (info.si_code != CLD_STOPPED) return true;
      waitid(P_PID, static_cast<id_t>(run.program), &info, WSTOPPED | WNOHANG);  // taken, so seen once
      const bool atTerminal = info.si_status == SIGTTIN || info.si_status == SIGTTOU;
      if (!passing && !(atTerminal && HandTerminal(run))) StopWithProgram(run, info.si_status);
      continue;
    }
    const double left = (passing ? deadline : run.deadline) - Now();
    if (left <= 0) return false;
    const timespec wait = Interval(left);
    const Signal taken = Await(run, std::isinf(left) ? nullptr : &wait);
    if (taken.number > 0) Taken(run, taken.number, taken.code, passing);
  }
}

// Kills what is left: the program's own group, when it has one, then,
// round by round, until this process has no child, every process that
// descends from it. Once the program's end is taken, what it left running
// is this process's child, so that a program that left nothing costs no
// look in /proc. The time and memory of each is added.
void EndTheRest(Run& run, Ended& ended) {
  if (run.terminal < 0) kill(-run.program, SIGKILL);  // while the program's end, not yet taken, keeps its number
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
    SignalAll(run, SIGKILL);
    const timespec moment{0, 10'000'000};
    Await(run, &moment);  // a signal (a child's end), or a moment for one left to this process
  }
}

// Ends this process by the signal, as it would have ended had it not
// held the signal back.
[[noreturn]] void EndThisProcessBy(int number) {
  SetDefault(number);
  kill(getpid(), number);  // the C library's raise refuses the signals it keeps for itself
  SetMask(SIG_UNBLOCK, Bit(number));
  _exit(128 + number);
}

void PassOn(Run& run, int number) {
  SignalAll(run, number);
  SignalAll(run, SIGCONT);
  WaitForEnd(run, Now() + kGrace, true);
  Ended ignored;
  EndTheRest(run, ignored);
  FinishRelays(run);
  TakeTerminalBack(run);
  SetModesBack(run);
  EndThisProcessBy(number);
}

Ended Failed(int error, std::string reason = "") {
  Ended ended;
  ended.error = error;
  ended.reason = std::move(reason);
  return ended;
}

}  // namespace

std::string SignalName(int signal) {
  const char* name = strsignal(signal);
  return name ? name : "signal " + std::to_string(signal);
}

std::string PrepareToRun() {
  for (const int number : kReset) SetDefault(number);
  SetMask(SIG_SETMASK, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  return CanFindDescendants() ? "" : "/proc is not the system's process file system, with each process's children";
}

void LeaveOutOfPrograms(std::string_view memory) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(memory.data());
  const std::uintptr_t first = (start + page - 1) / page * page, end = (start + memory.size()) / page * page;
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTFORK);
}

Ended RunProgram(std::string_view name, const Limits& limits) {
  if (name.empty() || name.find('/') != std::string_view::npos) return Failed(host::kFileNotFound);
  const std::string path = "./" + std::string(name);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    return Failed(host::ErrorFromErrno(error, path), std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) return Failed(host::kAccessDenied);
  std::string argument0(name);
  char* arguments[] = {argument0.data(), nullptr};

  // The child's end, the job-control signals and the signals passed on
  // (those this process does not ignore) are held back from before the
  // start, so that none is missed.
  Run run;
  for (int number = 1; number <= kHighestSignal; ++number) {
    if (number != SIGKILL && EndsByDefault(number) && !Ignored(number)) run.passed |= Bit(number);
  }
  run.held = run.passed | kJobControl | Bit(SIGCHLD);
  run.terminal = SessionTerminal();
  if (run.terminal >= 0 && tcgetattr(run.terminal, &run.modes) != 0) run.terminal = -1;
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    return Failed(host::ErrorFromErrno(error, path), std::strerror(error));
  }
  run.mask = SetMask(SIG_BLOCK, run.held);
  if (!MakeRelays(run, limits)) {
    const int error = errno;
    for (const int end : report) close(end);
    SetMask(SIG_SETMASK, run.mask);
    return Failed(host::ErrorFromErrno(error, path), std::strerror(error));
  }

  Ended ended;
  const pid_t parent = getpid();
  const double start = Now();
  run.program = fork();
  if (run.program == 0) BecomeProgram(path.c_str(), arguments, parent, run.terminal < 0, run.relays, limits, report[1]);
  const int forkError = errno;
  close(report[1]);
  if (run.relays[2].given >= 0 && run.relays[2].given != run.relays[1].given) close(run.relays[2].given);
  if (run.relays[1].given >= 0) close(run.relays[1].given);
  if (run.program < 0) {
    close(report[0]);
    FinishRelays(run);
    SetMask(SIG_SETMASK, run.mask);
    return Failed(host::ErrorFromErrno(forkError, path), std::strerror(forkError));
  }
  if (run.terminal < 0) setpgid(run.program, run.program);  // also here, so that the group is there at once
  run.deadline =
      limits.seconds > 0 ? start + std::min(limits.seconds, kLongestSeconds) : std::numeric_limits<double>::infinity();

  int failed = 0;
  ssize_t got = 0;
  while ((got = read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == sizeof failed) {
    ended.notConfined = failed < 0;
    if (failed < 0) failed = -failed;
    ended.error = failed == EACCES || failed == EPERM ? host::kAccessDenied : host::kGeneralFailure;
    ended.reason = std::strerror(failed);
    // Each confined program needs two processes more than it would
    // without: where the system has none to give, that is what is said.
    if (ended.notConfined && failed == EAGAIN) ended.reason = "no more processes for this user: " + ended.reason;
  } else if (!WaitForEnd(run, run.deadline, false)) {
    ended.pastTime = true;
    SignalAll(run, SIGTERM);
    SignalAll(run, SIGCONT);  // a stopped process takes SIGTERM only once it goes on
    WaitForEnd(run, Now() + kGrace, true);
  }
  ended.seconds = Now() - start - run.paused;
  EndTheRest(run, ended);
  FinishRelays(run);
  // Ctrl-C or the quit key reached a program that had the terminal in a
  // group of its own alone: it ends this process too.
  const bool byKey = ended.signal == SIGINT || ended.signal == SIGQUIT;
  if (run.handed > 0 && byKey && (Bit(ended.signal) & run.passed) != 0) run.fromTerminal |= Bit(ended.signal);
  TakeTerminalBack(run);
  if (ended.pastTime || ended.signal != 0) SetModesBack(run);
  if (ended.error != host::kOk) ended.signal = 0;
  ended.pastOutput = limits.outputBytes > 0 && ended.signal == SIGXFSZ;

  // What is still held back: a signal passed on that came as the program
  // ended ends this process now, with nothing left to pass it to; one from
  // the terminal ends it when the program ended by it, as a shell's job
  // ends by Ctrl-C or the quit key, and is dropped when the program took
  // it and went on; the rest are dropped.
  siginfo_t pending{};
  const timespec none{};
  for (int taken = 0; (taken = Take(run.held, pending, &none)) > 0;) {
    const bool terminals = taken == SIGINT || taken == SIGQUIT || taken == SIGHUP;
    if ((Bit(taken) & run.passed) == 0) continue;
    if (run.terminal >= 0 && terminals && pending.si_code == SI_KERNEL) {
      run.fromTerminal |= Bit(taken);
    } else {
      SetModesBack(run);
      EndThisProcessBy(taken);
    }
  }
  SetMask(SIG_SETMASK, run.mask);
  if (ended.signal != 0 && (Bit(ended.signal) & run.fromTerminal) != 0) EndThisProcessBy(ended.signal);
  return ended;
}

}  // namespace runner
