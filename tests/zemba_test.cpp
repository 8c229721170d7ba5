// zemba run whole: a year in "zemba.in", its name in "zemba.out", byte for
// byte, with every read chunk size; and its failures on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/program.h"
#include "tests/zemba_years.h"

namespace {

using kit_test::kYears;
using kit_test::Outcome;
using kit_test::Scratch;
using kit_test::Year;

class ZembaYear : public testing::TestWithParam<std::string> {};

TEST_P(ZembaYear, GivesExactOutputReportAndExitCode) {
  for (const Year& year : kYears) {
    SCOPED_TRACE(year.what);
    Scratch scratch;
    scratch.Write("zemba.in", year.input);
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, year.exitCode);
    EXPECT_EQ(outcome.out, year.report);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(scratch.Read("zemba.out"), year.output);
  }
}

INSTANTIATE_TEST_SUITE_P(ReadChunks, ZembaYear, testing::ValuesIn(kit_test::ProgramBuilds("zemba")));

// Failures of the files themselves, and Ctrl-Break, with every build too.
class ZembaFiles : public testing::TestWithParam<std::string> {};
class ZembaBreak : public testing::TestWithParam<std::string> {};

TEST_P(ZembaFiles, MissingInputLeavesOutputAlone) {
  for (const bool outputExists : {false, true}) {
    Scratch scratch;
    if (outputExists) scratch.Write("zemba.out", "earlier");
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "Runtime error 002 at 0001:0002.\r\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(scratch.Read("zemba.out"), outputExists ? std::optional<std::string>("earlier") : std::nullopt);
  }
}

TEST_P(ZembaFiles, OutputThatIsADirectory) {
  Scratch scratch;
  scratch.Write("zemba.in", "64");
  std::filesystem::create_directory(scratch.Path("zemba.out"));
  const Outcome outcome = scratch.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_EQ(outcome.out, "Runtime error 005 at 0001:0003.\r\n");
}

// A character device gets each write at once: the colour word's fails, or
// for a stem without one, the animal name's.
TEST_P(ZembaFiles, OutputToAFullDevice) {
  const struct {
    const char* year;
    const char* report;
  } cases[] = {{"64", "Runtime error 101 at 0001:0006.\r\n"}, {"6", "Runtime error 101 at 0001:0007.\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    Scratch scratch;
    scratch.Write("zemba.in", c.year);
    std::filesystem::create_symlink("/dev/full", scratch.Path("zemba.out"));
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, 101);
    EXPECT_EQ(outcome.out, c.report);
  }
}

// The name stays buffered to the end, so a full disk fails the final
// write-out, which is reported like any other write.
TEST_P(ZembaFiles, OutputToAFullDisk) {
  Scratch scratch;
  const kit_test::Tmpfs disk(scratch.Dir(), "size=16k");
  if (const auto& why = disk.WhyNotMounted()) GTEST_SKIP() << *why;
  scratch.Write("zemba.in", "64");
  disk.Fill("filler");
  const Outcome outcome = scratch.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_EQ(outcome.out, "Runtime error 101 at 0001:0008.\r\n");
  EXPECT_EQ(scratch.Read("zemba.out"), "");
}

TEST_P(ZembaFiles, OutputOnAReadOnlyDisk) {
  if (const auto why = kit_test::WhyWineCannotShow("a write-protected disk: it reports access denied")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  const kit_test::Tmpfs disk(scratch.Dir(), "size=64k");
  if (const auto& why = disk.WhyNotMounted()) GTEST_SKIP() << *why;
  scratch.Write("zemba.in", "64");
  disk.MakeReadOnly();
  const Outcome outcome = scratch.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 150);
  EXPECT_EQ(outcome.out, "Runtime error 150 at 0001:0003.\r\n");
}

TEST_P(ZembaFiles, UnreadableInputForAnotherUser) {
  if (const auto why = kit_test::WhyNotRoot("run the program as nobody")) GTEST_SKIP() << *why;
  Scratch scratch;
  scratch.Write("zemba.in", "64");
  std::filesystem::permissions(scratch.Path("zemba.in"), std::filesystem::perms::none);
  const Outcome outcome = scratch.Run(GetParam(), {}, kit_test::User::kNobody);
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_EQ(outcome.out, "Runtime error 005 at 0001:0002.\r\n");
  EXPECT_FALSE(scratch.Exists("zemba.out"));
}

