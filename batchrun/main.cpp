// batchrun: carries out a command script of the kind dorvak writes, on a
// host that has no DOS command interpreter. It knows three kinds of line:
// "copy /y SOURCE TARGET", a bare program name, and an empty line. Every
// line is understood before any is carried out; no line goes to a shell.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;

struct Command {
  enum Kind { kNothing, kCopy, kRun } kind = kNothing;
  std::vector<std::string> words;
};

void Say(std::string_view text) { host::Write(host::StandardOutput(), std::string(text) + "\r\n"); }

void Complain(std::string_view text) { host::Write(host::StandardError(), std::string(text) + "\n"); }

bool SameWord(std::string_view word, std::string_view command) {
  if (word.size() != command.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
    if (c != command[i]) return false;
  }
  return true;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// The command a line holds, or why it is refused.
std::optional<Command> Parse(std::string_view line, std::string& reason) {
  Command command{Command::kNothing, Words(line)};
  const auto& words = command.words;
  if (words.empty()) return command;
  if (SameWord(words[0], "copy")) {
    if (words.size() != 4 || !SameWord(words[1], "/y")) {
      reason = "copy takes exactly /y, a source and a target";
      return std::nullopt;
    }
    command.kind = Command::kCopy;
    return command;
  }
  if (words.size() != 1) {
    reason = "not a command that batchrun carries out";
    return std::nullopt;
  }
  if (words[0].find_first_of("/\\:") != std::string::npos || words[0] == "." || words[0] == "..") {
    reason = "a program is run only by its bare name, from the current directory";
    return std::nullopt;
  }
  command.kind = Command::kRun;
  return command;
}

bool Copy(const std::string& source, const std::string& target) {
  const host::Opened from = host::OpenRead(source);
  if (from.error != host::kOk) {
    Say((from.error == host::kFileNotFound ? "File not found - " : "Cannot read - ") + source);
    return false;
  }
  const host::Opened to = host::Create(target);
  bool copied = to.error == host::kOk;
  if (!copied) Say("Cannot write - " + target);
  std::vector<char> chunk(kChunk);
  while (copied) {
    const host::Transfer got = host::Read(from.handle, chunk);
    if (got.error == host::kOk && got.count == 0) break;
    copied = got.error == host::kOk && host::Write(to.handle, {chunk.data(), got.count}).error == host::kOk;
    if (!copied) Say("Copy failed - " + target);
  }
  host::Close(from.handle);
  if (to.error == host::kOk && host::Close(to.handle) != host::kOk && copied) {
    Say("Copy failed - " + target);
    copied = false;
  }
  return copied;
}

void Run(const std::string& program) {
  switch (host::RunProgram(program)) {
    case host::kOk:
      return;
    case host::kAccessDenied:
      return Say("Access denied - " + program);
    default:
      return Say("Bad command or file name");
  }
}

std::optional<std::string> ReadScript(std::string_view name) {
  const host::Opened file = host::OpenRead(name);
  if (file.error != host::kOk) return std::nullopt;
  std::string text;
  std::vector<char> chunk(kChunk);
  for (;;) {
    const host::Transfer got = host::Read(file.handle, chunk);
    if (got.error != host::kOk) {
      host::Close(file.handle);
      return std::nullopt;
    }
    if (got.count == 0) break;
    text.append(chunk.data(), got.count);
  }
  host::Close(file.handle);
  return text;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    Complain("usage: batchrun SCRIPT");
    return 2;
  }
  const std::optional<std::string> script = ReadScript(argv[1]);
  if (!script) {
    Complain(std::string("batchrun: cannot read ") + argv[1]);
    return 1;
  }

  std::vector<Command> commands;
  const std::vector<std::string_view> lines = Lines(*script);
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    std::string reason;
    std::optional<Command> command = Parse(lines[number - 1], reason);
    if (!command) {
      Complain("batchrun: line " + std::to_string(number) + ": " + std::string(lines[number - 1]) + ": " + reason);
      return 1;
    }
    commands.push_back(std::move(*command));
  }

  for (const Command& command : commands) {
    if (command.kind == Command::kCopy) {
      Say(Copy(command.words[2], command.words[3]) ? "        1 file(s) copied" : "        0 file(s) copied");
    } else if (command.kind == Command::kRun) {
      Run(command.words[0]);
    }
  }
  return 0;
}
