// batchrun: carries out a command script of the kind dorvak writes, on a
// host that has no DOS command interpreter. It knows three kinds of line:
// "copy /y SOURCE TARGET", a bare program name, and an empty line. Every
// line is understood before any is carried out; no line goes to a shell.
// Byte 26 (Ctrl-Z) ends the script, as it ends a DOS text file. Limits of
// time, memory and output may be set for the programs the script runs, and
// what each run cost reported, as a contest's judge does; each program may
// be confined to the current folder.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batchrun/copies/copy_file.h"
#include "batchrun/options.h"
#include "batchrun/runner/runner.h"
#include "batchrun/sandbox/sandbox.h"
#include "batchrun/script.h"
#include "host/host.h"

namespace {

using batchrun::Command;
using batchrun::Options;

constexpr char kEndOfText = 26;

// The exit code when a program was ended at a limit batchrun set: stopped
// at the time limit, or ended for writing past the output limit.
constexpr int kAtALimit = 3;
// The exit code when the programs were to be confined and could not be.
constexpr int kNotConfined = 4;
// The exit code when the system does not let batchrun end what a program
// leaves running, so that no program can be run.
constexpr int kCannotEndWhatIsLeft = 5;

constexpr std::string_view kHelp =
    "Carries out SCRIPT, a command script of the kind dorvak writes, in the current folder.\n"
    "\n"
    "  --time-limit SECONDS  stop each program the script runs, and all it started, after\n"
    "                        SECONDS of wall-clock time (a fraction allowed)\n"
    "  --memory-limit MIB    let each process of a program take MIB MiB of address space at most\n"
    "  --output-limit MIB    end a program that writes a file past MIB MiB\n"
    "  --report              say on standard error what each program run took and how it ended\n"
    "  --confine             run each program in a world of its own that holds only the\n"
    "                        current folder: no other file, network or process in its reach\n"
    "  --help                show this and exit\n"
    "  --version             show the version and exit\n"
    "  --                    end the options, so that SCRIPT may begin with -\n"
    "\n"
    "Whatever a program leaves running is reaped as it ends, and ended before the\n"
    "next line. A signal that would end batchrun is passed on to the program and\n"
    "all it started, with half a second of grace, and then ends batchrun, after the\n"
    "run's report line. Times count from each program's start, with --confine or not.\n"
    "\n"
    "Exit status: 0 once every line was carried out, 1 when the script could not be\n"
    "read or a line was refused, 2 for a wrong command line, 3 when a program was\n"
    "ended at the time or output limit, 4 when the programs could not be confined\n"
    "(or one's confinement failed as it started: it was not run, nor the rest),\n"
    "5 when the system does not let batchrun find what a program leaves running\n"
    "(no /proc).\n";

void Say(std::string_view text) { host::Write(host::StandardOutput(), std::string(text) + "\r\n"); }

void Complain(std::string_view text) { host::Write(host::StandardError(), std::string(text) + "\n"); }

// The file a name means, as DOS finds it: the file of that name, else the
// one whose name differs only in case, else the name as it is. Nothing,
// after saying so, when several files differ from it only in case.
std::optional<std::string> DosName(const std::string& name) {
  const std::size_t slash = name.rfind('/') + 1;  // 0 when there is none
  const std::string folder = name.substr(0, slash);
  const std::vector<std::string> matches = batchrun::CaseMatches(name.substr(slash), copies::FolderNames(folder));
  if (matches.size() == 1) return folder + matches[0];
  if (matches.empty()) return name;
  std::string names;
  for (const std::string& match : matches) names += (names.empty() ? "" : ", ") + folder + match;
  Say("Ambiguous file name - " + name + " could be " + names);
  return std::nullopt;
}

// Why a copy may not use a file it found, as the message says it; empty
// when it may.
std::string Refusal(const copies::CopyFile& file, const std::string& name) {
  switch (file.refused) {
    case copies::CopyFile::kOutside:
      return "Outside the folder - " + name;
    case copies::CopyFile::kNotAFile:
      return "Not a file - " + name;
    case copies::CopyFile::kNone:
      break;
  }
  return "";
}

// Copies a regular file to another; in a confined script, both beneath
// the current folder.
bool Copy(const std::string& sourceName, const std::string& targetName, bool confined) {
  const std::optional<std::string> source = DosName(sourceName);
  if (!source) return false;
  const copies::CopyFile sourceFile = copies::FindCopySource(*source, confined);
  host::Opened from{-1, sourceFile.error};
  if (sourceFile.refused == copies::CopyFile::kNone && sourceFile.error == host::kOk) {
    from = host::OpenRead(sourceFile.name);
  }
  copies::Release(sourceFile);
  if (sourceFile.refused != copies::CopyFile::kNone) {
    Say(Refusal(sourceFile, sourceName));
    return false;
  }
  if (from.error != host::kOk) {
    Say((from.error == host::kFileNotFound ? "File not found - " : "Cannot read - ") + sourceName);
    return false;
  }
  const std::optional<std::string> target = DosName(targetName);
  const copies::CopyFile targetFile = target ? copies::FindCopyTarget(*target, confined) : copies::CopyFile{};
  if (!target || targetFile.refused != copies::CopyFile::kNone) {
    if (target) Say(Refusal(targetFile, targetName));
    copies::Release(targetFile);
    host::Close(from.handle);
    return false;
  }
  // The host refuses to create the file that is open for reading.
  const host::Opened to =
      targetFile.error == host::kOk ? host::Create(targetFile.name) : host::Opened{-1, targetFile.error};
  copies::Release(targetFile);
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

// How a run ended, as the messages say it.
std::string HowItEnded(const runner::Ended& ended, const Options& options) {
  if (ended.pastTime) return "stopped at the time limit of " + options.secondsText + " s";
  if (ended.signal != 0) {
    return "ended by signal " + std::to_string(ended.signal) + " (" + runner::SignalName(ended.signal) + ")";
  }
  return "exit code " + std::to_string(ended.exitCode);
}

// What a run cost: wall-clock and processor time, and peak memory.
std::string Cost(const runner::Ended& ended) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f s, CPU %.3f s, peak %.1f MiB", ended.seconds, ended.cpuSeconds,
                static_cast<double>(ended.peakBytes) / (1 << 20));
  return text;
}

