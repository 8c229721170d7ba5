// The host layer held in memory: what the fuzz targets and the unit tests
// that make files and calls fail or break at will run the programs on,
// beside the hosts of the real systems.
#include "host/memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "host/host.h"

namespace memory_host {
namespace {

// Simulates files, handles and Ctrl-Break over one set of namespace-wide variables, which the
// caller prepares before a run and inspects after it. An open, create, read, write, close or
// device query logs itself through Begin, does its work, then asks Done whether a break overrides
// its result. A call's position in that log is also its number for scheduled breaks. Handles index
// a vector and refer to files by name, so handles on the same name share one content string. Reset
// belongs between runs, as nothing else clears the log or the handles.
struct OpenFile {
  std::string name;
  std::size_t position = 0;
  bool open = false;
};

std::map<std::string, std::string, std::less<>> files;
std::vector<OpenFile> handles;
std::size_t readLimit = static_cast<std::size_t>(-1);
std::vector<std::size_t> readPieces;  // the limits of the reads in turn, over and over, when any
std::size_t nextPiece = 0;
std::size_t failureOffset = static_cast<std::size_t>(-1);
std::vector<std::pair<std::size_t, BreakTime>> breaks;  // the calls Ctrl-Break comes before or during
std::vector<std::string> calls;
std::map<std::string, int, std::less<>> closeFailures;  // the code each file's close fails with
bool watching = false;
bool breakSeen = false;
std::string standardOutput;
// Negative, so Find can never match it, and distinct from the -1 that a failed open and
// StandardError give.
constexpr host::Handle kStandardOutput = -2;

// True once for each Ctrl-Break that came while interrupts are watched.
bool Interrupted() {
  // A break that comes before watching starts stays noted, so the first call after WatchInterrupt
  // reports it.
  if (!watching || !breakSeen) return false;
  breakSeen = false;
  return true;
}

// Starts a host call: it is logged, and a break set to come before it comes.
void Begin(std::string what) {
  calls.push_back(std::move(what));
  // The call is already in the log here, so the first one after Reset has number 0.
  if (std::ranges::count(breaks, std::pair(calls.size() - 1, BreakTime::kBefore)) > 0) breakSeen = true;
}

// The call begun last has done its work: a break set to come during it
// comes, and the call reports a break that came before or during it.
bool Done() {
  // A break that OpenAs, ReadFrom or WriteTo took is gone by now and their error stands; one still
  // pending, as when OpenRead finds no file, is reported here.
  if (std::ranges::count(breaks, std::pair(calls.size() - 1, BreakTime::kDuring)) > 0) breakSeen = true;
  return Interrupted();
}

OpenFile* Find(host::Handle handle) {
  const auto at = static_cast<std::size_t>(handle);
  // The sign is tested on the handle itself, as the cast turns -1 into a huge index. The pointer
  // holds only until OpenAs next grows the vector.
  return handle >= 0 && at < handles.size() && handles[at].open ? &handles[at] : nullptr;
}

host::Opened OpenAs(std::string_view name) {
  if (Interrupted()) return {-1, host::kInterrupted};
  // Closed entries are not reused, so until Reset an old handle cannot reach a file opened later.
  handles.push_back({std::string(name), 0, true});
  return {static_cast<host::Handle>(handles.size() - 1), host::kOk};
}

host::Transfer ReadFrom(host::Handle handle, std::span<char> into) {
  if (Interrupted()) return {0, host::kInterrupted};
  OpenFile* file = Find(handle);
  if (!file) return {0, host::kAccessDenied};
  const std::string& bytes = files[file->name];
  // Create or SetFile may have shortened the file since the last read: at position 10 with 4 bytes
  // now, left is 0 instead of wrapping.
  const std::size_t left = bytes.size() - std::min(file->position, bytes.size());
  if (file->position >= failureOffset && left > 0) return {0, host::kGeneralFailure};
  const std::size_t limit = readPieces.empty() ? readLimit : readPieces[nextPiece++ % readPieces.size()];
  // With 10 bytes, a limit of 4 and a failure offset of 6, large reads give 4, then 2, then the
  // failure. At the end of a file the last subtraction may wrap, but left is 0 and so is the
  // count.
  const std::size_t count = std::min({into.size(), limit, left, failureOffset - file->position});
  if (count > 0) std::memcpy(into.data(), bytes.data() + file->position, count);
  file->position += count;
  return {count, host::kOk};
}

host::Transfer WriteTo(host::Handle handle, std::span<const char> block) {
  if (Interrupted()) return {0, host::kInterrupted};
  if (handle == kStandardOutput) {
    standardOutput.append(block.data(), block.size());
    return {block.size(), host::kOk};
  }
  OpenFile* file = Find(handle);
  if (!file) return {0, host::kAccessDenied};
  // Writes always append; position serves reads alone.
  files[file->name].append(block.data(), block.size());
  return {block.size(), host::kOk};
}

}  // namespace

void Reset() {
  files.clear();
  handles.clear();
  readLimit = static_cast<std::size_t>(-1);
  readPieces.clear();
  nextPiece = 0;
  failureOffset = static_cast<std::size_t>(-1);
  breaks.clear();
  calls.clear();
  closeFailures.clear();
  watching = breakSeen = false;
  standardOutput.clear();
}

void SetFile(std::string_view name, std::string_view bytes) { files[std::string(name)] = std::string(bytes); }

std::optional<std::string> File(std::string_view name) {
  const auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// A limit of 0 becomes 1, because a read of 0 bytes without error means the end of the file.
void SetReadLimit(std::size_t bytes) { readLimit = std::max<std::size_t>(bytes, 1); }

void SetReadPieces(std::vector<std::size_t> pieces) {
  for (std::size_t& piece : pieces) piece = std::max<std::size_t>(piece, 1);
  readPieces = std::move(pieces);
  nextPiece = 0;
}

void SetReadFailure(std::size_t offset) { failureOffset = offset; }

void SetBreakAt(std::size_t call, BreakTime time) { breaks.emplace_back(call, time); }

const std::vector<std::string>& Calls() { return calls; }

void SetCloseFailure(std::string_view name, int code) { closeFailures[std::string(name)] = code; }

const std::string& StandardOutputText() { return standardOutput; }

}  // namespace memory_host

namespace host {

using memory_host::files;

Opened OpenRead(std::string_view name) {
  memory_host::Begin("open " + std::string(name));
  Opened file = files.find(name) == files.end() ? Opened{-1, kFileNotFound} : memory_host::OpenAs(name);
  if (memory_host::Done()) file.error = kInterrupted;
  return file;
}

Opened Create(std::string_view name) {
  memory_host::Begin("create " + std::string(name));
  Opened file = memory_host::OpenAs(name);
  // A break that came before the call has set the error, so the old contents survive.
  if (file.error == kOk) files[std::string(name)].clear();
  if (memory_host::Done()) file.error = kInterrupted;
  return file;
}

Transfer Read(Handle handle, std::span<char> into) {
  memory_host::Begin("read");
  Transfer got = memory_host::ReadFrom(handle, into);
  if (memory_host::Done()) got.error = kInterrupted;
  return got;
}

Transfer Write(Handle handle, std::span<const char> block) {
  memory_host::Begin("write " + std::to_string(block.size()));
  Transfer put = memory_host::WriteTo(handle, block);
  if (memory_host::Done()) put.error = kInterrupted;
  return put;
}

int Close(Handle handle) {
  // Looked up before Begin, whose log line needs the name.
  memory_host::OpenFile* file = memory_host::Find(handle);
  memory_host::Begin("close " + (file ? file->name : std::string("?")));
  int error = kAccessDenied;
  if (file) {
    // No look for a break comes first, so the file closes regardless; a break reported below
    // replaces a set close failure.
    file->open = false;
    const auto failure = memory_host::closeFailures.find(file->name);
    error = failure == memory_host::closeFailures.end() ? kOk : failure->second;
  }
  return memory_host::Done() ? kInterrupted : error;
}

Device QueryDevice(Handle) {
  memory_host::Begin("query");
  return {false, memory_host::Done() ? kInterrupted : kOk};
}

Handle StandardOutput() { return memory_host::kStandardOutput; }
Handle StandardError() { return -1; }
std::string ProgramFileName() { return "kestrin"; }
std::string ConsoleText(std::string_view text) { return std::string(text); }
void WatchInterrupt() { memory_host::watching = true; }

bool StopWatchingInterrupt() {
  // Asked while still watching, since Interrupted returns false afterwards.
  const bool seen = memory_host::Interrupted();
  memory_host::watching = false;
  return seen;
}

void Exit(int code) { throw memory_host::Exited{code}; }

}  // namespace host