// Nothing after the cut is read: from a pipe whose writer has written the
// run's 32 bytes and never closes it, the program ends without waiting for
// more.
TEST_P(ZembaFiles, NothingIsReadAfterTheCut) {
  Scratch scratch;
  ASSERT_EQ(mkfifo(scratch.Path("zemba.in").c_str(), 0600), 0);
  const int writer = open(scratch.Path("zemba.in").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string run = std::string(30, '0') + "64";
  ASSERT_EQ(write(writer, run.data(), run.size()), static_cast<ssize_t>(run.size()));
  kit_test::Started zemba(scratch, GetParam());
  const bool ended = kit_test::WaitFor([&] { return scratch.Read("zemba.out") == "Green RAT\r\n"; });
  if (!ended) zemba.Signal(SIGKILL);
  const Outcome outcome = zemba.Wait();
  close(writer);
  EXPECT_TRUE(ended) << "it waited for more input after the cut";
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "");
}

// Ctrl-Break while the program waits on a pipe that has a writer who never
// writes: the files are closed and the exit code is 255, with no report.
TEST_P(ZembaBreak, StopsWhileWaitingOnAPipe) {
  if (const auto why = kit_test::WhyWineCannotShow("a read of a pipe woken by Ctrl-Break")) GTEST_SKIP() << *why;
  Scratch scratch;
  ASSERT_EQ(mkfifo(scratch.Path("zemba.in").c_str(), 0600), 0);
  const int writer = open(scratch.Path("zemba.in").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  kit_test::Started zemba(scratch, GetParam());
  ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("zemba.out"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  zemba.Signal(SIGINT);
  const Outcome outcome = zemba.Wait();
  close(writer);
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(scratch.Read("zemba.out"), "");
}

// With no writer at all the program waits for one to come; Ctrl-Break
// still stops it.
TEST_P(ZembaBreak, StopsWhileWaitingForAWriter) {
  if (const auto why = kit_test::WhyWineCannotShow("a wait for a pipe's writer: it opens the pipe without one")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  ASSERT_EQ(mkfifo(scratch.Path("zemba.in").c_str(), 0600), 0);
  kit_test::Started zemba(scratch, GetParam());
  ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("zemba.out"); }));  // it waits in the read now
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  zemba.Signal(SIGINT);
  const Outcome outcome = zemba.Wait();
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(scratch.Read("zemba.out"), "");
}

// A Ctrl-Break that came before the start, while the parent held it back,
// stops the program at its first step, though reads of a regular file never
// wait for it: the files it would have opened are never made.
TEST_P(ZembaBreak, StopsAtOnceForABreakHeldBackBeforeTheStart) {
  if (const auto why = kit_test::WhyWineCannotShow("a signal held back across the start")) GTEST_SKIP() << *why;
  Scratch scratch;
  scratch.Write("zemba.in", "1984");
  const Outcome outcome = scratch.RunWithInterruptPending(GetParam());
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_FALSE(scratch.Exists("zemba.out"));
}

// Ctrl-Break during the last closes, the output's and then the input's,
// which look for no break: the end still takes it, with 255 and no report,
// and the output is whole. The program is traced, so that the signal comes
// exactly at the close.
TEST_P(ZembaBreak, StopsWithABreakDuringTheLastCloses) {
  if (const auto why = kit_test::WhyWineCannotShow("a signal timed by tracing the program")) GTEST_SKIP() << *why;
  if (const auto why = kit_test::WhyNoTracing()) GTEST_SKIP() << *why;
  for (const char* closed : {"zemba.out", "zemba.in"}) {
    Scratch scratch;
    scratch.Write("zemba.in", "4");
    const Outcome outcome = scratch.RunWithBreakAtClose(GetParam(), closed);
    EXPECT_EQ(outcome.exitCode, 255) << closed;
    EXPECT_EQ(outcome.out, "") << closed;
    EXPECT_EQ(scratch.Read("zemba.out"), "Green RAT\r\n") << closed;
  }
}

// Surroundings that a script or a careless shell makes.
const std::string kZemba = kit_test::ProgramPath("zemba");

