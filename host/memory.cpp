// The host layer held in memory: what the fuzz targets run the programs on,
// beside the hosts of the real systems.
#include "host/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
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
std::size_t failureOffset = static_cast<std::size_t>(-1);

OpenFile* Find(host::Handle handle) {
  const auto at = static_cast<std::size_t>(handle);
  return handle >= 0 && at < handles.size() && handles[at].open ? &handles[at] : nullptr;
}

host::Opened OpenAs(std::string_view name) {
  handles.push_back({std::string(name), 0, true});
  return {static_cast<host::Handle>(handles.size() - 1), host::kOk};
}

}  // namespace

void Reset() {
  files.clear();
  handles.clear();
  readLimit = static_cast<std::size_t>(-1);
  failureOffset = static_cast<std::size_t>(-1);
}

void SetFile(std::string_view name, std::string_view bytes) { files[std::string(name)] = std::string(bytes); }

std::optional<std::string> File(std::string_view name) {
  const auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

void SetReadLimit(std::size_t bytes) { readLimit = std::max<std::size_t>(bytes, 1); }

void SetReadFailure(std::size_t offset) { failureOffset = offset; }

}  // namespace memory_host

namespace host {

using memory_host::files;

Opened OpenRead(std::string_view name) {
  if (files.find(name) == files.end()) return {-1, kFileNotFound};
  return memory_host::OpenAs(name);
}

Opened Create(std::string_view name) {
  files[std::string(name)].clear();
  return memory_host::OpenAs(name);
}

Transfer Read(Handle handle, std::span<char> into) {
  memory_host::OpenFile* file = memory_host::Find(handle);
  if (!file) return {0, kAccessDenied};
  const std::string& bytes = files[file->name];
  const std::size_t left = bytes.size() - std::min(file->position, bytes.size());
  if (file->position >= memory_host::failureOffset && left > 0) return {0, kGeneralFailure};
  const std::size_t count =
      std::min({into.size(), memory_host::readLimit, left, memory_host::failureOffset - file->position});
  if (count > 0) std::memcpy(into.data(), bytes.data() + file->position, count);
  file->position += count;
  return {count, kOk};
}

Transfer Write(Handle handle, std::span<const char> block) {
  memory_host::OpenFile* file = memory_host::Find(handle);
  if (!file) return {0, kAccessDenied};
  files[file->name].append(block.data(), block.size());
  return {block.size(), kOk};
}

int Close(Handle handle) {
  memory_host::OpenFile* file = memory_host::Find(handle);
  if (!file) return kAccessDenied;
  file->open = false;
  return kOk;
}

bool IsCharacterDevice(Handle) { return false; }
Handle StandardOutput() { return -1; }
Handle StandardError() { return -1; }
std::string ProgramFileName() { return "kestrin"; }
std::string ConsoleText(std::string_view text) { return std::string(text); }
void WatchInterrupt() {}
void Exit(int) { std::abort(); }

}  // namespace host
