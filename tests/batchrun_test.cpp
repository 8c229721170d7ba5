// batchrun run whole: the lines it carries out, and the lines it refuses
// before it carries out any.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/program.h"

namespace {

using kit_test::Outcome;
using kit_test::Scratch;

const std::string kBatchrun = kit_test::ProgramPath("batchrun");
const std::string kCopied = "        1 file(s) copied\r\n";
const std::string kNotCopied = "        0 file(s) copied\r\n";

Outcome RunScript(const Scratch& scratch, const std::string& script) {
  scratch.Write("script.bat", script);
  return scratch.Run(kBatchrun, {"script.bat"});
}

// A program that says it ran and leaves a mark in the current directory.
void WriteProgram(const Scratch& scratch, const std::string& name) {
  scratch.Write(name, "#!/bin/sh\necho ran\necho mark > ran.txt\nexit 3\n");
  std::filesystem::permissions(scratch.Path(name), std::filesystem::perms::owner_all);
}

TEST(Batchrun, CopiesOverAnExistingFile) {
  Scratch scratch;
  scratch.Write("from", std::string("new\0bytes\r\n", 11));
  scratch.Write("to", "an older and longer content");
  const Outcome outcome = RunScript(scratch, "COPY /Y from to\r\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, kCopied);
  EXPECT_EQ(scratch.Read("to"), std::string("new\0bytes\r\n", 11));
}

// A source is not found only where its folder is; a missing folder, or a
// file in a path's place, is another failure to read.
TEST(Batchrun, GoesOnAfterAMissingSourceOrProgram) {
  Scratch scratch;
  scratch.Write("from", "x");
  std::filesystem::create_directory(scratch.Path("folder"));
  const Outcome outcome = RunScript(scratch,
                                    "copy /y missing to\r\nabsent.exe\r\ncopy /y folder/missing to\r\n"
                                    "copy /y missing/from to\r\ncopy /y from/from to\r\n\r\ncopy /y from to\r\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "File not found - missing\r\n" + kNotCopied + "Bad command or file name\r\n" +
                             "File not found - folder/missing\r\n" + kNotCopied + "Cannot read - missing/from\r\n" +
                             kNotCopied + "Cannot read - from/from\r\n" + kNotCopied + kCopied);
  EXPECT_EQ(scratch.Read("to"), "x");
}

TEST(Batchrun, RunsAProgramByItsBareName) {
  Scratch scratch;
  WriteProgram(scratch, "program.exe");
  const Outcome outcome = RunScript(scratch, "program.exe\n");
  EXPECT_EQ(outcome.exitCode, 0);  // whatever the program returned
  EXPECT_EQ(outcome.out, "ran\n");
  EXPECT_EQ(scratch.Read("ran.txt"), "mark\n");
}

// A refused line is shown with its control characters in caret notation.
TEST(Batchrun, RefusesOtherLinesBeforeRunningAny) {
  using namespace std::string_literals;
  const struct {
    std::string line;
    const char* shown;
    const char* reason;
  } cases[] = {
      {"echo hello", "echo hello", "not a command that batchrun carries out"},
      {"copy from to", "copy from to", "copy takes exactly /y, a source and a target"},
      {"copy /y from", "copy /y from", "copy takes exactly /y, a source and a target"},
      {"copy /y from to extra", "copy /y from to extra", "copy takes exactly /y, a source and a target"},
      {"./program.exe", "./program.exe", "a program is run only by its bare name, from the current directory"},
      {"/bin/true", "/bin/true", "a program is run only by its bare name, from the current directory"},
      {"c:program.exe", "c:program.exe", "a program is run only by its bare name, from the current directory"},
      {"sub\\program.exe", "sub\\program.exe", "a program is run only by its bare name, from the current directory"},
      {".", ".", "a program is run only by its bare name, from the current directory"},
      {"..", "..", "a program is run only by its bare name, from the current directory"},
      {"program.exe; rm -rf from", "program.exe; rm -rf from", "not a command that batchrun carries out"},
      {"copy /y from\0junk to"s, "copy /y from^@junk to", "a control character (byte 0) in the line"},
      {"copy /y from to\rjunk", "copy /y from to^Mjunk", "a control character (byte 13) in the line"},
      {"program.exe\x7f", "program.exe^?", "a control character (byte 127) in the line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Scratch scratch;
    WriteProgram(scratch, "program.exe");
    scratch.Write("from", "x");
    const Outcome outcome = RunScript(scratch, "program.exe\r\ncopy /y from to\r\n" + c.line + "\r\n");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("batchrun: line 3: ") + c.shown + ": " + c.reason + "\n");
    EXPECT_FALSE(scratch.Exists("ran.txt"));
    EXPECT_FALSE(scratch.Exists("to"));
  }
}

// Byte 26 ends the script as it ends a DOS text file: what follows it is
// neither understood nor carried out. Tabs separate words as blanks do.
TEST(Batchrun, EndsAtByte26AndTakesTabs) {
  using namespace std::string_literals;
  Scratch scratch;
  scratch.Write("from", "x");
  const Outcome outcome = RunScript(scratch, "copy\t/y from\tto\r\n\x1a\r\ncopy /y from\0 two\r\n"s);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, kCopied);
  EXPECT_EQ(scratch.Read("to"), "x");
  EXPECT_FALSE(scratch.Exists("two"));
}

// Once a copy is done its source is no longer open, so a later copy may
// write over it.
TEST(Batchrun, CopiesOntoAnEarlierCopysSource) {
  Scratch scratch;
  scratch.Write("one", "1");
  scratch.Write("three", "3");
  const Outcome outcome = RunScript(scratch, "copy /y one two\r\ncopy /y three one\r\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, kCopied + kCopied);
  EXPECT_EQ(scratch.Read("two"), "1");
  EXPECT_EQ(scratch.Read("one"), "3");
}

// A copy onto its own source, by the same name, a link or another case,
// copies nothing and leaves the file whole.
TEST(Batchrun, CopyOntoItselfCopiesNothing) {
  namespace fs = std::filesystem;
  const struct {
    const char* line;
    void (*link)(const Scratch&);
  } cases[] = {
      {"copy /y from from", [](const Scratch&) {}},
      {"copy /y from FROM", [](const Scratch&) {}},
      {"copy /y from hard", [](const Scratch& s) { fs::create_hard_link(s.Path("from"), s.Path("hard")); }},
      {"copy /y from soft", [](const Scratch& s) { fs::create_symlink("from", s.Path("soft")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Scratch scratch;
    scratch.Write("from", "keep me");
    c.link(scratch);
    const Outcome outcome = RunScript(scratch, std::string(c.line) + "\r\n");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "File cannot be copied onto itself\r\n" + kNotCopied);
    EXPECT_EQ(scratch.Read("from"), "keep me");
  }
}

// Names match as on DOS: the exact name first, else the one file whose name
// differs only in case, for a copy's source and target and for a program.
TEST(Batchrun, NamesMatchInAnyCase) {
  Scratch scratch;
  scratch.Write("zemba07.in", "1984");
  scratch.Write("zemba.in", "old");
  scratch.Write("Exact", "exact");
  scratch.Write("EXACT", "other case");
  WriteProgram(scratch, "program.exe");
  const Outcome outcome = RunScript(scratch, "COPY /Y ZEMBA07.IN ZEMBA.IN\r\nPROGRAM.EXE\r\ncopy /y EXACT Copy\r\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, kCopied + "ran\n" + kCopied);
  EXPECT_EQ(scratch.Read("zemba.in"), "1984");
  EXPECT_FALSE(scratch.Exists("ZEMBA.IN"));
  EXPECT_EQ(scratch.Read("ran.txt"), "mark\n");
  EXPECT_EQ(scratch.Read("Copy"), "other case");
}

// Where several names differ from the one given only in case and none is
// exact, the line fails and says which they are.
TEST(Batchrun, AmbiguousNamesFailTheLine) {
  Scratch scratch;
  for (const char* name : {"two.in", "TWO.IN", "two.out", "Two.Out", "from"}) scratch.Write(name, name);
  WriteProgram(scratch, "prog");
  WriteProgram(scratch, "PROG");
  // The source of the line that failed on its target is closed again, so
  // that the last line may copy onto it.
  const Outcome outcome =
      RunScript(scratch, "copy /y Two.In x\r\ncopy /y from TWO.OUT\r\nProg\r\ncopy /y two.in from\r\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "Ambiguous file name - Two.In could be TWO.IN, two.in\r\n" + kNotCopied +
                             "Ambiguous file name - TWO.OUT could be Two.Out, two.out\r\n" + kNotCopied +
                             "Ambiguous file name - Prog could be PROG, prog\r\n" + kCopied);
  EXPECT_EQ(scratch.Read("from"), "two.in");
  EXPECT_FALSE(scratch.Exists("x"));
  EXPECT_EQ(scratch.Read("two.out"), "two.out");
  EXPECT_EQ(scratch.Read("Two.Out"), "Two.Out");
  EXPECT_FALSE(scratch.Exists("ran.txt"));
}

// A copy that fails says why and that it copied nothing, whichever of its
// steps failed.
TEST(Batchrun, SaysWhyACopyFails) {
  namespace fs = std::filesystem;
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this machine has no /dev/full to write to";
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"copy /y dir to", "Cannot read - dir"},
      {"copy /y from dir", "Cannot write - dir"},
      {"copy /y from full", "Copy failed - full"},  // a link to /dev/full: the write fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Scratch scratch;
    scratch.Write("from", "x");
    fs::create_directory(scratch.Path("dir"));
    fs::create_symlink("/dev/full", scratch.Path("full"));
    const Outcome outcome = RunScript(scratch, std::string(c.line) + "\r\n");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, c.why + std::string("\r\n") + kNotCopied);
    EXPECT_FALSE(scratch.Exists("to"));
  }
}

// A program that is not a file that can be run says why, and the script
// goes on. Root too may not run a file that nobody may run.
TEST(Batchrun, SaysWhyAProgramCannotRun) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    void (*make)(const Scratch&);
    const char* why;
  } cases[] = {
      {"a directory", [](const Scratch& s) { fs::create_directory(s.Path("program.exe")); },
       "Access denied - program.exe"},
      {"a file nobody may run",
       [](const Scratch& s) {
         WriteProgram(s, "program.exe");
         fs::permissions(s.Path("program.exe"), fs::perms::owner_read | fs::perms::owner_write);
       },
       "Access denied - program.exe"},
      {"not a program",
       [](const Scratch& s) {
         s.Write("program.exe", "MZ not a program of this host\r\n");
         fs::permissions(s.Path("program.exe"), fs::perms::owner_all);
       },
       "Bad command or file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    scratch.Write("from", "x");
    c.make(scratch);
    const Outcome outcome = RunScript(scratch, "program.exe\r\ncopy /y from to\r\n");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, c.why + std::string("\r\n") + kCopied);
    EXPECT_EQ(outcome.err, "");
  }
}

