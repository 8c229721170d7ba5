// batchrun run whole: the lines it carries out, the lines it refuses
// before it carries out any, and its command line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/batchrun_programs.h"
#include "tests/program.h"

namespace {

using kit_test::Outcome;
using kit_test::Scratch;
using namespace batchrun_test;

const std::string kUsage =
    "usage: batchrun [--time-limit SECONDS] [--memory-limit MIB] [--output-limit MIB] [--report] [--confine] SCRIPT";

Outcome RunScript(const Scratch& scratch, const std::string& script) {
  scratch.Write("script.bat", script);
  return scratch.Run(kBatchrun, {"script.bat"});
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

// A refused line is shown with its control characters in caret notation;
// batchrun stops at the first, and names no other.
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
      {"./program.exe", "./program.exe", "a program is run only by its bare name, from the current folder"},
      {"/bin/true", "/bin/true", "a program is run only by its bare name, from the current folder"},
      {"c:program.exe", "c:program.exe", "a program is run only by its bare name, from the current folder"},
      {"sub\\program.exe", "sub\\program.exe", "a program is run only by its bare name, from the current folder"},
      {".", ".", "a program is run only by its bare name, from the current folder"},
      {"..", "..", "a program is run only by its bare name, from the current folder"},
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
    const Outcome outcome = RunScript(scratch, "program.exe\r\ncopy /y from to\r\n" + c.line + "\r\necho again\r\n");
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
// goes on: a file that is there but cannot be started gets the system's
// reason. Root too may not run a file that nobody may run.
void WriteExecutable(const Scratch& scratch, const std::string& bytes) {
  scratch.Write("program.exe", bytes);
  std::filesystem::permissions(scratch.Path("program.exe"), std::filesystem::perms::owner_all);
}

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
      {"a program of another system", [](const Scratch& s) { WriteExecutable(s, "MZ not a program of this host\r\n"); },
       "Cannot run - program.exe: Exec format error"},
      {"an empty file", [](const Scratch& s) { WriteExecutable(s, ""); },
       "Cannot run - program.exe: Exec format error"},
      {"a script without #!", [](const Scratch& s) { WriteExecutable(s, "echo ran > ran.txt\n"); },
       "Cannot run - program.exe: Exec format error"},
      {"a script whose interpreter is missing",
       [](const Scratch& s) { WriteExecutable(s, "#!/nonexistent/sh\necho ran > ran.txt\n"); },
       "Cannot run - program.exe: No such file or directory"},
      {"a loop of links", [](const Scratch& s) { fs::create_symlink("program.exe", s.Path("program.exe")); },
       "Cannot run - program.exe: Too many levels of symbolic links"},
      {"a link to a name too long",
       [](const Scratch& s) { fs::create_symlink(std::string(300, 'a'), s.Path("program.exe")); },
       "Cannot run - program.exe: File name too long"},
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
    EXPECT_FALSE(scratch.Exists("ran.txt"));
  }
}