// Ctrl-Break timed by strace to one of the run's system calls: 255, no
// report, and exactly what the program had produced by the step at which
// the break was taken: nothing at the read, where the year is not yet
// known, and the whole line at the close's write-out. A break that comes
// only after the last look, at the report's write, is held back and keeps
// the report and its exit code. A close that fails at the end, the input's
// or the output's, is reported there.
TEST(ZembaAtASystemCall, BreakOrFailureKeepsWhatTheStepsProduced) {
  using enum kit_test::Scratch::Injected;
  if (const auto why = kit_test::WhyWineCannotShow("a signal timed by tracing the program")) GTEST_SKIP() << *why;
  if (const auto why = kit_test::WhyQemuCannotShow("a signal timed by strace to the program's own system calls")) {
    GTEST_SKIP() << *why;
  }
  enum class Left { kNoFile, kEmpty, kLine };
  const struct {
    const char* what;
    const char* input;  // none for no zemba.in
    const char* call;
    const char* file;  // the file the call is on, or "" for any
    int nth;
    kit_test::Scratch::Injected injected;
    int exitCode;
    const char* report;
    Left left;
  } cases[] = {
      {"as the read returns", "1984\r\n", "read", "zemba.in", 1, kBreak, 255, "", Left::kEmpty},
      {"the read given up", "1984\r\n", "read", "zemba.in", 1, kBreakGivingUp, 255, "", Left::kEmpty},
      {"as the close's write-out returns", "1984\r\n", "write", "zemba.out", -1, kBreak, 255, "", Left::kLine},
      {"the close's write-out given up", "1984\r\n", "write", "zemba.out", -1, kBreakGivingUp, 255, "", Left::kLine},
      {"as the create returns", "1984\r\n", "openat", "zemba.out", 1, kBreak, 255, "", Left::kEmpty},
      {"the create given up", "1984\r\n", "openat", "zemba.out", 1, kBreakGivingUp, 255, "", Left::kNoFile},
      {"the open given up", "1984\r\n", "openat", "zemba.in", 1, kBreakGivingUp, 255, "", Left::kNoFile},
      {"the report's write given up, after the last look", nullptr, "write", "", -1, kBreakGivingUp, 2,
       "Runtime error 002 at 0001:0002.\r\n", Left::kNoFile},
      {"the input's close failing, the last", "1984\r\n", "close", "zemba.in", -1, kFailure, 162,
       "Runtime error 162 at 0001:0008.\r\n", Left::kLine},
      {"the output's close failing", "1984\r\n", "close", "zemba.out", -1, kFailure, 162,
       "Runtime error 162 at 0001:0008.\r\n", Left::kLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    if (c.input) scratch.Write("zemba.in", c.input);
    const auto traced = scratch.RunWithSystemCallInjected(kZemba, c.call, c.file, c.nth, c.injected);
    if (traced.whyNot) GTEST_SKIP() << *traced.whyNot;
    EXPECT_EQ(traced.outcome.exitCode, c.exitCode);
    EXPECT_EQ(traced.outcome.out, c.report);
    const std::optional<std::string> left[] = {std::nullopt, "", "Green RAT\r\n"};
    EXPECT_EQ(scratch.Read("zemba.out"), left[static_cast<int>(c.left)]);
  }
}

// Every combination of closed standard handles, with a year and with one
// that fails: the report goes to standard output or nowhere, and the exit
// code says what happened.
TEST(ZembaSurroundings, ClosedStandardHandles) {
  if (const auto why = kit_test::WhyWineCannotShow(kit_test::kClosedDescriptors)) {
    GTEST_SKIP() << *why;
  }
  for (const auto& [streams, what] : kit_test::ClosedHandles()) {
    for (const bool fails : {true, false}) {
      SCOPED_TRACE(what + (fails ? ", bad number" : ", year"));
      Scratch scratch;
      const std::string input = fails ? "64x" : "64";
      scratch.Write("zemba.in", input);
      const Outcome outcome = scratch.Run(kZemba, {}, kit_test::User::kSame, streams);
      EXPECT_EQ(outcome.exitCode, fails ? 106 : 0);
      if (streams.out == kit_test::Stream::kRead) {
        EXPECT_EQ(outcome.out, fails ? kit_test::kBadNumber : "");
      }
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(scratch.Read("zemba.out"), fails ? "" : "Green RAT\r\n");
      EXPECT_EQ(scratch.Read("zemba.in"), input);
    }
  }
}

// A pipe whose reader has gone is a device failure, 162, as the output file;
// as the report's stream it leaves the exit code alone. An output that is
// the input, by any name, is refused with the sharing violation 32.
TEST(ZembaSurroundings, DeadPipesAndOutputThatIsTheInput) {
  if (const auto why = kit_test::WhyWineCannotShow(kit_test::kOutputThroughDevFd)) {
    GTEST_SKIP() << *why;
  }
  namespace fs = std::filesystem;
  using kit_test::Stream;
  const struct {
    const char* what;
    const char* input;
    std::function<void(const Scratch&)> link;
    kit_test::Streams streams;
    int exitCode;
    std::optional<std::string> report;  // none where its stream is the dead pipe, which cannot be read
  } cases[] = {
      {"output a dead pipe",
       "64",
       [](const Scratch& s) { fs::create_symlink("/dev/fd/2", s.Path("zemba.out")); },
       {Stream::kNull, Stream::kRead, Stream::kDeadPipe},
       162,
       "Runtime error 162 at 0001:0008.\r\n"},
      {"report to a dead pipe",
       "64x",
       [](const Scratch&) {},
       {Stream::kNull, Stream::kDeadPipe, Stream::kRead},
       106,
       std::nullopt},
      {"output a hard link to the input",
       "64",
       [](const Scratch& s) { fs::create_hard_link(s.Path("zemba.in"), s.Path("zemba.out")); },
       {},
       32,
       "Runtime error 032 at 0001:0003.\r\n"},
      {"output a symbolic link to the input",
       "64",
       [](const Scratch& s) { fs::create_symlink("zemba.in", s.Path("zemba.out")); },
       {},
       32,
       "Runtime error 032 at 0001:0003.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    scratch.Write("zemba.in", c.input);
    c.link(scratch);
    const Outcome outcome = scratch.Run(kZemba, {}, kit_test::User::kSame, c.streams);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    if (c.report) {
      EXPECT_EQ(outcome.out, *c.report);
    }
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(scratch.Read("zemba.in"), c.input);
  }
}

// The system's refusals of the files themselves, with the code of each: a
// path through a regular file is a path not found, 3, and a process that
// may hold no more descriptors has too many open files, 4.
TEST(ZembaSurroundings, PathThroughAFileAndTooManyOpenFiles) {
  if (const auto why = kit_test::WhyWineCannotShow(
          "a path through a regular file, which it fails as a general failure, nor a limit on a process's "
          "descriptors, since its server opens the files")) {
    GTEST_SKIP() << *why;
  }
  if (const auto why = kit_test::WhyQemuCannotShow(
          "a limit on a process's descriptors, which the emulator needs descriptors of its own within")) {
    GTEST_SKIP() << *why;
  }
  const struct {
    const char* what;
    std::function<void(const Scratch&)> link;
    std::vector<std::string> command;
    int exitCode;
    std::string report;
  } cases[] = {
      {"output through the input file",
       [](const Scratch& s) { std::filesystem::create_symlink("zemba.in/zemba.out", s.Path("zemba.out")); },
       {kZemba},
       3,
       "Runtime error 003 at 0001:0003.\r\n"},
      {"room for the input alone besides the standard handles",
       [](const Scratch&) {},
       {"prlimit", "--nofile=4", "--", kZemba},
       4,
       "Runtime error 004 at 0001:0003.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    scratch.Write("zemba.in", "64");
    c.link(scratch);
    const Outcome outcome = scratch.RunCommand(c.command);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, c.report);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(scratch.Read("zemba.in"), "64");
  }
}

// A closed standard handle is the null device once the program runs: an
// input named through its number reads as empty.
TEST(ZembaSurroundings, ClosedStandardHandleIsTheNullDevice) {
  if (const auto why = kit_test::WhyWineCannotShow(kit_test::kClosedDescriptors)) {
    GTEST_SKIP() << *why;
  }
  using kit_test::Stream;
  for (int closed = 0; closed <= 2; ++closed) {
    SCOPED_TRACE(std::to_string(closed) + " closed");
    Scratch scratch;
    std::filesystem::create_symlink("/dev/fd/" + std::to_string(closed), scratch.Path("zemba.in"));
    kit_test::Streams streams;
    Stream* const handles[] = {&streams.in, &streams.out, &streams.err};
    *handles[closed] = Stream::kClosed;
    const Outcome outcome = scratch.Run(kZemba, {}, kit_test::User::kSame, streams);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(scratch.Read("zemba.out"), "monkey\r\n");
  }
}

// An output that is a pipe nobody reads yet is waited for: a reader that
// comes late gets the whole name.
TEST(ZembaSurroundings, OutputToAPipeReadLate) {
  if (const auto why = kit_test::WhyWineCannotShow("a wait for a pipe's reader")) GTEST_SKIP() << *why;
  Scratch scratch;
  scratch.Write("zemba.in", "64");
  ASSERT_EQ(mkfifo(scratch.Path("zemba.out").c_str(), 0600), 0);
  kit_test::Started zemba(scratch, kZemba);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // at the create by now, waiting or given up
  const int reader = open(scratch.Path("zemba.out").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Outcome outcome = zemba.Wait();
  std::string name;
  char bytes[64];
  for (ssize_t got; (got = read(reader, bytes, sizeof bytes)) > 0;) name.append(bytes, static_cast<std::size_t>(got));
  close(reader);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(name, "Green RAT\r\n");
}

INSTANTIATE_TEST_SUITE_P(ReadChunks, ZembaFiles, testing::ValuesIn(kit_test::ProgramBuilds("zemba")));
INSTANTIATE_TEST_SUITE_P(ReadChunks, ZembaBreak, testing::ValuesIn(kit_test::ProgramBuilds("zemba")));

}  // namespace
