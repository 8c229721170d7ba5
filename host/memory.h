// A host held in memory, for the fuzz targets and the unit tests of the
// run's end: named files are strings, reads hand over no more than a set
// number of bytes at a time, and Ctrl-Break can come at a chosen close.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memory_host {

// Forgets every file and handle; reads are again unlimited and never fail.
void Reset();
void SetFile(std::string_view name, std::string_view bytes);
std::optional<std::string> File(std::string_view name);
// The most bytes that one read hands over, however many were asked for.
void SetReadLimit(std::size_t bytes);
// The most bytes of each read in turn, starting again after the last, as a
// pipe hands over what its writer wrote; in place of the read limit.
void SetReadPieces(std::vector<std::size_t> pieces);
// The bytes of a file from this offset on cannot be read: a read that
// would hand one of them over fails with the general failure code.
void SetReadFailure(std::size_t offset);
// Ctrl-Break comes while the file of that name is being closed. As on the
// real hosts, the close goes on, and a host call that looks for a break
// once interrupts are watched reports it.
void SetBreakAtClose(std::string_view name);
// What was written to the standard output.
const std::string& StandardOutputText();

// host::Exit ends the run by throwing this, with the exit code.
struct Exited {
  int code;
};

}  // namespace memory_host
