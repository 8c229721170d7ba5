// Running a program for batchrun on Linux: its start with default signals
// and its limits, its place in batchrun's job at a terminal, the wait
// within the time limit, its stops shown as the job's, the signals passed
// on, the copying of its output past an output limit, and the end of
// everything it started, wherever that went, found through /proc. The
// parts it stands on are beside it: the kernel's signal calls
// (signals_linux.h), the relays (relays_linux.h), the program's side of
// the start (start_linux.h), the worlds made ahead
// (worlds_ahead_linux.h), the terminal (terminal_linux.h) and a plain
// program's state through its guard (guarded_linux.h).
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
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batchrun/runner/descendants_linux.h"
#include "batchrun/runner/guard_linux.h"
#include "batchrun/runner/guarded_linux.h"
#include "batchrun/runner/relays_linux.h"
#include "batchrun/runner/run_linux.h"
#include "batchrun/runner/runner.h"
#include "batchrun/runner/signals_linux.h"
#include "batchrun/runner/start_linux.h"
#include "batchrun/runner/terminal_linux.h"
#include "batchrun/runner/worlds_ahead_linux.h"
#include "batchrun/sandbox/sandbox.h"
#include "host/host.h"
#include "host/posix_error.h"

namespace runner {
namespace {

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

void CloseGivenEnds(Run& run) {
  if (run.relays[2].given >= 0 && run.relays[2].given != run.relays[1].given) close(run.relays[2].given);
  if (run.relays[1].given >= 0) close(run.relays[1].given);
  run.relays[1].given = run.relays[2].given = -1;
}

// With relays, the held signals a descriptor to be waited for beside
// them; whether it is ready, with errno set and the relays closed when not.
bool MakeSignalsWaitable(Run& run) {
  if (run.relays[1].from < 0 && run.relays[2].from < 0) return true;
  run.signals = static_cast<int>(syscall(SYS_signalfd4, -1, &run.held, sizeof run.held, SFD_CLOEXEC));
  if (run.signals >= 0) return true;
  const int number = errno;
  for (int stream = 1; stream <= 2; ++stream) {
    if (run.relays[stream].from >= 0) close(run.relays[stream].from);
    run.relays[stream].from = -1;
  }
  CloseGivenEnds(run);
  errno = number;
  return false;
}

bool MakeRelays(Run& run, const Limits& limits) {
  return MakeRelayPipes(run.relays, limits) && MakeSignalsWaitable(run);
}

// Waits for a held signal until the wait is over (nullptr: no end),
// relaying what the program writes meanwhile; the signal and its code, or
// a signal of 0. With relays the signals' descriptor wakes the wait
// beside them; the signal is taken as the kernel's own wait takes it
// either way, as an emulator such as qemu-user keeps it too.
struct Signal {
  int number = 0;
  int code = 0;
};
Signal Await(Run& run, const timespec* wait) {
  siginfo_t info{};
  if (run.signals < 0) {
    const int number = NextSignal(run.held, info, wait);
    return number > 0 ? Signal{number, info.si_code} : Signal{};
  }
  for (;;) {
    pollfd ready[3] = {{run.signals, POLLIN, 0}, Watch(run.relays[1]), Watch(run.relays[2])};
    const int count = ppoll(ready, 3, wait, nullptr);
    for (int stream = 1; stream <= 2; ++stream) {
      if (count > 0 && ready[stream].revents != 0) RelayNow(run.relays[stream]);
    }
    const timespec none{};
    if (const int number = NextSignal(run.held, info, &none); number > 0) return {number, info.si_code};
    if (wait || count <= 0) return {};  // the caller looks at the program and the time again
  }
}

// Once all the program started has ended: what is left in the relays
// written on, waiting for room in the streams (FinishRelay), and the
// pipes and the signals' descriptor closed.
void FinishRelays(Run& run) {
  if (run.signals >= 0) close(run.signals);
  run.signals = -1;
  for (int stream = 1; stream <= 2; ++stream) FinishRelay(run.relays[stream]);
}

// Sends the signal to the program's group when it has one of its own,
// and to every process that descends from this one outside it, once
// each, but for those of the group given (the terminal's hang-up reached
// this process's group itself) and a plain program's guard: the group
// reaches at once what is in it, also where this process cannot take
// over what the program's processes leave.
void SignalAll(const Run& run, int number, pid_t reachedGroup = 0) {
  if (run.ownGroup && run.program > 0) kill(-run.program, number);
  for (const pid_t process : Descendants()) {
    if (process == run.guard) continue;  // not the program's: it ends itself once told
    const pid_t group = getpgid(process);
    if ((run.ownGroup && group == run.program) || (reachedGroup > 0 && group == reachedGroup)) continue;
    kill(process, number);
  }
}

// The program stopped at the terminal, by any signal, or a stop came to
// this process that the program did not have itself: this process takes
// back the terminal it gave the program's own group, if it did, and stops
// with the program: at a terminal its whole job, the rest of a pipeline
// with it, so that the shell sees the job stopped, by the program's
// signal (SIGTSTP for SIGSTOP, which would stop a job the shell cannot
// continue). The job-control signals the terminal sent this process
// meanwhile are the same stop, and are dropped. Once continued (fg, with
// the terminal, or bg, without it), every process of the program goes on
// too, and the time stopped is not counted.
void StopWithProgram(Run& run, int stopSignal) {
  ReclaimTerminal(run);
  const double stoppedAt = Now();
  siginfo_t info{};
  const timespec none{};
  while (NextSignal(kJobControl, info, &none) > 0) {
  }
  const int stop = stopSignal == SIGSTOP ? SIGTSTP : stopSignal;
  kill(run.terminal >= 0 ? 0 : getpid(), stop);
  SetMask(SIG_UNBLOCK, Bit(stop));  // stopped here, where the system does not drop it for an orphaned job
  SetMask(SIG_BLOCK, Bit(stop));
  run.paused += Now() - stoppedAt;
  run.deadline += Now() - stoppedAt;
  SignalAll(run, SIGCONT);
}

// A signal taken during the wait (in the grace after a signal, "passing"):
// whether it is to be passed on, and then end this process. The
// terminal's hang-up is passed on to what it did not reach, and ends
// this process whatever the program does with it. The terminal's
// interrupt and quit reached the job's group, the program too while it
// is in it, and are noted: they end this process when they end the
// program. A program out of the job's group (a confined one, in a
// session of its own) gets them from this process, as it would have in
// the group. A stop stops the program and this process together: when
// the terminal sent it and the program is in the job's group, that is
// the program's own stop. Any other signal that would end this process
// is passed on.
bool Taken(Run& run, int number, int code, bool passing) {
  const bool inJob = getpgid(run.program) == getpgrp();
  if ((Bit(number) & kJobControl) != 0) {
    if (passing || (FromTheTerminal(run, number, code) && inJob)) return false;
    SignalAll(run, SIGSTOP);  // a group of its own may be orphaned, where the system drops the others
    StopWithProgram(run, number);
    return false;
  }
  if ((Bit(number) & run.passed) == 0 || passing) return false;
  if (FromTheTerminal(run, number, code) && number != SIGHUP) {
    run.fromTerminal |= Bit(number);
    const pid_t group = getpgid(run.program);
    if (!inJob && group > 0) kill(-group, number);
    return false;
  }
  run.hangUp = FromTheTerminal(run, number, code);
  run.passing = number;
  return true;
}

// What the program's processes left, which this process took over, is
// reaped as it ends, its time and memory added, so that nothing a program
// leaves piles up while it runs.
void AddFigures(Run& run, const rusage& used) {
  run.cpuSeconds += SecondsOf(used.ru_utime) + SecondsOf(used.ru_stime);
  run.peakBytes = std::max<std::uint64_t>(run.peakBytes, static_cast<std::uint64_t>(used.ru_maxrss) * 1024);
}

void ReapWhatWasLeft(Run& run) {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid <= 0 || info.si_pid == run.program ||
        info.si_pid == run.guard) {
      return;
    }
    rusage used{};
    if (wait4(info.si_pid, nullptr, WNOHANG, &used) == info.si_pid) AddFigures(run, used);
  }
}

