// dorvak run whole: the exact bytes of "dorvak.bat", an old script
// replaced, and the failures of creating and writing it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/program.h"

namespace {

using kit_test::Outcome;
using kit_test::Scratch;

const std::string kDorvak = kit_test::ProgramPath("dorvak");

std::string ExpectedScript() {
  std::string script;
  for (int n = 0; n < 100; ++n) {
    char block[100];
    std::snprintf(block, sizeof block,
                  "copy /y zemba%02d.in zemba.in\r\nprogram.exe\r\ncopy /y zemba.out zemba%02d.out\r\n\r\n", n, n);
    script += block;
  }
  return script;
}

std::vector<std::string> LinesOf(const std::string& script) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = script.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(script.substr(at, end - at));
  }
  return lines;
}

TEST(Dorvak, WritesTheWholeScript) {
  Scratch scratch;
  const Outcome outcome = scratch.Run(kDorvak);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "");
  const std::string script = scratch.Read("dorvak.bat").value_or("");
  EXPECT_EQ(script, ExpectedScript());

  ASSERT_EQ(script.size(), 7500u);
  EXPECT_EQ(script.substr(7496), "\r\n\r\n");
  const std::vector<std::string> lines = LinesOf(script);
  ASSERT_EQ(lines.size(), 400u);
  const struct {
    std::size_t block;
    const char* digits;
  } blocks[] = {{0, "00"}, {9, "09"}, {10, "10"}, {99, "99"}};
  for (const auto& b : blocks) {
    EXPECT_EQ(lines[4 * b.block], std::string("copy /y zemba") + b.digits + ".in zemba.in");
    EXPECT_EQ(lines[4 * b.block + 2], std::string("copy /y zemba.out zemba") + b.digits + ".out");
  }
  for (std::size_t block = 0; block < 100; ++block) {
    EXPECT_EQ(lines[4 * block + 1], "program.exe") << block;
    EXPECT_EQ(lines[4 * block + 3], "") << block;
  }
}

TEST(Dorvak, ReplacesAnOldScriptExactly) {
  for (const std::size_t oldSize : {10u, 20000u}) {
    Scratch scratch;
    scratch.Write("dorvak.bat", std::string(oldSize, 'o'));
    EXPECT_EQ(scratch.Run(kDorvak).exitCode, 0);
    EXPECT_EQ(scratch.Read("dorvak.bat"), ExpectedScript()) << oldSize;
  }
}

