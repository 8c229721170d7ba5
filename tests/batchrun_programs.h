// What batchrun's whole-program tests share: the program, the copy lines,
// the shell scripts that stand as the programs it runs, and the look at
// the processes they leave, whether a program can be confined here, and
// the modes of a test that runs it confined and not.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program.h"

namespace batchrun_test {

inline const std::string kBatchrun = kit_test::ProgramPath("batchrun");
inline const std::string kCopied = "        1 file(s) copied\r\n";
inline const std::string kNotCopied = "        0 file(s) copied\r\n";

// A shell script that batchrun runs by that name.
inline void WriteScript(const kit_test::Scratch& scratch, const std::string& name, const std::string& body) {
  scratch.Write(name, "#!/bin/sh\n" + body);
  std::filesystem::permissions(scratch.Path(name), std::filesystem::perms::owner_all);
}

// A program that says it ran and leaves a mark in the current directory.
inline void WriteProgram(const kit_test::Scratch& scratch, const std::string& name) {
  WriteScript(scratch, name, "echo ran\necho mark > ran.txt\nexit 3\n");
}

// Whether the process of that number is gone: not there, or only its exit
// status left for a parent that may never take it.
inline bool Gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t state = line.rfind(')') + 2;
  return state >= line.size() || line[state] == 'Z' || line[state] == 'X';
}

// The process number a program wrote to that file, once it has.
inline std::string PidIn(const kit_test::Scratch& scratch, const std::string& file = "child.pid") {
  std::string pid;
  kit_test::WaitFor([&] {
    pid = scratch.Read(file).value_or("");
    return pid.ends_with('\n');
  });
  return pid.empty() ? pid : pid.substr(0, pid.size() - 1);
}

// The parent of the process of that number, or "" once it is gone.
inline std::string ParentOf(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return "";
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state, parent;
  fields >> state >> parent;
  return parent;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processes that run with that mark as one of their arguments.
inline std::vector<pid_t> Marked(const std::string& mark) {
  std::vector<pid_t> found;
  const std::string argument = std::string(1, '\0') + mark + std::string(1, '\0');
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", unreadable)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos || Gone(name)) continue;
    std::ifstream file(entry.path() / "cmdline");
    const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (line.find(argument) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

inline int Running(const std::string& mark) { return static_cast<int>(Marked(mark).size()); }

// A program that leaves what a SIGKILL of its parent does not end: a
// child in a session of its own, whose parent-death signal is cleared
// (setpriv), and then the program itself with its own cleared; both
// sleep with the mark as their argument, and neither holds the output.
inline std::string Escaper(const std::string& mark) {
  return "setsid setpriv --pdeathsig clear sh -c 'exec sleep " + mark + "' > /dev/null 2>&1 &\n" +
         "echo started > started.txt\nexec setpriv --pdeathsig clear sleep " + mark + " > /dev/null 2>&1\n";
}

// The Landlock version this kernel gives, or why it gives none.
inline long LandlockVersion() { return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U); }

// Why batchrun --confine cannot confine a program here, or nothing.
inline std::optional<std::string> WhyNoLandlock() {
  if (const auto why = kit_test::WhyQemuCannotShow(
          "a program that batchrun starts confined: qemu-user answers Landlock's calls itself, as a kernel "
          "without it does")) {
    return why;
  }
  if (LandlockVersion() < 0) return std::string("this kernel has no Landlock (") + std::strerror(errno) + ")";
  return std::nullopt;
}

// The processes that descend from that one, found through /proc's lists
// of children.
inline std::vector<std::string> DescendantsOf(const std::string& top) {
  std::vector<std::string> found{top};
  for (std::size_t at = 0; at < found.size(); ++at) {
    const std::string tasks = "/proc/" + found[at] + "/task";
    std::error_code missing;
    for (const auto& task : std::filesystem::directory_iterator(tasks, missing)) {
      std::ifstream children(task.path() / "children");
      for (std::string child; children >> child;) found.push_back(child);
    }
  }
  found.erase(found.begin());
  return found;
}

// The modes a program is run in, for a test that runs it both ways: as it
// is, and confined where this system can confine it.
inline std::vector<bool> ConfinedModes() {
  if (WhyNoLandlock()) return {false};
  return {false, true};
}

inline std::string ConfinedName(bool confined) { return confined ? "confined" : "not confined"; }

// batchrun's options, with --confine first when the run is confined.
inline std::vector<std::string> ConfinedIf(bool confined, std::vector<std::string> options) {
  if (confined) options.insert(options.begin(), "--confine");
  return options;
}

// What batchrun said on standard error, without the line in which
// --confine says that this kernel's older Landlock is less of a second
// wall, which only its version decides.
inline std::string WithoutLandlockNotice(const std::string& err) {
  const std::string notice = "batchrun: --confine: this kernel's Landlock (version ";
  if (!err.starts_with(notice)) return err;
  const std::size_t end = err.find('\n');
  return end == std::string::npos ? "" : err.substr(end + 1);
}

}  // namespace batchrun_test
