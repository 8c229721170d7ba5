// Confining the programs that RunProgram (host/run.h) starts: what this
// system can keep them from, prepared once in this process, and set in
// each program's own process just before it starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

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
  // The namespaces made once for all the programs, held open: one of users
  // within which each program's own are made, and a network with nothing
  // in it, which each program shares and none can change.
  int users = -1;
  int emptyNetwork = -1;
};

// What this system can confine a program to, asked of it once.
Confinement PrepareConfinement();

// Confines this process, and whatever it starts, as prepared: only calls
// that are safe between fork and exec. False, with errno set, when it
// could not; the process must then not go on to run the program.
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

// A file that one of batchrun's own copies reads or writes, found before
// it is opened: the name by which the host's OpenRead or Create reaches
// exactly that file, or why the copy may not use it. Only a regular file
// (or a folder, which the host refuses as it always does) is found, never
// a pipe, and never after waiting; a target may also be a character
// device, but not in a confined script, whose files are found beneath the
// current folder only, so that no link there leads it out.
struct CopyFile {
  enum Refusal { kNone, kOutside, kNotAFile } refused = kNone;
  int error = kOk;  // the host's error code when the name leads nowhere
  std::string name;
  int held = -1;  // what holds the file found, until it is released
};

CopyFile FindCopySource(std::string_view name, bool beneath);
// A target that is not there is made where its name leads, when beneath
// the folder; otherwise the host's Create makes it.
CopyFile FindCopyTarget(std::string_view name, bool beneath);
void Release(const CopyFile& file);

}  // namespace host
