// The end of the I/O-checked run on the host held in memory: a Ctrl-Break
// that comes during the last closes, which look for none, still ends the
// run with 255 and no report, the files closed as at a normal end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/memory.h"
#include "runtime/iocheck.h"

namespace iocheck {
namespace {

constexpr Place kReadYear{0x0001, 0x0004};
constexpr Place kEnd{0x0001, 0x0008};

struct Ended {
  int exitCode = -1;
  std::string output;
  std::string report;
};

// A run as zemba makes it: the input opened, the output created, a number
// read, one statement, the end. The input's read fails when readFails.
Ended RunToTheEnd(const char* breakAtClose, bool readFails) {
  memory_host::Reset();
  memory_host::SetFile("zemba.in", "1984\r\n");
  if (readFails) memory_host::SetReadFailure(0);
  if (breakAtClose) memory_host::SetBreakAtClose(breakAtClose);
  Ended ended;
  try {
    Start();
    const auto files = std::make_unique<Streams>();
    files->Input.Open("zemba.in");
    files->Output.Create("zemba.out");
    Check(*files, {0x0001, 0x0003});
    files->Input.ReadRun();
    Check(*files, kReadYear);
    files->Output.Statement("Wood Rat\r\n");
    Check(*files, {0x0001, 0x0007});
    End(*files, kEnd);
  } catch (const memory_host::Exited& exited) {
    ended.exitCode = exited.code;
  }
  ended.output = memory_host::File("zemba.out").value_or("(none)");
  ended.report = memory_host::StandardOutputText();
  return ended;
}

TEST(RunEnd, BreakDuringTheLastClosesGives255) {
  const struct {
    const char* what;
    const char* breakAtClose;
    bool readFails;
    int exitCode;
    const char* output;
    const char* report;
  } cases[] = {
      {"no break", nullptr, false, 0, "Wood Rat\r\n", ""},
      {"at the output's close", "zemba.out", false, 255, "Wood Rat\r\n", ""},
      {"at the input's close, the last", "zemba.in", false, 255, "Wood Rat\r\n", ""},
      {"a failure, no break", nullptr, true, 162, "", "Runtime error 162 at 0001:0004.\r\n"},
      {"a failure, at the output's close", "zemba.out", true, 255, "", ""},
      {"a failure, at the input's close", "zemba.in", true, 255, "", ""},
  };
  for (const auto& c : cases) {
    const Ended ended = RunToTheEnd(c.breakAtClose, c.readFails);
    EXPECT_EQ(ended.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(ended.output, c.output) << c.what;
    EXPECT_EQ(ended.report, c.report) << c.what;
  }
}

}  // namespace
}  // namespace iocheck
