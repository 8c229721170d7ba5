// Confining the programs that RunProgram (host/run.h) starts: what this
// system can keep them from, prepared once in this process, and set in
// each program's own process just before it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A confinement to the current directory: the program may read, write,
// create and remove files in it and below it, may read and run the
// system's own files that a program needs to start and run, and nothing
// else; it may neither connect nor bind a TCP socket, and no signal or
// abstract socket of its reaches a process outside it.
struct Confinement {
  std::string whyNone;              // set when this system can confine nothing
  std::vector<std::string> notSet;  // what this system cannot keep a program from; the rest holds
  int version = 0;                  // the version of the kernel's interface for it
  // The kinds of access held back unless a rule grants them.
  std::uint64_t files = 0;
  std::uint64_t network = 0;
  std::uint64_t scopes = 0;
};

// What this system can confine a program to, asked of it once.
Confinement PrepareConfinement();

// Confines this process, and whatever it starts, as prepared: only calls
// that are safe between fork and exec. False, with errno set, when it
// could not; the process must then not go on to run the program.
bool Confine(const Confinement& confinement);

}  // namespace host