// The script is read in pieces of 64 KiB: a line cut by a piece's edge is
// still one line, the lines are counted on through every piece, and byte
// 26 in a later piece ends the script as in the first. A line of five
// bytes does not fit a piece evenly.
TEST(Batchrun, ReadsAScriptLongerThanOnePiece) {
  std::string blanks;
  for (int line = 0; line < 30000; ++line) blanks += "   \r\n";
  {
    Scratch scratch;
    const Outcome outcome = RunScript(scratch, blanks + "echo hello\r\n");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "batchrun: line 30001: echo hello: not a command that batchrun carries out\n");
  }
  {
    Scratch scratch;
    scratch.Write("from", "x");
    const Outcome outcome = RunScript(scratch, blanks + "copy /y from to\r\n\x1a" + "echo hello\r\n");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, kCopied);
    EXPECT_EQ(outcome.err, "");
  }
}

// batchrun goes on when its output is a pipe whose reader has gone, and the
// programs it runs are ended by such a pipe as usual.
TEST(Batchrun, DeadPipes) {
  Scratch scratch;
  scratch.Write("from", "x");
  scratch.Write("program.exe", "#!/bin/sh\nkill -PIPE $$\necho survived > survived.txt\n");
  std::filesystem::permissions(scratch.Path("program.exe"), std::filesystem::perms::owner_all);
  scratch.Write("script.bat", "copy /y from one\r\nprogram.exe\r\ncopy /y from two\r\n");
  using kit_test::Stream;
  const Outcome outcome =
      scratch.Run(kBatchrun, {"script.bat"}, kit_test::User::kSame, {Stream::kNull, Stream::kDeadPipe, Stream::kRead});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(scratch.Read("two"), "x");
  EXPECT_FALSE(scratch.Exists("survived.txt"));
}

