// batchrun's script: its lines, their commands, and DOS's matching of names.
#include "batchrun/script.h"

#include <algorithm>

namespace batchrun {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// DOS compares names and command words without regard to the case of
// their letters.
bool SameInAnyCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsControl(char c) { return (static_cast<unsigned char>(c) < ' ' && c != '\t') || c == '\x7f'; }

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

}  // namespace

void Append(Text& text, std::string_view bytes) {
  if (text.empty()) text.emplace_back();
  std::string& last = text.back();
  const std::size_t before = last.size();
  last += bytes;
  if (last.size() < kPieceSize) return;
  // A full piece ends at its last line end; the line it cut goes on in a
  // new one. A piece that was full already holds no line end, so that only
  // the bytes added are searched, and a long line is read in linear time.
  const std::size_t from = before >= kPieceSize ? before : 0;
  const std::size_t found = std::string_view(last).substr(from).rfind('\n');
  if (found == std::string_view::npos) return;
  const std::size_t end = from + found;
  std::string rest = last.substr(end + 1);
  last.resize(end + 1);
  text.push_back(std::move(rest));
}

std::optional<Command> Parse(std::string_view line, std::string& reason) {
  if (const auto control = std::ranges::find_if(line, IsControl); control != line.end()) {
    reason = "a control character (byte " + std::to_string(static_cast<unsigned char>(*control)) + ") in the line";
    return std::nullopt;
  }
  Command command{Command::kNothing, Words(line)};
  const auto& words = command.words;
  if (words.empty()) return command;
  if (SameInAnyCase(words[0], "copy")) {
    if (words.size() != 4 || !SameInAnyCase(words[1], "/y")) {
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
    reason = "a program is run only by its bare name, from the current folder";
    return std::nullopt;
  }
  command.kind = Command::kRun;
  return command;
}

std::string Shown(std::string_view line) {
  std::string shown;
  for (const char c : line) {
    if (IsControl(c)) {
      shown += '^';
      shown += c == '\x7f' ? '?' : static_cast<char>(c + '@');
    } else {
      shown += c;
    }
  }
  return shown;
}

std::vector<std::string> CaseMatches(std::string_view wanted, const std::vector<std::string>& names) {
  if (std::ranges::find(names, wanted) != names.end()) return {std::string(wanted)};
  std::vector<std::string> matches;
  std::ranges::copy_if(names, std::back_inserter(matches),
                       [&](const std::string& name) { return SameInAnyCase(name, wanted); });
  std::ranges::sort(matches);
  return matches;
}

}  // namespace batchrun
