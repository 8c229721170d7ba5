// What the two halves of a confinement on Linux share: the places of the
// system a confined program may use, which its root of its own holds
// (batchrun/sandbox/namespaces_linux.cpp) and Landlock's rules grant
// (batchrun/sandbox/landlock_linux.cpp), and why this system cannot give it namespaces.
#pragma once

#include <string>
#include <vector>

#include "batchrun/sandbox/sandbox.h"

namespace sandbox {

// The system's program and library folders, read and run; those this
// system lacks are left out, and one that is a symbolic link (to /usr, as
// on most systems now) stays one.
inline constexpr const char* kSystemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// Of /etc, only what the dynamic loader and the C library read to start a
// program and to name its time zone and users, read only: not the whole of
// /etc, which holds keys.
inline constexpr const char* kEtcFiles[] = {"ld.so.cache", "ld.so.conf",    "ld.so.conf.d", "ld.so.preload",
                                            "localtime",   "nsswitch.conf", "passwd",       "group"};

// The devices, in /dev: the first three read and written, the random ones
// read.
inline constexpr const char* kDevices[] = {"null", "zero", "full", "random", "urandom"};
inline constexpr int kWrittenDevices = 3;

// Makes, once, in a child, the namespaces that every program's own are
// made within: one of users that stands for this process's user, and an
// empty network; why this system gives none, and how to allow them, or
// empty when it did.
std::string MakeSharedNamespaces(Confinement& confinement);

// Makes the /proc in the root (a descriptor of its folder) as containers
// leave it (batchrun/sandbox/proc_linux.cpp): false, with errno set, when
// it could not.
bool MaskProc(int root);

// Makes this process's command line, as /proc shows it, empty: for the
// first process of a program's world, a copy of batchrun.
void HideCommandLine();

// Landlock's rules for a confined program (batchrun/sandbox/landlock_linux.cpp),
// each step in the process of the program's world that takes it: a new
// ruleset, held back what the confinement holds, for the program and the
// first process both to hold; the rules of the places the program may
// use added to it, from inside the world, with its own /proc mounted; and
// the ruleset laid on the program's process, and closed, once the
// filters are (LayFilters). Each makes only calls that are safe between
// fork and exec and that the filters let through; -1 or false, with
// errno set, when it could not, and the process must then not go on to
// run the program.
int NewRuleset(const Confinement& confinement);
bool AddRules(const Confinement& confinement, int ruleset);
bool Confine(int ruleset);

// Gives this process, and whatever it starts, no new privileges, and lays
// the system-call filters on it, as prepared.
bool LayFilters(const Confinement& confinement);

// Builds the system-call filters that are laid on each program last; why
// they could not be built is set, and none returned, when they could not.
std::vector<std::string> MakeCallFilters(std::string& why);

// Lays the filters prepared on this process and what it starts: a call
// that is safe between fork and exec. False, with errno set, when it could
// not.
bool LayCallFilters(const Confinement& confinement);

}  // namespace sandbox
