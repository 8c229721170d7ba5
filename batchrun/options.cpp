// batchrun's command line: its options, their values, and the script.
#include "batchrun/options.h"

#include <charconv>
#include <cmath>

namespace batchrun {
namespace {

// Seconds written as a decimal number, a fraction allowed, above 0.
std::optional<double> Seconds(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(seconds) || !(seconds > 0)) {
    return std::nullopt;
  }
  return seconds;
}

// A whole number of MiB above 0 whose bytes can be counted.
std::optional<std::uint64_t> Mebibytes(std::string_view text) {
  std::uint64_t mebibytes = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, mebibytes);
  if (text.empty() || error != std::errc() || stop != end || mebibytes == 0 || mebibytes > UINT64_MAX >> 20) {
    return std::nullopt;
  }
  return mebibytes;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string_view>& arguments, std::string& reason) {
  Options options;
  std::vector<std::string_view> scripts;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (optionsEnded || !argument.starts_with('-') || argument == "-") {
      scripts.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = argument.substr(equals + 1);
    if (name == "--help" || name == "--version") {
      if (value) {
        reason = std::string(name) + " takes no value";
        return std::nullopt;
      }
      options.action = name == "--help" ? Options::kHelp : Options::kVersion;
      return options;
    }
    if (name == "--confine") {
      if (value) {
        reason = "--confine takes no value";
        return std::nullopt;
      }
      options.confine = true;
      continue;
    }
    if (name != "--time-limit" && name != "--memory-limit") {
      reason = "unknown option " + std::string(name);
      return std::nullopt;
    }
    if (!value && at + 1 < arguments.size()) value = arguments[++at];
    if (!value) {
      reason = std::string(name) + " wants a value";
      return std::nullopt;
    }
    if (name == "--time-limit") {
      const std::optional<double> seconds = Seconds(*value);
      if (!seconds) {
        reason = "--time-limit wants a number of seconds above 0, not \"" + std::string(*value) + "\"";
        return std::nullopt;
      }
      options.seconds = *seconds;
    } else {
      const std::optional<std::uint64_t> mebibytes = Mebibytes(*value);
      if (!mebibytes) {
        reason = "--memory-limit wants a whole number of MiB above 0, not \"" + std::string(*value) + "\"";
        return std::nullopt;
      }
      options.mebibytes = *mebibytes;
    }
  }
  if (scripts.size() != 1) {
    reason = scripts.empty() ? "no script given" : "one script only, not " + std::to_string(scripts.size());
    return std::nullopt;
  }
  options.script = scripts[0];
  return options;
}

std::string ShownSeconds(double seconds) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, seconds);
  return error == std::errc() ? std::string(text, end) : std::to_string(seconds);
}

}  // namespace batchrun
