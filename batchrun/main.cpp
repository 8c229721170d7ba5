// batchrun: carries out a command script of the kind dorvak writes, on a
// host that has no DOS command interpreter. It knows three kinds of line:
// "copy /y SOURCE TARGET", a bare program name, and an empty line. Every
// line is understood before any is carried out; no line goes to a shell.
// Byte 26 (Ctrl-Z) ends the script, as it ends a DOS text file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batchrun/script.h"
#include "host/host.h"

namespace {

using batchrun::Command;

constexpr char kEndOfText = 26;

void Say(std::string_view text) { host::Write(host::StandardOutput(), std::string(text) + "\r\n"); }

void Complain(std::string_view text) { host::Write(host::StandardError(), std::string(text) + "\n"); }

// The file a name means, as DOS finds it: the file of that name, else the
// one whose name differs only in case, else the name as it is. Nothing,
// after saying so, when several files differ from it only in case.
std::optional<std::string> DosName(const std::string& name) {
  const std::size_t slash = name.rfind('/') + 1;  // 0 when there is none
  const std::string folder = name.substr(0, slash);
  const std::vector<std::string> matches = batchrun::CaseMatches(name.substr(slash), host::FolderNames(folder));
  if (matches.size() == 1) return folder + matches[0];
  if (matches.empty()) return name;
  std::string names;
  for (const std::string& match : matches) names += (names.empty() ? "" : ", ") + folder + match;
  Say("Ambiguous file name - " + name + " could be " + names);
  return std::nullopt;
}

bool Copy(const std::string& sourceName, const std::string& targetName) {
  const std::optional<std::string> source = DosName(sourceName);
  if (!source) return false;
  const host::Opened from = host::OpenRead(*source);
  if (from.error != host::kOk) {
    Say((from.error == host::kFileNotFound ? "File not found - " : "Cannot read - ") + sourceName);
    return false;
  }
  const std::optional<std::string> target = DosName(targetName);
  if (!target) {
    host::Close(from.handle);
    return false;
  }
  // The host refuses to create the file that is open for reading.
  const host::Opened to = host::Create(*target);
  bool copied = to.error == host::kOk;
  if (!copied)
    Say(to.error == host::kSharingViolation ? "File cannot be copied onto itself" : "Cannot write - " + targetName);
  std::vector<char> chunk(batchrun::kPieceSize);
  while (copied) {
    const host::Transfer got = host::Read(from.handle, chunk);
    if (got.error == host::kOk && got.count == 0) break;
    copied = got.error == host::kOk && host::Write(to.handle, {chunk.data(), got.count}).error == host::kOk;
    if (!copied) Say("Copy failed - " + targetName);
  }
  host::Close(from.handle);
  if (to.error == host::kOk && host::Close(to.handle) != host::kOk && copied) {
    Say("Copy failed - " + targetName);
    copied = false;
  }
  return copied;
}

void Run(const std::string& name) {
  const std::optional<std::string> program = DosName(name);
  if (!program) return;
  switch (host::RunProgram(*program)) {
    case host::kOk:
      return;
    case host::kAccessDenied:
      return Say("Access denied - " + name);
    default:
      return Say("Bad command or file name");
  }
}

// The script's text, up to byte 26 or its end.
std::optional<batchrun::Text> ReadScript(std::string_view name) {
  const host::Opened file = host::OpenRead(name);
  if (file.error != host::kOk) return std::nullopt;
  batchrun::Text text;
  std::vector<char> chunk(batchrun::kPieceSize);
  for (;;) {
    const host::Transfer got = host::Read(file.handle, chunk);
    if (got.error != host::kOk) {
      host::Close(file.handle);
      return std::nullopt;
    }
    const std::string_view bytes(chunk.data(), got.count);
    const std::size_t end = std::min(bytes.find(kEndOfText), bytes.size());
    batchrun::Append(text, bytes.substr(0, end));
    if (got.count == 0 || end < bytes.size()) break;
  }
  host::Close(file.handle);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    Complain("usage: batchrun SCRIPT");
    return 2;
  }
  const std::optional<batchrun::Text> script = ReadScript(argv[1]);
  if (!script) {
    Complain(std::string("batchrun: cannot read ") + argv[1]);
    return 1;
  }

  // Every line is understood first; each is understood again as it is
  // carried out, so that no line is kept but in the script's own text.
  const bool understood = batchrun::ForEachLine(*script, [](std::size_t number, std::string_view line) {
    std::string reason;
    if (batchrun::Parse(line, reason)) return true;
    Complain("batchrun: line " + std::to_string(number) + ": " + batchrun::Shown(line) + ": " + reason);
    return false;
  });
  if (!understood) return 1;

  batchrun::ForEachLine(*script, [](std::size_t, std::string_view line) {
    std::string reason;
    const Command command = batchrun::Parse(line, reason).value();
    if (command.kind == Command::kCopy) {
      Say(Copy(command.words[2], command.words[3]) ? "        1 file(s) copied" : "        0 file(s) copied");
    } else if (command.kind == Command::kRun) {
      Run(command.words[0]);
    }
    return true;
  });
  return 0;
}
