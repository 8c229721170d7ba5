// batchrun run whole: the lines it carries out, and the lines it refuses
// before it carries out any.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

TEST(Batchrun, GoesOnAfterAMissingSourceOrProgram) {
  Scratch scratch;
  scratch.Write("from", "x");
  const Outcome outcome = RunScript(scratch, "copy /y missing to\r\nabsent.exe\r\n\r\ncopy /y from to\r\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "File not found - missing\r\n" + kNotCopied + "Bad command or file name\r\n" + kCopied);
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

TEST(Batchrun, MissingScript) {
  Scratch scratch;
  const Outcome outcome = scratch.Run(kBatchrun, {"none.bat"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "batchrun: cannot read none.bat\n");
}

}  // namespace