TEST(Dorvak, ReadOnlyScriptForAnotherUser) {
  if (const auto why = kit_test::WhyNotRoot("run the program as nobody")) GTEST_SKIP() << *why;
  Scratch scratch;
  scratch.Write("dorvak.bat", "keep me");
  std::filesystem::permissions(scratch.Path("dorvak.bat"), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
  const Outcome outcome = scratch.Run(kDorvak, {}, kit_test::User::kNobody);
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_EQ(outcome.out, "Runtime error 005 at 0001:0001.\r\n");
  EXPECT_EQ(scratch.Read("dorvak.bat"), "keep me");
}

TEST(Dorvak, ScriptToAFullDevice) {
  Scratch scratch;
  std::filesystem::create_symlink("/dev/full", scratch.Path("dorvak.bat"));
  const Outcome outcome = scratch.Run(kDorvak);
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_EQ(outcome.out, "Runtime error 101 at 0001:0031.\r\n");
}

// A pipe whose reader has gone is a device failure, 162, as the script; as
// the report's stream it leaves the exit code alone.
TEST(DorvakSurroundings, DeadPipes) {
  if (const auto why = kit_test::WhyWineCannotShow(kit_test::kOutputThroughDevFd)) {
    GTEST_SKIP() << *why;
  }
  using kit_test::Stream;
  const struct {
    const char* what;
    const char* link;
    kit_test::Streams streams;
    int exitCode;
    std::optional<std::string> report;  // none where its stream is the dead pipe, which cannot be read
  } cases[] = {
      {"script a dead pipe",
       "/dev/fd/2",
       {Stream::kNull, Stream::kRead, Stream::kDeadPipe},
       162,
       "Runtime error 162 at 0001:0033.\r\n"},
      {"report to a dead pipe", "/dev/full", {Stream::kNull, Stream::kDeadPipe, Stream::kRead}, 101, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    std::filesystem::create_symlink(c.link, scratch.Path("dorvak.bat"));
    const Outcome outcome = scratch.Run(kDorvak, {}, kit_test::User::kSame, c.streams);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    if (c.report) {
      EXPECT_EQ(outcome.out, *c.report);
    }
    EXPECT_EQ(outcome.err, "");
  }
}

// A disk that holds 4 KiB: the 33rd buffer does not fit, and it is written
// out in the first line of case 56, the line the failure is reported after.
// What the disk took stays, the first 4096 bytes and no more.
TEST(Dorvak, ScriptToASmallDisk) {
  Scratch scratch;
  const kit_test::Tmpfs disk(scratch.Dir(), "size=4k");
  if (const auto& why = disk.WhyNotMounted()) GTEST_SKIP() << *why;
  const Outcome outcome = scratch.Run(kDorvak);
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_EQ(outcome.out, "Runtime error 101 at 0001:0031.\r\n");
  EXPECT_EQ(scratch.Read("dorvak.bat"), ExpectedScript().substr(0, 4096));
}

// A file that may not grow past a limit: the first buffer that would pass
// it fails, reported after the line during which it was written out, and
// the file keeps what the limit let in.
TEST(Dorvak, ScriptCutShortByAFileSizeLimit) {
  if (const auto why = kit_test::WhyWineCannotShow("a file size limit: it reports a write past it as no full disk")) {
    GTEST_SKIP() << *why;
  }
  const struct {
    std::size_t limit;
    const char* report;
  } cases[] = {
      {128, "Runtime error 101 at 0001:0032.\r\n"},   // the 2nd buffer, in the program line of case 3
      {7296, "Runtime error 101 at 0001:0034.\r\n"},  // the 58th, in the empty line of case 98
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    Scratch scratch;
    const Outcome outcome = scratch.RunWithFileSizeLimit(kDorvak, c.limit);
    EXPECT_EQ(outcome.exitCode, 101);
    EXPECT_EQ(outcome.out, c.report);
    EXPECT_EQ(scratch.Read("dorvak.bat"), ExpectedScript().substr(0, c.limit));
  }
}

// Ctrl-Break while the script's reader is slow: the program waits on a full
// pipe, stops with 255 and no report, and its close still writes out the
// buffer that the interrupted write held, so the reader gets a whole prefix.
TEST(DorvakBreak, StopsWhileWaitingOnAFullPipe) {
  if (const auto why = kit_test::WhyWineCannotShow("a write to a pipe woken by Ctrl-Break")) GTEST_SKIP() << *why;
  Scratch scratch;
  ASSERT_EQ(mkfifo(scratch.Path("dorvak.bat").c_str(), 0600), 0);
  const int reader = open(scratch.Path("dorvak.bat").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  kit_test::Started dorvak(scratch, kDorvak);
  int queued = 0;
  ASSERT_TRUE(kit_test::WaitFor([&] { return ioctl(reader, FIONREAD, &queued) == 0 && queued > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pipe is full: it waits
  ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
  dorvak.Signal(SIGINT);
  ASSERT_TRUE(dorvak.SignalTaken(SIGINT));

  std::string got;
  for (;;) {
    pollfd ready{reader, POLLIN, 0};
    ASSERT_GT(poll(&ready, 1, 5000), 0) << "the program's close never came";
    char chunk[4096];
    const ssize_t count = read(reader, chunk, sizeof chunk);
    if (count == 0) break;
    if (count > 0) got.append(chunk, static_cast<std::size_t>(count));
  }
  close(reader);
  const Outcome outcome = dorvak.Wait();
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_GT(queued, 0);
  // The block the break held back, and the rest of the line it came in:
  // the statement goes on to its end, where the break is taken.
  const std::string script = ExpectedScript();
  EXPECT_EQ(got.size(), script.find('\n', static_cast<std::size_t>(queued) + 127) + 1);
  EXPECT_EQ(got, script.substr(0, got.size()));
}

// Ctrl-Break during the script's close, the last one: the end still takes
// it, with 255 and no report, and the script is whole. The program is
// traced, so that the signal comes exactly at the close.
TEST(DorvakBreak, StopsWithABreakDuringTheLastClose) {
  if (const auto why = kit_test::WhyWineCannotShow("a signal timed by tracing the program")) GTEST_SKIP() << *why;
  if (const auto why = kit_test::WhyNoTracing()) GTEST_SKIP() << *why;
  Scratch scratch;
  const Outcome outcome = scratch.RunWithBreakAtClose(kDorvak, "dorvak.bat");
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(scratch.Read("dorvak.bat"), ExpectedScript());
}

// Ctrl-Break timed by strace to one of the run's system calls: 255, no
// report, and exactly what the program had produced by the step at which
// the break was taken. A break as the 58th block write returns, in the
// last line of case 98, is taken there and leaves that line whole; one
// that the close's write-out is given up for, or the create, costs nothing
// that had been produced.
TEST(DorvakBreak, AtASystemCallKeepsWhatTheStepsProduced) {
  using enum kit_test::Scratch::Injected;
  if (const auto why = kit_test::WhyWineCannotShow("a signal timed by tracing the program")) GTEST_SKIP() << *why;
  if (const auto why = kit_test::WhyQemuCannotShow("a signal timed by strace to the program's own system calls")) {
    GTEST_SKIP() << *why;
  }
  const std::string script = ExpectedScript();
  const struct {
    const char* what;
    const char* call;
    const char* file;  // the file the call is on
    int nth;
    kit_test::Scratch::Injected injected;
    std::optional<std::size_t> left;  // the script's length, or none for no script
  } cases[] = {
      {"as the 58th block write returns", "write", "dorvak.bat", 58, kBreak, 7425},
      {"the 58th block write given up", "write", "dorvak.bat", 58, kBreakGivingUp, 7425},
      {"the close's write-out given up", "write", "dorvak.bat", -1, kBreakGivingUp, script.size()},
      {"as the close's write-out returns", "write", "dorvak.bat", -1, kBreak, script.size()},
      {"as the create returns", "openat", "dorvak.bat", 1, kBreak, 0},
      {"the create given up", "openat", "dorvak.bat", 1, kBreakGivingUp, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const auto traced = scratch.RunWithSystemCallInjected(kDorvak, c.call, c.file, c.nth, c.injected);
    if (traced.whyNot) GTEST_SKIP() << *traced.whyNot;
    EXPECT_EQ(traced.outcome.exitCode, 255);
    EXPECT_EQ(traced.outcome.out, "");
    const auto left = scratch.Read("dorvak.bat");
    ASSERT_EQ(left.has_value(), c.left.has_value());
    if (!left) continue;
    EXPECT_EQ(left->size(), *c.left);
    EXPECT_TRUE(script.starts_with(*left)) << "not a start of the script";
  }
}

}  // namespace