// Waits until the program ends, without taking its status, until the
// run's deadline (which time stopped at the terminal moves on) or, in the
// grace after a signal, that deadline, or until a signal is to be passed
// on.
enum class Waited { kEnded, kPastTheDeadline, kToPassOn };
Waited WaitForEnd(Run& run, double deadline, bool passing) {
  for (;;) {
    const State state = ProgramState(run);
    if (state.ended) return Waited::kEnded;
    if (state.stopped != 0) {
      const bool atTerminal = state.stopped == SIGTTIN || state.stopped == SIGTTOU;
      if (!passing && !(atTerminal && HandTerminal(run))) StopWithProgram(run, state.stopped);
      continue;
    }
    ReapWhatWasLeft(run);
    const double left = (passing ? deadline : run.deadline) - Now();
    if (left <= 0) return Waited::kPastTheDeadline;
    const timespec wait = Interval(left);
    const Signal taken = Await(run, std::isinf(left) ? nullptr : &wait);
    if (taken.number > 0 && Taken(run, taken.number, taken.code, passing)) return Waited::kToPassOn;
  }
}

// Kills what is left: a plain program's through its guard (EndGuarded);
// else the program's own group, when it has one, then, round by round,
// until this process has no child, every process that descends from it
// (for a plain program, what a guard that died left); a confined
// program's first process last, so that it reaps the rest of its
// namespace itself. Once the program's end is
// taken, what it left running is this process's child, so that a program
// that left nothing costs no look in /proc. The time and memory of each
// is added, for the first process what it reaped.
void EndTheRest(Run& run, Ended& ended) {
  const bool guarded = run.guard > 0;
  if (guarded) {
    EndGuarded(run, ended);
  } else if (run.ownGroup && run.program > 0) {
    kill(-run.program, SIGKILL);  // while its end, not yet taken, keeps its number
  }
  for (;;) {
    int status = 0;
    rusage used{};
    const pid_t gone = wait4(-1, &status, WNOHANG, &used);
    if (gone < 0 && errno == ECHILD) break;
    if (gone > 0) {
      if (gone == run.program) {
        if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
        if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
        run.cpuSeconds -= run.cpuBefore;
        run.taken = true;
      }
      if (gone != run.first) AddFigures(run, used);
      continue;
    }
    const std::vector<pid_t> left = Descendants();
    const bool firstAlone =
        std::all_of(left.begin(), left.end(), [&run](pid_t process) { return process == run.first; });
    for (const pid_t process : left) {
      if (process != run.first || firstAlone) kill(process, SIGKILL);
    }
    const timespec moment{0, 10'000'000};
    Await(run, &moment);  // a signal (a child's end), or a moment for one left to this process
  }
  if (run.reaped) {
    run.cpuSeconds += static_cast<double>(run.reaped->cpuNanoseconds.load()) / 1e9;
    run.peakBytes =
        std::max<std::uint64_t>(run.peakBytes, static_cast<std::uint64_t>(run.reaped->peakKibibytes.load()) * 1024);
  }
  ended.cpuSeconds = std::max(0.0, run.cpuSeconds);
  ended.peakBytes = run.peakBytes;
  // A guard killed between its taking the program's end and its report
  // of it left no word of how the program ended: that is said, not a
  // status made up.
  if (guarded && !run.taken && ended.error == host::kOk) {
    ended.error = host::kGeneralFailure;
    ended.reason = "how it ended was lost with the process of batchrun's that watched it";
  }
}