// The script is read in pieces of 64 KiB: a line cut by a piece's edge is
// still one line, the lines are counted on through every piece, and byte
// 26 in a later piece ends the script as in the first, also as the last
// byte of a piece, with a line after it that would be refused. A line of
// five bytes does not fit a piece evenly.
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
  {
    Scratch scratch;
    scratch.Write("from", "x");
    std::string script = "copy /y from to\r\n";
    script.resize(64 * 1024 - 1, ' ');  // the copy's line, then blanks to the piece's last byte
    const Outcome outcome = RunScript(scratch, script + "\x1a" + "\r\necho hello\r\n");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, kCopied);
    EXPECT_EQ(outcome.err, "");
  }
  {
    // One line of 32 MiB takes about as long as 32 MiB in lines of 32 KiB:
    // a long line is read in linear time, not searched whole at each piece.
    Scratch scratch;
    scratch.Write("from", "x");
    const auto seconds = [&](const std::string& before) {
      const auto start = std::chrono::steady_clock::now();
      const Outcome outcome = RunScript(scratch, before + "copy /y from to\r\n");
      EXPECT_EQ(outcome.out, kCopied);
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::string lines;
    while (lines.size() < std::size_t{32} << 20) lines += std::string(32 << 10, ' ') + "\r\n";
    const double inLines = seconds(lines);
    const double inOne = seconds(std::string(lines.size(), ' ') + "\r\n");
    EXPECT_LT(inOne, 3 * inLines + 0.1) << inOne << " s for one line, " << inLines << " s in lines";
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

// The command line: options before the script, "--" ending them, and
// nothing after the script; a wrong one is refused with the usage and exit
// code 2 before anything runs. Each value that is not a number, not above
// 0, or too large says so, with the value as it was given.
TEST(Batchrun, RefusesAWrongCommandLine) {
  const std::string digits400(400, '9');
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const struct {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{}, "no script given"},
      {{"--"}, "no script given"},
      {{"script.bat", "other.bat"}, "nothing may follow the script script.bat, not \"other.bat\""},
      {{"script.bat", "--time-limit", "1"}, "nothing may follow the script script.bat, not \"--time-limit\""},
      {{"--", "script.bat", "--time-limit"}, "nothing may follow the script script.bat, not \"--time-limit\""},
      {{"-", "--report"}, "nothing may follow the script -, not \"--report\""},
      {{"--time-limit", "1s", "script.bat"}, "--time-limit wants a number of seconds, not \"1s\""},
      {{"--time-limit", "1e-3", "script.bat"}, "--time-limit wants a number of seconds, not \"1e-3\""},
      {{"--time-limit", "abc", "script.bat"}, "--time-limit wants a number of seconds, not \"abc\""},
      {{"--time-limit", "inf", "script.bat"}, "--time-limit wants a number of seconds, not \"inf\""},
      {{"--time-limit", ".", "script.bat"}, "--time-limit wants a number of seconds, not \".\""},
      {{"--time-limit", "1.2.3", "script.bat"}, "--time-limit wants a number of seconds, not \"1.2.3\""},
      {{"--time-limit=", "script.bat"}, "--time-limit wants a number of seconds, not \"\""},
      {{"--time-limit", "0", "script.bat"}, "--time-limit wants a number above 0, not \"0\""},
      {{"--time-limit", "0.000", "script.bat"}, "--time-limit wants a number above 0, not \"0.000\""},
      {{"--time-limit", "-1", "script.bat"}, "--time-limit wants a number above 0, not \"-1\""},
      {{"--time-limit", tiny, "script.bat"}, "--time-limit \"" + tiny + "\" is too small to count"},
      {{"--time-limit", "1000000000.5", "script.bat"},
       "--time-limit \"1000000000.5\" is too large: at most 1000000000 s"},
      {{"--time-limit", digits400, "script.bat"},
       "--time-limit \"" + digits400 + "\" is too large: at most 1000000000 s"},
      {{"script.bat", "--time-limit"}, "nothing may follow the script script.bat, not \"--time-limit\""},
      {{"--time-limit"}, "--time-limit wants a value"},
      {{"--memory-limit", "1.5", "script.bat"}, "--memory-limit wants a whole number of MiB, not \"1.5\""},
      {{"--memory-limit", "64k", "script.bat"}, "--memory-limit wants a whole number of MiB, not \"64k\""},
      {{"--memory-limit", "0", "script.bat"}, "--memory-limit wants a number above 0, not \"0\""},
      {{"--memory-limit", "-5", "script.bat"}, "--memory-limit wants a number above 0, not \"-5\""},
      {{"--memory-limit", "17592186044416", "script.bat"},  // 2^44 MiB: 2^64 bytes
       "--memory-limit \"17592186044416\" is too large: at most 17592186044415 MiB"},
      {{"--memory-limit", "99999999999999999999", "script.bat"},
       "--memory-limit \"99999999999999999999\" is too large: at most 17592186044415 MiB"},
      {{"--output-limit", "x", "script.bat"}, "--output-limit wants a whole number of MiB, not \"x\""},
      {{"--output-limit", "0", "script.bat"}, "--output-limit wants a number above 0, not \"0\""},
      {{"--output-limit", "17592186044416", "script.bat"},
       "--output-limit \"17592186044416\" is too large: at most 17592186044415 MiB"},
      {{"--memory-limit"}, "--memory-limit wants a value"},
      {{"--bogus", "script.bat"}, "unknown option --bogus"},
      {{"-t", "1", "script.bat"}, "unknown option -t"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--report=yes", "script.bat"}, "--report takes no value"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE("batchrun" + shown);
    Scratch scratch;
    WriteProgram(scratch, "program.exe");
    scratch.Write("script.bat", "program.exe\r\n");
    scratch.Write("-", "program.exe\r\n");
    const Outcome outcome = scratch.Run(kBatchrun, c.arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "batchrun: " + c.reason + "\n" + kUsage + "\n");
    EXPECT_FALSE(scratch.Exists("ran.txt"));
  }
}

// What the command line takes: a script named "-" or, after "--", one that
// begins with "-"; the last of two values of an option; the largest
// values; the time limit named as it was given.
TEST(Batchrun, TakesTheCommandLineAsThePageSays) {
  const std::string stops = "#!/bin/sh\nexec sleep 20\n";
  const struct {
    std::vector<std::string> arguments;
    std::string program;  // program.exe, run by the script
    int exitCode;
    std::string err;
  } cases[] = {
      {{"-"}, "#!/bin/sh\necho ran\n", 0, ""},
      {{"--", "--time-limit"}, "#!/bin/sh\necho ran\n", 0, ""},
      {{"--time-limit", "0.2", "--time-limit", "20", "-"}, "#!/bin/sh\nsleep 0.5\necho ran\n", 0, ""},
      {{"--time-limit", "20", "--time-limit=0.30", "-"},
       stops,
       3,
       "batchrun: line 1: program.exe: stopped at the time limit of 0.30 s\n"},
      {{"--time-limit", "0.0001", "-"},
       stops,
       3,
       "batchrun: line 1: program.exe: stopped at the time limit of 0.0001 s\n"},
      {{"--time-limit", ".5", "-"}, stops, 3, "batchrun: line 1: program.exe: stopped at the time limit of .5 s\n"},
      {{"--time-limit", "1000000000", "--memory-limit", "17592186044415", "--output-limit", "17592186044415", "-"},
       "#!/bin/sh\necho ran\n",
       0,
       ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE("batchrun" + shown);
    Scratch scratch;
    scratch.Write("program.exe", c.program);
    std::filesystem::permissions(scratch.Path("program.exe"), std::filesystem::perms::owner_all);
    scratch.Write(c.arguments.back(), "program.exe\r\n");
    const Outcome outcome = scratch.Run(kBatchrun, c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, c.exitCode == 0 ? "ran\n" : "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

// --help and --version answer at once, whatever follows them.
TEST(Batchrun, AnswersHelpAndVersion) {
  Scratch scratch;
  const Outcome help = scratch.Run(kBatchrun, {"--help", "--bogus"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with(kUsage + "\n")) << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = scratch.Run(kBatchrun, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "batchrun " KIT_VERSION "\n");
}

TEST(Batchrun, MissingScript) {
  Scratch scratch;
  const Outcome outcome = scratch.Run(kBatchrun, {"none.bat"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "batchrun: cannot read none.bat\n");
}

}  // namespace

namespace {

using kit_test::Outcome;
using kit_test::Scratch;
using namespace batchrun_test;

// A line longer than the piece the script is read in is one line: the
// refused line after it is named by its own number.
TEST(Batchrun, CountsALineLongerThanOnePieceAsOne) {
  for (const std::size_t length : {std::size_t{100'000}, std::size_t{3 * 64 * 1024 + 1}}) {
    SCOPED_TRACE(length);
    Scratch scratch;
    scratch.Write("script.bat", std::string(length, ' ') + "\r\necho hello\r\n");
    const Outcome outcome = scratch.Run(kBatchrun, {"script.bat"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "batchrun: line 2: echo hello: not a command that batchrun carries out\n");
  }
}

// A program whose start the system refuses with EPERM (as a policy may),
// made so by strace, is denied as one nobody may run is, confined or not,
// and the script goes on.
TEST(Batchrun, SaysAnExecRefusedWithEpermIsDenied) {
  if (const auto why = kit_test::WhyQemuCannotShow("batchrun's system calls to strace, which sees qemu-user's")) {
    GTEST_SKIP() << *why;
  }
  Scratch probe;
  if (probe.RunCommand({"strace", "-V"}).exitCode != 0) GTEST_SKIP() << "strace, which fails the exec, is missing";
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    scratch.Write("from", "x");
    WriteProgram(scratch, "program.exe");
    scratch.Write("script.bat", "program.exe\r\ncopy /y from to\r\n");
    std::vector<std::string> argv = {"strace", "-f",
                                     "-o",     "/dev/null",
                                     "-E",     "ASAN_OPTIONS=detect_leaks=0",
                                     "-P",     "./program.exe",
                                     "-e",     "trace=execve",
                                     "-e",     "inject=execve:error=EPERM",
                                     kBatchrun};
    if (confined) argv.push_back("--confine");
    argv.push_back("script.bat");
    const Outcome outcome = scratch.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "Access denied - program.exe\r\n" + kCopied);
    EXPECT_FALSE(scratch.Exists("ran.txt"));
  }
}

}  // namespace

// A loop of symbolic links, as a copy's source or target, is a name that
// cannot be read or written, with --confine and without; under --confine,
// only a name that leads out of the folder is outside it.
TEST(Batchrun, SaysALoopOfLinksCannotBeReadOrWritten) {
  for (const bool confined : batchrun_test::ConfinedModes()) {
    SCOPED_TRACE(batchrun_test::ConfinedName(confined));
    kit_test::Scratch scratch;
    std::filesystem::create_symlink("one", scratch.Path("two"));
    std::filesystem::create_symlink("two", scratch.Path("one"));
    std::filesystem::create_symlink("/etc/passwd", scratch.Path("out"));
    scratch.Write("from", "x");
    scratch.Write("script.bat", "copy /y one to\r\ncopy /y from two\r\ncopy /y out to\r\n");
    const kit_test::Outcome outcome =
        scratch.Run(batchrun_test::kBatchrun, batchrun_test::ConfinedIf(confined, {"script.bat"}));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out,
              "Cannot read - one\r\n" + batchrun_test::kNotCopied + "Cannot write - two\r\n" +
                  batchrun_test::kNotCopied +
                  (confined ? "Outside the folder - out\r\n" + batchrun_test::kNotCopied : batchrun_test::kCopied));
    EXPECT_EQ(scratch.Exists("to"), !confined);
  }
  if (const auto why = batchrun_test::WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}
