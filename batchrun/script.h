// batchrun's script: its text as read, cut into lines, and the command each
// line holds or why it is refused. Pure functions only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batchrun {

// The script's text, in pieces that each end with a line end (the last one
// perhaps not), so that no line spans two pieces and no piece is copied
// into a bigger one as the text grows.
using Text = std::vector<std::string>;

inline constexpr std::size_t kPieceSize = 64 * 1024;

// Adds bytes read from the script to its text.
void Append(Text& text, std::string_view bytes);

// Calls carry with the number and the text of each line, without its line
// end (a line feed, with the carriage return before it), in order, until
// it returns false; whether every line was carried.
template <typename Carry>
bool ForEachLine(const Text& text, Carry&& carry) {
  std::size_t number = 0;
  for (const std::string& piece : text) {
    for (std::string_view rest = piece; !rest.empty();) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      std::string_view line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!carry(++number, line)) return false;
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  return true;
}

struct Command {
  enum Kind { kNothing, kCopy, kRun } kind = kNothing;
  std::vector<std::string> words;
};

// The command a line holds, or why it is refused.
std::optional<Command> Parse(std::string_view line, std::string& reason);

// The line as a refusal shows it: control characters in caret notation.
std::string Shown(std::string_view line);

// The one of the names that DOS takes for the wanted one: the name itself,
// else the one that differs from it only in the case of its letters. Empty
// when none does; when several do, each of them.
std::vector<std::string> CaseMatches(std::string_view wanted, const std::vector<std::string>& names);

}  // namespace batchrun
