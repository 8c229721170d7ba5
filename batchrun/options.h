// batchrun's command line: the limits the programs of the script are held
// to, whether each run is reported, whether each program is confined to the
// current folder (--confine), help or the version, and the script's name,
// or what is wrong with them. Pure functions only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batchrun {

struct Options {
  enum Action { kRun, kHelp, kVersion } action = kRun;
  double seconds = 0;                 // the wall-clock time each program may run; 0 for no limit
  std::string secondsText;            // the time limit as it was given, for the messages
  std::uint64_t mebibytes = 0;        // the address space each process of a program may take; 0 for no limit
  std::uint64_t outputMebibytes = 0;  // the size each file a program writes may reach; 0 for no limit
  bool report = false;                // a line on standard error for each program run
  bool confine = false;               // each program confined to the current folder
  std::string script;
};

inline constexpr std::string_view kUsage =
    "usage: batchrun [--time-limit SECONDS] [--memory-limit MIB] [--output-limit MIB] [--report] [--confine] SCRIPT";

// The options the arguments give (the program's own name not among them),
// or why they are wrong. Options come before the script, each value as the
// next argument or after "="; "--" ends them, and so does the script:
// nothing may follow it. A later option overrides an earlier one of the
// same name.
std::optional<Options> ParseOptions(const std::vector<std::string_view>& arguments, std::string& reason);

}  // namespace batchrun
