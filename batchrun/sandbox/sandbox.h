// Confining the programs that RunProgram (batchrun/runner/runner.h) starts: what this
// system can hold them to, prepared once in this process; the start of
// each in a world of its own, its Landlock rules laid on it last.
#pragma once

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

// Lays Landlock's rules on this process, and whatever it starts, as
// prepared, with no new privileges, and then the system-call filters:
// only calls that are safe between fork and exec. False, with errno set, when it could not; the process must
// then not go on to run the program.
bool Confine(const Confinement& confinement);

// Runs in the process that RunProgram started for a confined program, as
// the last step there, and so does not return: makes the program, in a
// world of its own that this system's namespaces keep, with no capability
// and confined so, as this process's child; passes it the signals this
// process gets and passes its output and errors on; and ends as it ended.
// Why it could not be confined goes through the pipe, negated, and why it
// could not start, as for any program; ending this process ends all that
// the program started.
[[noreturn]] void KeepConfined(const Confinement& confinement, const char* path, char* const* arguments, int report);

}  // namespace sandbox
