// A host held in memory, for the fuzz targets and for the unit tests that
// need a file to fail or arrive in pieces, a close to fail, or Ctrl-Break
// at a chosen call (the checked run's end and its break at each call,
// kestrin's journey): named files are strings, reads hand over no more than
// a set number of bytes at a time, and each call is logged.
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
// The close of the file of that name fails with the code; the file is
// closed all the same, as on the real systems.
void SetCloseFailure(std::string_view name, int code);
// Ctrl-Break comes just before the host call of that number, counted from
// 0 over every host call since the reset, or during it: then the call does
// its work and the break comes before the call returns. Each call sets one
// more break.
enum class BreakTime { kBefore, kDuring };
void SetBreakAt(std::size_t call, BreakTime time);
// The host calls made since the reset, one line each: "open zemba.in",
// "create zemba.out", "query", "read", "write 128" (the count of bytes
// given) or "close zemba.out".
const std::vector<std::string>& Calls();
// What was written to the standard output.
const std::string& StandardOutputText();

// host::Exit ends the run by throwing this, with the exit code.
struct Exited {
  int code;
};

}  // namespace memory_host
