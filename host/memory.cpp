// The host layer held in memory: what the fuzz targets and the unit tests
// of the run's end run the programs on, beside the hosts of the real systems.
#include "host/memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "host/host.h"

namespace memory_host {
namespace {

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
std::string breakAtClose;  // the file whose close Ctrl-Break comes in, or none
bool watching = false;
bool breakSeen = false;
std::string standardOutput;
constexpr host::Handle kStandardOutput = -2;

// True once for each Ctrl-Break that came while interrupts are watched.
bool Interrupted() {
  if (!watching || !breakSeen) return false;
  breakSeen = false;
  return true;
}

OpenFile* Find(host::Handle handle) {
  const auto at = static_cast<std::size_t>(handle);
  return handle >= 0 && at < handles.size() && handles[at].open ? &handles[at] : nullptr;
}

host::Opened OpenAs(std::string_view name) {
  if (Interrupted()) return {-1, host::kInterrupted};
  handles.push_back({std::string(name), 0, true});
  return {static_cast<host::Handle>(handles.size() - 1), host::kOk};
}

}  // namespace

void Reset() {
  files.clear();
  handles.clear();
  readLimit = static_cast<std::size_t>(-1);
  readPieces.clear();
  nextPiece = 0;
  failureOffset = static_cast<std::size_t>(-1);
  breakAtClose.clear();
  watching = breakSeen = false;
  standardOutput.clear();
}

void SetFile(std::string_view name, std::string_view bytes) { files[std::string(name)] = std::string(bytes); }

std::optional<std::string> File(std::string_view name) {
  const auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

void SetReadLimit(std::size_t bytes) { readLimit = std::max<std::size_t>(bytes, 1); }

void SetReadPieces(std::vector<std::size_t> pieces) {
  for (std::size_t& piece : pieces) piece = std::max<std::size_t>(piece, 1);
  readPieces = std::move(pieces);
  nextPiece = 0;
}

void SetReadFailure(std::size_t offset) { failureOffset = offset; }

void SetBreakAtClose(std::string_view name) { breakAtClose = name; }

const std::string& StandardOutputText() { return standardOutput; }

}  // namespace memory_host

namespace host {

using memory_host::files;

Opened OpenRead(std::string_view name) {
  if (files.find(name) == files.end()) return {-1, kFileNotFound};
  return memory_host::OpenAs(name);
}

Opened Create(std::string_view name) {
  const Opened file = memory_host::OpenAs(name);
  if (file.error == kOk) files[std::string(name)].clear();
  return file;
}

Transfer Read(Handle handle, std::span<char> into) {
  if (memory_host::Interrupted()) return {0, kInterrupted};
  memory_host::OpenFile* file = memory_host::Find(handle);
  if (!file) return {0, kAccessDenied};
  const std::string& bytes = files[file->name];
  const std::size_t left = bytes.size() - std::min(file->position, bytes.size());
  if (file->position >= memory_host::failureOffset && left > 0) return {0, kGeneralFailure};
  using memory_host::readPieces, memory_host::nextPiece;
  const std::size_t limit = readPieces.empty() ? memory_host::readLimit : readPieces[nextPiece++ % readPieces.size()];
  const std::size_t count = std::min({into.size(), limit, left, memory_host::failureOffset - file->position});
  if (count > 0) std::memcpy(into.data(), bytes.data() + file->position, count);
  file->position += count;
  return {count, kOk};
}

Transfer Write(Handle handle, std::span<const char> block) {
  if (memory_host::Interrupted()) return {0, kInterrupted};
  if (handle == memory_host::kStandardOutput) {
    memory_host::standardOutput.append(block.data(), block.size());
    return {block.size(), kOk};
  }
  memory_host::OpenFile* file = memory_host::Find(handle);
  if (!file) return {0, kAccessDenied};
  files[file->name].append(block.data(), block.size());
  return {block.size(), kOk};
}

int Close(Handle handle) {
  memory_host::OpenFile* file = memory_host::Find(handle);
  if (!file) return kAccessDenied;
  file->open = false;
  if (file->name == memory_host::breakAtClose) memory_host::breakSeen = true;
  return kOk;
}

bool IsCharacterDevice(Handle) { return false; }
Handle StandardOutput() { return memory_host::kStandardOutput; }
Handle StandardError() { return -1; }
std::string ProgramFileName() { return "kestrin"; }
std::string ConsoleText(std::string_view text) { return std::string(text); }
void WatchInterrupt() { memory_host::watching = true; }

bool StopWatchingInterrupt() {
  const bool seen = memory_host::Interrupted();
  memory_host::watching = false;
  return seen;
}

void Exit(int code) { throw memory_host::Exited{code}; }

}  // namespace host
