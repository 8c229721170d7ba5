// Confining the programs that RunProgram (batchrun/runner/runner.h) starts: what this
// system can hold them to, prepared once in this process; the start of
// each in a world of its own, made ahead of its run, the system-call
// filters and Landlock's rules laid on it last.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace sandbox {

// A confinement to the current directory, in three walls. The first, the
// namespaces: the program sees only the folder, the system's files that a
// program needs to start and run, a few devices and its own processes; it
// has an empty network, its own SysV objects and keyring, no terminal and
// no capability, and is an unprivileged user outside. The second,
// Landlock's rules, as far as this kernel offers them: the folder read,
// written, created in and removed from, the system's files read and run,
// TCP and UDP refused, no signal or abstract socket of its reaching a
// process outside it. The third, system-call filters: no key, no set-ID
// file, no device node, no nested namespace, no socket family that the
// network namespace does not hold, none of the calls that reach into the
// kernel itself.
struct Confinement {
  std::string whyNone;              // set when this system can confine nothing
  std::vector<std::string> notSet;  // what Landlock here is no second wall against; the namespaces hold it
  int version = 0;                  // the version of the kernel's Landlock
  // The kinds of access Landlock holds back unless a rule grants them.
  std::uint64_t landlockHeldFiles = 0;
  std::uint64_t landlockHeldNetwork = 0;
  std::uint64_t landlockHeldScopes = 0;
  // The system-call filters, each a program as the kernel takes it, laid
  // in this order (batchrun/sandbox/filter_linux.cpp).
  std::vector<std::string> callFilters;
  // The namespaces made once for all the programs, held open: one of users
  // within which each program's own are made, and a network with nothing
  // in it, which each program shares and none can change.
  int users = -1;
  int emptyNetwork = -1;
  // The mount namespace, of the users' one, whose root every program's
  // own is a copy of: the folder, the system's places it may use, its
  // devices (batchrun/sandbox/namespaces_linux.cpp).
  int root = -1;
};

// What this system can confine a program to, asked of it once.
Confinement PrepareConfinement();

// What the processes of a program's start tell the runner through the
// pipe it gives them, one whole message a write (never split, being
// smaller than a pipe's atomic write): that the program is about to be
// started, with the processor time its process used before, which its
// figures leave out; that a step failed, and why; and, for a confined
// program, the numbers of its process and of the first process of its
// namespace, both the runner's own children.
struct StartMessage {
  enum Kind : int { kStarting, kCannotStart, kNotConfined, kProcesses } kind = kStarting;
  int error = 0;  // an errno, for a failure
  int program = 0, first = 0;
  long long cpuNanoseconds = 0;
};

// Sends the message through the pipe: only calls that are safe between
// fork and exec.
void Tell(int pipe, const StartMessage& message);

// What the first process of a confined program's namespace reaped of
// the program's processes, added up as each ends: their processor time
// and the most memory any held. It lies in memory the runner shares with
// the first process, so that the first process's own figures, and the
// namespace's end at its death, are no part of the program's.
struct Reaped {
  std::atomic<std::int64_t> cpuNanoseconds{0};
  std::atomic<std::int64_t> peakKibibytes{0};
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// A confined program's world, made ahead of its run (batchrun/sandbox/world_linux.cpp):
// the shared page its first process adds up what it reaps in, and the two
// pipes between the runner and the world's processes, each end closed
// where it is not used: the start messages, and the name of the program,
// which the world's process waits for, confined, and then runs.
struct World {
  pid_t starter = -1;        // the runner's child that makes it, and ends once it has
  int report[2] = {-1, -1};  // the start messages: the runner's end to read, the world's to write
  int order[2] = {-1, -1};   // the name: the world's end to read, the runner's to write
  Reaped* reaped = nullptr;
};

// The page and the pipes of a new world, before its starter is forked;
// false, with errno set and nothing left open, when they could not be made.
bool OpenWorld(World& world);

// Sends the program's name (of a file in the current folder) to the
// world, whose process then runs it: the runner's end of that pipe is
// closed, so that what is read is the whole name.
void Order(World& world, std::string_view name);

// The mount namespace of the world of the program of that number, held
// open (a descriptor), or -1 when it cannot be: its end, which costs more
// than the rest of the world's, then comes once the descriptor is closed,
// by whichever process holds it last, not with the world's first process.
int HoldMounts(pid_t program);

// Ends a world that no program came for: its process is told no name,
// its first process, and with it all of its namespace, is killed, every
// process of it reaped, and the runner's ends and the page let go.
void EndWorld(World& world);

// Runs in the process that the runner forked for a confined program's
// world, as the last step there, and so does not return: makes the
// namespaces, in them the first process and the program's process, with
// no capability and confined so, both as children of this process's
// parent (the runner), tells the runner their numbers and ends. The
// program's process has this process's standard output and error and
// limits; it waits for the name of the program through "order", and runs
// it; the runner waits for it and passes it signals as it does for any
// program. Why it could not be confined, or started, goes through the
// report pipe; the first process adds what it reaps to "reaped", and ends
// once the program has ended and left nothing running, or when the runner
// does, and every process of the namespace with it. The
// mount namespace of the world before, when one is given held, is let go
// by the first process once it has mounted the world's /proc, off the
// way of the program's start.
[[noreturn]] void StartConfined(const Confinement& confinement, int order, int report, Reaped* reaped,
                                int previousMounts);

}  // namespace sandbox