// Whether the process of that number is gone: not there, or only its exit
// status left for a parent that may never take it.
bool Gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t state = line.rfind(')') + 2;
  return state >= line.size() || line[state] == 'Z' || line[state] == 'X';
}

// The process number a program wrote to child.pid, once it has.
std::string ChildOf(const Scratch& scratch) {
  std::string pid;
  kit_test::WaitFor([&] {
    pid = scratch.Read("child.pid").value_or("");
    return pid.ends_with('\n');
  });
  return pid.empty() ? pid : pid.substr(0, pid.size() - 1);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of a script whose program.exe is the shell script given, under
// batchrun's options, and what it must give.
struct LimitCase {
  const char* what;
  std::vector<std::string> options;
  std::string program;  // the shell script that stands as program.exe
  std::string out;      // what it says, before the copy's line
  std::string err;
  int exitCode;
  double atLeast;
};

void CheckLimitedRun(const LimitCase& c) {
  SCOPED_TRACE(c.what);
  Scratch scratch;
  scratch.Write("from", "x");
  scratch.Write("program.exe", "#!/bin/sh\n" + c.program);
  std::filesystem::permissions(scratch.Path("program.exe"), std::filesystem::perms::owner_all);
  scratch.Write("script.bat", "\r\nprogram.exe\r\ncopy /y from to\r\n");
  std::vector<std::string> arguments = c.options;
  arguments.push_back("script.bat");
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = scratch.Run(kBatchrun, arguments);
  const double seconds = SecondsSince(start);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  EXPECT_EQ(outcome.out, c.out + kCopied);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(scratch.Read("to"), "x");
  EXPECT_GE(seconds, c.atLeast);
  EXPECT_LT(seconds, 5);
  if (scratch.Exists("child.pid")) {
    const std::string child = ChildOf(scratch);
    EXPECT_TRUE(kit_test::WaitFor([&] { return Gone(child); })) << "child " << child << " still runs";
  }
  if (c.program.find("told.txt") != std::string::npos) {
    EXPECT_EQ(scratch.Read("told.txt"), "told\n");
  }
}

const std::string kTakeMemory = "exec " + std::string(KIT_TAKE_MEMORY) + " ";

// The limits batchrun holds the programs of the script to: a program past
// the time limit is stopped, politely, then by force after half a second,
// with everything it started, and the script goes on; a program that asks
// for less memory than the limit gets it. A program that writes its
// child's number to child.pid must see that child gone too, and one whose
// child writes told.txt on SIGTERM must see it told. Each run takes at
// least the seconds given and well under five.
TEST(Batchrun, HoldsItsProgramsToLimits) {
  const std::string& take = kTakeMemory;
  const std::string stopped = "batchrun: line 2: program.exe: stopped at the time limit of 0.3 s\n";
  const LimitCase cases[] = {
      {"never ends", {"--time-limit", "0.3"}, "echo started\nexec sleep 20\n", "started\n", stopped, 3, 0.3},
      {"ignores the polite signal", {"--time-limit=0.3"}, "trap '' TERM\nexec sleep 20\n", "", stopped, 3, 0.8},
      {"its child never ends",
       {"--time-limit", "0.3"},
       "(trap 'echo told > told.txt; exit' TERM; sleep 20 & wait) &\necho $! > child.pid\n"
       "trap 'sleep 5; exit' TERM\nwait\n",
       "",
       stopped,
       3,
       0.3},
      {"its child ignores the polite signal",
       {"--time-limit", "0.3"},
       "(trap '' TERM; exec sleep 20) &\necho $! > child.pid\nwait\n",
       "",
       stopped,
       3,
       0.3},
      {"ends in time and leaves a child",
       {"--time-limit", "5"},
       "sleep 20 &\necho $! > child.pid\necho done\n",
       "done\n",
       "",
       0,
       0},
      {"ends in time", {"--time-limit", "5", "--memory-limit", "64"}, "echo ran\nexit 3\n", "ran\n", "", 0, 0},
      {"asks for less memory than the limit", {"--memory-limit", "64"}, take + "16\n", "got 16 MiB\n", "", 0, 0},
      {"asks for memory without a limit", {}, take + "128\n", "got 128 MiB\n", "", 0, 0},
      {"ends by a signal",
       {"--time-limit", "5"},
       "kill -TERM $$\n",
       "",
       "batchrun: line 2: program.exe: ended by signal 15 (Terminated)\n",
       0,
       0},
      {"ends by a signal without limits", {}, "kill -TERM $$\n", "", "", 0, 0},
  };
  for (const LimitCase& c : cases) CheckLimitedRun(c);
}

// The memory limit refuses what lies past it, where the program runs
// under this machine's kernel: an emulator of another architecture keeps
// the address space limit for itself.
TEST(Batchrun, RefusesMemoryPastTheLimit) {
  if (const auto why = kit_test::WhyQemuCannotShow("an address space limit, which qemu-user does not pass on")) {
    GTEST_SKIP() << *why;
  }
  const std::string& take = kTakeMemory;
  const LimitCase cases[] = {
      {"asks for more memory than the limit", {"--memory-limit", "64"}, take + "128\n", "refused 128 MiB\n", "", 0, 0},
      {"ends by a signal after a refusal",
       {"--memory-limit", "64"},
       take + "128 abort\n",
       "",
       "batchrun: line 2: program.exe: ended by signal 6 (Aborted)\n",
       0,
       0},
  };
  for (const LimitCase& c : cases) CheckLimitedRun(c);
}

// With a time limit the program runs in a process group of its own, which
// the terminal's interrupt does not reach: batchrun passes it on, gives
// the group the same grace, ends what is left of it, and ends by the
// interrupt as before. The program's child here ignores the interrupt, as
// a shell's background children do.
TEST(Batchrun, PassesAnInterruptOnToAProgramWithATimeLimit) {
  Scratch scratch;
  scratch.Write("from", "x");
  scratch.Write("program.exe", "#!/bin/sh\nsleep 20 &\necho $! > child.pid\nwait\n");
  std::filesystem::permissions(scratch.Path("program.exe"), std::filesystem::perms::owner_all);
  scratch.Write("script.bat", "program.exe\r\ncopy /y from to\r\n");
  const auto start = std::chrono::steady_clock::now();
  kit_test::Started batchrun(scratch, kBatchrun, {"--time-limit", "30", "script.bat"});
  const std::string child = ChildOf(scratch);
  ASSERT_FALSE(child.empty());
  batchrun.Signal(SIGINT);
  const Outcome outcome = batchrun.Wait();
  EXPECT_EQ(outcome.exitCode, 128 + SIGINT);
  EXPECT_EQ(outcome.out, "");
  EXPECT_FALSE(scratch.Exists("to"));
  EXPECT_LT(SecondsSince(start), 5);
  EXPECT_TRUE(kit_test::WaitFor([&] { return Gone(child); })) << "child " << child << " still runs";
}

// The command line: options before the script, "--" ending them; a wrong
// one is refused with the usage and exit code 2 before anything runs.
TEST(Batchrun, RefusesAWrongCommandLine) {
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{}, "no script given"},
      {{"script.bat", "other.bat"}, "one script only, not 2"},
      {{"--", "script.bat", "--time-limit"}, "one script only, not 2"},
      {{"--time-limit", "0", "script.bat"}, "--time-limit wants a number of seconds above 0, not \"0\""},
      {{"--time-limit", "-1", "script.bat"}, "--time-limit wants a number of seconds above 0, not \"-1\""},
      {{"--time-limit", "abc", "script.bat"}, "--time-limit wants a number of seconds above 0, not \"abc\""},
      {{"--time-limit", "inf", "script.bat"}, "--time-limit wants a number of seconds above 0, not \"inf\""},
      {{"--time-limit=", "script.bat"}, "--time-limit wants a number of seconds above 0, not \"\""},
      {{"script.bat", "--time-limit"}, "--time-limit wants a value"},
      {{"--memory-limit", "0", "script.bat"}, "--memory-limit wants a whole number of MiB above 0, not \"0\""},
      {{"--memory-limit", "1.5", "script.bat"}, "--memory-limit wants a whole number of MiB above 0, not \"1.5\""},
      {{"--memory-limit", "-5", "script.bat"}, "--memory-limit wants a whole number of MiB above 0, not \"-5\""},
      {{"--memory-limit", "99999999999999999999", "script.bat"},
       "--memory-limit wants a whole number of MiB above 0, not \"99999999999999999999\""},
      {{"script.bat", "--memory-limit"}, "--memory-limit wants a value"},
      {{"--bogus", "script.bat"}, "unknown option --bogus"},
      {{"-t", "1", "script.bat"}, "unknown option -t"},
      {{"--help=yes"}, "--help takes no value"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE("batchrun" + shown);
    Scratch scratch;
    WriteProgram(scratch, "program.exe");
    scratch.Write("script.bat", "program.exe\r\n");
    const Outcome outcome = scratch.Run(kBatchrun, c.arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "batchrun: " + std::string(c.reason) +
                               "\nusage: batchrun [--time-limit SECONDS] [--memory-limit MIB] [--confine] SCRIPT\n");
    EXPECT_FALSE(scratch.Exists("ran.txt"));
  }
}

// --help and --version answer at once, whatever follows them; "--" lets a
// script's name begin with "-".
TEST(Batchrun, AnswersHelpAndVersionAndTakesAScriptAfterTwoDashes) {
  Scratch scratch;
  scratch.Write("from", "x");
  scratch.Write("--time-limit", "copy /y from to\r\n");
  const Outcome help = scratch.Run(kBatchrun, {"--help", "--bogus"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("usage: batchrun [--time-limit SECONDS] [--memory-limit MIB] [--confine] SCRIPT\n"))
      << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = scratch.Run(kBatchrun, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "batchrun " KIT_VERSION "\n");
  const Outcome script = scratch.Run(kBatchrun, {"--memory-limit", "64", "--", "--time-limit"});
  EXPECT_EQ(script.exitCode, 0);
  EXPECT_EQ(script.out, kCopied);
  EXPECT_EQ(scratch.Read("to"), "x");
}

TEST(Batchrun, MissingScript) {
  Scratch scratch;
  const Outcome outcome = scratch.Run(kBatchrun, {"none.bat"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "batchrun: cannot read none.bat\n");
}

}  // namespace
