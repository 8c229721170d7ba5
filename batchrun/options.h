// batchrun's command line: the limits the programs of the script are held
// to, and the script's name, or what is wrong with them. Pure functions only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batchrun {

struct Options {
  enum Action { kRun, kHelp, kVersion } action = kRun;
  double seconds = 0;           // the wall-clock time each program may run; 0 for no limit
  std::uint64_t mebibytes = 0;  // the address space each program may take; 0 for no limit
  bool confine = false;         // each program confined to the current folder
  std::string script;
};

inline constexpr std::string_view kUsage =
    "usage: batchrun [--time-limit SECONDS] [--memory-limit MIB] [--confine] SCRIPT";

// The options the arguments give (the program's own name not among them),
// or why they are wrong. Options come before the script, each value as the
// next argument or after "=", and "--" ends them; a later option overrides
// an earlier one of the same name.
std::optional<Options> ParseOptions(const std::vector<std::string_view>& arguments, std::string& reason);

// A number of seconds as the messages show it: the shortest text that
// reads back as the same number.
std::string ShownSeconds(double seconds);

}  // namespace batchrun
