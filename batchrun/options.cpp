// batchrun's command line: its options, their values, and the script.
#include "batchrun/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "batchrun/runner/runner.h"

namespace batchrun {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number as the options take it: decimal digits, perhaps a minus sign
// before them, and for seconds perhaps a point and more digits.
bool IsNumber(std::string_view text, bool fraction) {
  // One minus sign is let through so that "-5" counts as a number and gets the callers' "above 0"
  // message; "--5" and "-" alone still fail.
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t point = fraction ? text.find('.') : std::string_view::npos;
  const std::string_view whole = text.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not. In "1.2.3"
  // the second point lands in the part after the first and fails the digit test.
  return whole.size() + part.size() > 0 && std::ranges::all_of(whole, IsDigit) && std::ranges::all_of(part, IsDigit);
}

// Expects text that IsNumber has passed, or the piece of it before the point; an empty piece, as
// in ".5", counts as zero.
bool AllZero(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == '0' || c == '.' || c == '-'; });
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Why the value is not one the option takes, after the option's name, or
// nothing when it is; the value itself is then in "into".
std::optional<std::string> Seconds(std::string_view text, double& into) {
  if (!IsNumber(text, true)) return "wants a number of seconds, not " + Quoted(text);
  // Zero has to be refused here, since 0 in Options means no limit.
  if (text.starts_with('-') || AllZero(text)) return "wants a number above 0, not " + Quoted(text);
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), into, std::chars_format::fixed);
  // from_chars gives the same error for a value too large and one too close to zero; a whole part
  // of nothing but zeros tells that it is the latter.
  if (error == std::errc::result_out_of_range && AllZero(text.substr(0, text.find('.')))) {
    return Quoted(text) + " is too small to count";
  }
  if (error != std::errc() || into > runner::kLongestSeconds)
    return Quoted(text) + " is too large: at most 1000000000 s";
  return std::nullopt;
}

// The bytes of a whole number of MiB must fit in 64 bits.
std::optional<std::string> Mebibytes(std::string_view text, std::uint64_t& into) {
  if (!IsNumber(text, false)) return "wants a whole number of MiB, not " + Quoted(text);
  if (text.starts_with('-') || AllZero(text)) return "wants a number above 0, not " + Quoted(text);
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), into);
  // The most is 17592186044415, which is 2^44 - 1. One more, shifted left by 20 bits to make
  // bytes, would wrap to 0 and so mean no limit.
  if (error != std::errc() || into > UINT64_MAX >> 20) {
    return Quoted(text) + " is too large: at most " + std::to_string(UINT64_MAX >> 20) + " MiB";
  }
  return std::nullopt;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string_view>& arguments, std::string& reason) {
  Options options;
  std::vector<std::string_view> scripts;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    // Once a script is there, whatever follows joins the list, even "--report", so that the count
    // after the loop refuses it. A lone "-" is taken as a script's name.
    if (!scripts.empty() || !argument.starts_with('-') || argument == "-") {
      scripts.push_back(argument);
      continue;
    }
    if (argument == "--") {
      // Only the next argument needs taking here: with a script in the list, the test above
      // catches the rest.
      if (at + 1 < arguments.size()) scripts.push_back(arguments[++at]);
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> value;
    // "--time-limit=" gives an empty value, not a missing one, so the next argument is left alone
    // and the number check refuses it.
    if (equals != std::string_view::npos) value = argument.substr(equals + 1);
    const bool bare = name == "--help" || name == "--version" || name == "--report" || name == "--confine";
    if (bare && value) {
      reason = std::string(name) + " takes no value";
      return std::nullopt;
    }
    // Returns at once, so no script is needed and later arguments go unchecked; a mistake before
    // it is still reported.
    if (name == "--help" || name == "--version") {
      options.action = name == "--help" ? Options::kHelp : Options::kVersion;
      return options;
    }
    if (name == "--report" || name == "--confine") {
      (name == "--report" ? options.report : options.confine) = true;
      continue;
    }
    if (name != "--time-limit" && name != "--memory-limit" && name != "--output-limit") {
      reason = "unknown option " + std::string(name);
      return std::nullopt;
    }
    // The next argument is the value whatever it looks like: "--time-limit --report" fails as a
    // bad number.
    if (!value && at + 1 < arguments.size()) value = arguments[++at];
    if (!value) {
      reason = std::string(name) + " wants a value";
      return std::nullopt;
    }
    std::optional<std::string> wrong;
    if (name == "--time-limit") {
      wrong = Seconds(*value, options.seconds);
      options.secondsText = *value;
    } else {
      wrong = Mebibytes(*value, name == "--memory-limit" ? options.mebibytes : options.outputMebibytes);
    }
    if (wrong) {
      reason = std::string(name) + " " + *wrong;
      return std::nullopt;
    }
  }
  if (scripts.size() != 1) {
    reason = scripts.empty()
                 ? "no script given"
                 : "nothing may follow the script " + std::string(scripts[0]) + ", not " + Quoted(scripts[1]);
    return std::nullopt;
  }
  options.script = scripts[0];
  return options;
}

}  // namespace batchrun
