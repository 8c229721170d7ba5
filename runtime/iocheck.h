// The I/O-checked run of zemba and dorvak: the check of the pending result
// after each step, the "Runtime error" report, the error numbers, Ctrl-Break
// and the end of the program.
#pragma once

#include <cstdint>

#include "runtime/textfile.h"

namespace iocheck {

// A place in the program, written in the report as segment:offset.
struct Place {
  std::uint16_t segment;
  std::uint16_t offset;
};

// The program's standard streams, bound to its fixed-name files.
struct Streams {
  runtime::ChunkedInput Input;
  runtime::OutputFile Output;
};

inline constexpr int kBreakExitCode = 255;

// The error number the report gives and the program exits with, for a
// system error code or the run-time's own 106.
int ErrorNumber(int code);

// "Runtime error NNN at SSSS:OOOO." and a line end.
using Report = runtime::FixedText<33>;
Report FormatReport(int number, Place place);

// Begins the run: from now on Ctrl-Break stops the program at its next step
// or, during the last steps, at its end.
void Start();

// The check after a step: a pending result ends the program. The files are
// closed as at a normal end; Ctrl-Break then exits with 255 and no report,
// a failure reports its error number and exits with it.
void Check(Streams& files, Place place);

// The normal end: the files are closed, the output written out, and a
// failure there is reported like any other; otherwise the exit code is 0.
// A Ctrl-Break that came at any point up to the end, also during the last
// closes, ends it with 255 and no report instead, as at any other step.
[[noreturn]] void End(Streams& files, Place place);

}  // namespace iocheck
