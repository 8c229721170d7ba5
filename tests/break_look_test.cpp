// Ctrl-Break brought in by the hosts' test program right after a call's look
// for one, before the call asks the system: the point between the look and
// the system call, which no signal sent from outside can be timed to hit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/program.h"

namespace {

using kit_test::Outcome;
using kit_test::Scratch;

// A break after the look of the output's create, before its system call,
// stops the create before it empties anything: an old zemba.out is kept
// as it was, and the run ends with 255 and no report. Without the break
// the run writes its line over the old output.
TEST(BreakAfterTheLook, BeforeTheCreateKeepsTheOldOutput) {
  const struct {
    const char* at;
    int exitCode;
    const char* output;
  } cases[] = {
      {"", 0, "Green RAT\r\n"},
      {"create", 255, "keep me"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.at ? c.at : "no break");
    Scratch scratch;
    scratch.Write("zemba.in", "1984\r\n");
    scratch.Write("zemba.out", "keep me");
    const Outcome outcome = scratch.Run(kit_test::ProgramPath("break_look"), {c.at});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(scratch.Read("zemba.out"), std::optional<std::string>(c.output));
  }
}

// A break after the read's look, just before it waits on a pipe that has a
// writer who never writes: the wait still ends, and the run with it, with
// 255, the output created and empty. A run that waited on would be killed
// after a bound far past its time, which the exit code of timeout shows.
TEST(BreakAfterTheLook, BeforeAWaitOnAPipeEndsTheWait) {
  if (const auto why = kit_test::WhyWineCannotShow("a read of a pipe woken by Ctrl-Break")) GTEST_SKIP() << *why;
  Scratch scratch;
  ASSERT_EQ(mkfifo(scratch.Path("zemba.in").c_str(), 0600), 0);
  const int writer = open(scratch.Path("zemba.in").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  constexpr int kTimedOut = 124;  // timeout's own exit code
  const Outcome outcome = scratch.RunCommand({"timeout", "-k", "5", "20", kit_test::ProgramPath("break_look"), "read"});
  close(writer);
  ASSERT_NE(outcome.exitCode, kTimedOut) << "still waiting on the pipe after 20 seconds: the break was lost";
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(scratch.Read("zemba.out"), "");
}

}  // namespace
