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

TEST(Batchrun, RefusesOtherLinesBeforeRunningAny) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"echo hello", "not a command that batchrun carries out"},
      {"copy from to", "copy takes exactly /y, a source and a target"},
      {"copy /y from", "copy takes exactly /y, a source and a target"},
      {"./program.exe", "a program is run only by its bare name, from the current directory"},
      {"/bin/true", "a program is run only by its bare name, from the current directory"},
      {"program.exe; rm -rf from", "not a command that batchrun carries out"},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    WriteProgram(scratch, "program.exe");
    scratch.Write("from", "x");
    const Outcome outcome = RunScript(scratch, std::string("program.exe\r\ncopy /y from to\r\n") + c.line + "\r\n");
    EXPECT_EQ(outcome.exitCode, 1) << c.line;
    EXPECT_EQ(outcome.out, "") << c.line;
    EXPECT_EQ(outcome.err, std::string("batchrun: line 3: ") + c.line + ": " + c.reason + "\n");
    EXPECT_FALSE(scratch.Exists("ran.txt")) << c.line;
    EXPECT_FALSE(scratch.Exists("to")) << c.line;
  }
}

TEST(Batchrun, MissingScript) {
  Scratch scratch;
  const Outcome outcome = scratch.Run(kBatchrun, {"none.bat"});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "batchrun: cannot read none.bat\n");
}

}  // namespace