// What every program of the script is held to.
runner::Limits LimitsOf(const Options& options, const sandbox::Confinement* confinement) {
  return {options.seconds, options.mebibytes << 20, options.outputMebibytes << 20, confinement};
}

// Runs the program that line number of the script names, held to the
// limits; whether it was ended at one, time or output. With a limit, how a
// program was stopped or ended by a signal is said on standard error; with
// the report, every run is, with what it cost.
bool Run(std::size_t number, const std::string& name, const Options& options, const sandbox::Confinement* confinement) {
  const std::optional<std::string> program = DosName(name);
  if (!program) return false;
  const runner::Ended ended = runner::RunProgram(*program, LimitsOf(options, confinement));
  if (ended.notConfined) {
    Complain("batchrun: line " + std::to_string(number) + ": " + name + ": could not be confined (" + ended.reason +
             "), so not run");
    host::Exit(kNotConfined);
  }
  switch (ended.error) {
    case host::kOk:
      break;
    case host::kAccessDenied:
      Say("Access denied - " + name);
      return false;
    case host::kFileNotFound:
    case host::kPathNotFound:
      Say("Bad command or file name");
      return false;
    default:
      Say("Cannot run - " + name + ": " + ended.reason);
      return false;
  }
  const std::string where = "batchrun: line " + std::to_string(number) + ": " + name + ": ";
  const bool limited = options.seconds > 0 || options.mebibytes > 0 || options.outputMebibytes > 0;
  if (options.report) {
    Complain(where + Cost(ended) + ", " + HowItEnded(ended, options));
  } else if (ended.pastTime || (ended.signal != 0 && limited)) {
    Complain(where + HowItEnded(ended, options));
  }
  if (ended.endsBatchrun != 0) runner::EndBy(ended.endsBatchrun);
  return ended.pastTime || ended.pastOutput;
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
  const std::optional<std::string> cannotRun = runner::PrepareToRun();
  std::string wrong;
  const std::optional<Options> options =
      batchrun::ParseOptions(std::vector<std::string_view>(argv + 1, argv + argc), wrong);
  if (!options) {
    Complain("batchrun: " + wrong);
    Complain(batchrun::kUsage);
    return 2;
  }
  if (options->action == Options::kHelp) {
    host::Write(host::StandardOutput(), std::string(batchrun::kUsage) + "\n" + std::string(kHelp));
    return 0;
  }
  if (options->action == Options::kVersion) {
    host::Write(host::StandardOutput(), std::string_view("batchrun " KIT_VERSION "\n"));
    return 0;
  }
  // A confinement is known to be possible, and what of it is not, before
  // anything runs; the programs never run unconfined when it was asked for.
  std::optional<sandbox::Confinement> confinement;
  if (options->confine) {
    confinement = sandbox::PrepareConfinement();
    if (!confinement->whyNone.empty()) {
      Complain("batchrun: --confine: " + confinement->whyNone + ", so no program can be confined; nothing was run");
      return kNotConfined;
    }
    if (!confinement->notSet.empty()) {
      std::string notSet;
      for (const std::string& what : confinement->notSet) notSet += (notSet.empty() ? "" : ", ") + what;
      Complain("batchrun: --confine: this kernel's Landlock (version " + std::to_string(confinement->version) +
               ") is no second wall against " + notSet + "; the programs' namespaces alone hold them");
    }
  }
  const std::optional<batchrun::Text> script = ReadScript(options->script);
  if (!script) {
    Complain("batchrun: cannot read " + options->script);
    return 1;
  }
  for (const std::string& piece : *script) runner::LeaveOutOfPrograms(piece);

  // Every line is understood first; each is understood again as it is
  // carried out, so that no line is kept but in the script's own text.
  const bool understood = batchrun::ForEachLine(*script, [](std::size_t number, std::string_view line) {
    std::string reason;
    if (batchrun::Parse(line, reason)) return true;
    Complain("batchrun: line " + std::to_string(number) + ": " + batchrun::Shown(line) + ": " + reason);
    return false;
  });
  if (!understood) return 1;
  const auto runsPrograms = [&script] {
    return !batchrun::ForEachLine(*script, [](std::size_t, std::string_view line) {
      std::string reason;
      return batchrun::Parse(line, reason)->kind != Command::kRun;
    });
  };
  if (cannotRun && runsPrograms()) {
    Complain("batchrun: " + *cannotRun + ", so what a program leaves running cannot be found; nothing was run");
    return kCannotEndWhatIsLeft;
  }

  // The first confined program's world is made while the lines before it
  // are carried out.
  if (confinement && runsPrograms()) runner::MakeWorldAhead(LimitsOf(*options, &*confinement));

  // A program ended at a limit is over as if it had ended of itself; the
  // script goes on.
  bool atALimit = false;
  batchrun::ForEachLine(*script, [&](std::size_t number, std::string_view line) {
    std::string reason;
    const Command command = batchrun::Parse(line, reason).value();
    if (command.kind == Command::kCopy) {
      Say(Copy(command.words[2], command.words[3], options->confine) ? "        1 file(s) copied"
                                                                     : "        0 file(s) copied");
    } else if (command.kind == Command::kRun) {
      atALimit = Run(number, command.words[0], *options, confinement ? &*confinement : nullptr) || atALimit;
    }
    return true;
  });
  runner::EndWorldAhead();
  return atALimit ? kAtALimit : 0;
}