Ended Failed(int error, std::string reason = "") {
  Ended ended;
  ended.error = error;
  ended.reason = std::move(reason);
  return ended;
}

// Tells the program and all it started the signal, continues what is
// stopped so that it takes it, and waits the grace for the program's end.
void TellAndWait(Run& run, int number, pid_t reachedGroup = 0) {
  SignalAll(run, number, reachedGroup);
  SignalAll(run, SIGCONT);  // a stopped process takes the signal only once it goes on
  WaitForEnd(run, Now() + kGrace, true);
}

}  // namespace

std::string SignalName(int signal) {
  const char* name = strsignal(signal);
  return name ? name : "signal " + std::to_string(signal);
}

std::optional<std::string> PrepareToRun() {
  for (const int number : kReset) SetDefault(number);
  SetMask(SIG_SETMASK, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (CanFindDescendants()) return std::nullopt;
  return "/proc is not the system's process file system, with each process's children";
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
  // A confined program makes a session of its own.
  run.ownGroup = run.terminal < 0 || limits.confinement != nullptr;
  int report[2] = {-1, -1};
  int mounts = -1;  // a confined program's mount namespace, held while it runs
  Ended ended;
  if (limits.confinement) {
    // The world made ahead for this program, or one made now: its process
    // runs the program once it has the name.
    std::optional<WorldAhead> world = TakeWorld(limits);
    if (!world) {
      const int error = errno;
      return Failed(host::ErrorFromErrno(error, path), std::strerror(error));
    }
    run.reaped = world->world.reaped;
    report[0] = world->world.report[0];
    run.program = world->world.starter;
    for (int stream = 1; stream <= 2; ++stream) run.relays[stream] = std::move(world->relays[stream]);
    run.mask = SetMask(SIG_BLOCK, run.held);
    if (!MakeSignalsWaitable(run)) {
      const int error = errno;
      sandbox::EndWorld(world->world);
      SetMask(SIG_SETMASK, run.mask);
      return Failed(host::ErrorFromErrno(error, path), std::strerror(error));
    }
    sandbox::Order(world->world, name);
  } else {
    // A plain program's guard: the pipes to it, and this process's ends
    // closed when the run cannot start.
    GuardEnds guardEnds;
    if (!MakeGuardPipes(run, guardEnds)) {
      const int error = errno;
      return Failed(host::ErrorFromErrno(error, path), std::strerror(error));
    }
    const auto closeGuardPipes = [&run, &guardEnds] {
      for (int* end : {&run.life, &run.reports, &guardEnds.life, &guardEnds.reports}) {
        if (*end >= 0) close(*end);
        *end = -1;
      }
    };
    if (pipe2(report, O_CLOEXEC) != 0) {
      const int error = errno;
      closeGuardPipes();
      return Failed(host::ErrorFromErrno(error, path), std::strerror(error));
    }
    run.mask = SetMask(SIG_BLOCK, run.held);
    if (!MakeRelays(run, limits)) {
      const int error = errno;
      for (const int end : report) close(end);
      closeGuardPipes();
      SetMask(SIG_SETMASK, run.mask);
      return Failed(host::ErrorFromErrno(error, path), std::strerror(error));
    }
    // The guard is this process's child, with none of this process's ends
    // of the pipes, and the program its child, in the job's process group
    // at a terminal, else in one of its own.
    const pid_t parent = getpid();
    const pid_t group = run.terminal >= 0 ? getpgrp() : 0;  // before this process moves the guard to its own
    run.program = fork();
    if (run.program == 0) {
      for (const int end : {report[0], run.life, run.reports, run.signals, run.relays[1].from, run.relays[2].from}) {
        if (end >= 0) close(end);
      }
      guardEnds.start = report[1];
      const int given[] = {run.relays[1].given, run.relays[2].given != run.relays[1].given ? run.relays[2].given : -1};
      BeGuard(parent, group, guardEnds, given, [&](pid_t guard) {
        BecomeProgram(path.c_str(), arguments, guard, group, run.relays, limits, report[1], -1, nullptr, -1);
      });
    }
    const int forkError = errno;
    close(report[1]);
    CloseGivenEnds(run);
    for (int* end : {&guardEnds.life, &guardEnds.reports}) {
      if (*end >= 0) close(*end);
      *end = -1;
    }
    if (run.program < 0) {
      close(report[0]);
      closeGuardPipes();
      FinishRelays(run);
      SetMask(SIG_SETMASK, run.mask);
      return Failed(host::ErrorFromErrno(forkError, path), std::strerror(forkError));
    }
    setpgid(run.program, run.program);  // the guard's own group, there at once
  }
  // The memory shared with a confined program's first process, once the
  // run is over.
  struct Unmap {
    sandbox::Reaped* reaped;
    ~Unmap() {
      if (reaped) munmap(reaped, sizeof *reaped);
    }
  } unmap{run.reaped};

  // The run, its figures and its time limit start at the program's exec,
  // which closes the pipe. A confined program's starter ends once it has
  // told its number; what it cost is not the program's. A plain
  // program's guard tells the program's number too, and stays.
  const Start said = ReadStart(report[0]);
  const double start = Now();
  close(report[0]);
  if (limits.confinement) {
    waitpid(run.program, nullptr, 0);
    run.program = said.program;
    run.first = said.first;
    if (said.starting && run.program > 0) mounts = sandbox::HoldMounts(run.program);
  } else {
    run.guard = run.program;
    run.program = said.program;
  }
  run.cpuBefore = said.cpuBefore;
  run.deadline =
      limits.seconds > 0 ? start + std::min(limits.seconds, kLongestSeconds) : std::numeric_limits<double>::infinity();

  if (said.error != 0 || !said.starting || run.program <= 0) {
    // A confined start that ended saying nothing failed a step of its
    // confinement; an exec refused is said as it is without --confine.
    ended.notConfined = said.notConfined || (limits.confinement && said.error == 0);
    const int error = said.error != 0 ? said.error : ECHILD;
    ended.error = error == EACCES || error == EPERM ? host::kAccessDenied : host::kGeneralFailure;
    ended.reason = said.error != 0 ? std::strerror(said.error) : "its process ended before it could start";
    // Each confined program needs two processes more than it would
    // without: where the system has none to give, that is what is said.
    if (ended.notConfined && error == EAGAIN) ended.reason = "no more processes for this user: " + ended.reason;
  } else {
    const Waited waited = WaitForEnd(run, run.deadline, false);
    if (waited == Waited::kPastTheDeadline) {
      ended.pastTime = true;
      TellAndWait(run, SIGTERM);
    } else if (waited == Waited::kToPassOn) {
      TellAndWait(run, run.passing, run.hangUp ? getpgrp() : 0);
    }
  }
  ended.seconds = Now() - start - run.paused;
  EndTheRest(run, ended);
  FinishRelays(run);
  // Ctrl-C or the quit key reached a program that had the terminal in a
  // group of its own alone: it ends this process too.
  const bool byKey = ended.signal == SIGINT || ended.signal == SIGQUIT;
  if (run.handed > 0 && byKey && (Bit(ended.signal) & run.passed) != 0) run.fromTerminal |= Bit(ended.signal);
  ReclaimTerminal(run);
  if (ended.error != host::kOk) ended.signal = 0;
  ended.pastOutput = limits.outputBytes > 0 && ended.signal == SIGXFSZ;

  // What is still held back: a signal passed on that came as the program
  // ended ends this process now, with nothing left to pass it to; one from
  // the terminal ends it when the program ended by it, as a shell's job
  // ends by Ctrl-C or the quit key, and is dropped when the program took
  // it and went on; the terminal's hang-up ends it; the rest are dropped.
  ended.endsBatchrun = run.passing;
  siginfo_t pending{};
  const timespec none{};
  for (int taken = 0; (taken = NextSignal(run.held, pending, &none)) > 0;) {
    if ((Bit(taken) & run.passed) == 0) continue;
    if (FromTheTerminal(run, taken, pending.si_code) && taken != SIGHUP) {
      run.fromTerminal |= Bit(taken);
    } else if (ended.endsBatchrun == 0) {
      ended.endsBatchrun = taken;
    }
  }
  if (ended.endsBatchrun == 0 && ended.signal != 0 && (Bit(ended.signal) & run.fromTerminal) != 0) {
    ended.endsBatchrun = ended.signal;
  }
  if (ended.pastTime || ended.signal != 0 || ended.endsBatchrun != 0) SetModesBack(run);
  SetMask(SIG_SETMASK, run.mask);
  // The next confined program's world is made now, everything of this run
  // ended, and is made while this process carries out the script's lines
  // up to it.
  if (limits.confinement && !ended.notConfined && ended.endsBatchrun == 0) {
    MakeNextWorld(limits, mounts);
  } else if (mounts >= 0) {
    close(mounts);
  }
  return ended;
}

void EndBy(int number) {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);  // a core file left is the program's, not this process's
  SetDefault(number);
  kill(getpid(), number);  // the C library's raise refuses the signals it keeps for itself
  SetMask(SIG_UNBLOCK, Bit(number));
  _exit(128 + number);
}

}  // namespace runner
