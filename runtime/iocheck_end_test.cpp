// The end of the I/O-checked run on the host held in memory: a Ctrl-Break
// that comes at the last steps, during the last closes too, still ends the
// run with 255 and no report, the files closed as at a normal end and the
// output written out whatever call saw the break first; a close that fails
// is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/memory.h"
#include "runtime/iocheck.h"

namespace iocheck {
namespace {

using memory_host::BreakTime;

constexpr Place kReadYear{0x0001, 0x0004};
constexpr Place kEnd{0x0001, 0x0008};

struct Ended {
  int exitCode = -1;
  std::string output;
  std::string report;
};

// A break set to come before or during the call logged as that text.
struct BreakAt {
  const char* call = nullptr;
  BreakTime time = BreakTime::kDuring;
};

// A run as zemba makes it: the input opened, the output created, a number
// read, one statement, the end. The input's read fails when readFails, the
// close of the file named closeFails with the write-protected code; the
// break comes at the call given, found in the calls of the same run
// without one.
Ended RunToTheEnd(BreakAt at, bool readFails, const char* closeFails) {
  std::size_t call = static_cast<std::size_t>(-1);
  for (const bool clean : {true, false}) {
    memory_host::Reset();
    memory_host::SetFile("zemba.in", "1984\r\n");
    if (readFails) memory_host::SetReadFailure(0);
    if (closeFails) memory_host::SetCloseFailure(closeFails, host::kWriteProtected);
    if (!clean && at.call) memory_host::SetBreakAt(call, at.time);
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
    if (clean && at.call) {
      const auto& calls = memory_host::Calls();
      const auto found = std::find(calls.begin(), calls.end(), at.call);
      if (found == calls.end()) ADD_FAILURE() << "no call " << at.call;
      call = static_cast<std::size_t>(found - calls.begin());
      continue;
    }
    ended.output = memory_host::File("zemba.out").value_or("(none)");
    ended.report = memory_host::StandardOutputText();
    return ended;
  }
  return {};
}

// The closes' results are taken at the end: a failed close is reported
// there unless an earlier failure or a break ended the run.
TEST(RunEnd, BreaksAndFailedClosesAtTheLastSteps) {
  const struct {
    const char* what;
    BreakAt at;
    bool readFails;
    const char* closeFails;
    int exitCode;
    const char* output;
    const char* report;
  } cases[] = {
      {"no break", {}, false, nullptr, 0, "Wood Rat\r\n", ""},
      {"before the close's write-out", {"write 10", BreakTime::kBefore}, false, nullptr, 255, "Wood Rat\r\n", ""},
      {"during the close's write-out", {"write 10", BreakTime::kDuring}, false, nullptr, 255, "Wood Rat\r\n", ""},
      {"before the output's close", {"close zemba.out", BreakTime::kBefore}, false, nullptr, 255, "Wood Rat\r\n", ""},
      {"during the output's close", {"close zemba.out"}, false, nullptr, 255, "Wood Rat\r\n", ""},
      {"during the input's close, the last", {"close zemba.in"}, false, nullptr, 255, "Wood Rat\r\n", ""},
      {"a failure, no break", {}, true, nullptr, 162, "", "Runtime error 162 at 0001:0004.\r\n"},
      {"a failure, during the output's close", {"close zemba.out"}, true, nullptr, 255, "", ""},
      {"a failure, during the input's close", {"close zemba.in"}, true, nullptr, 255, "", ""},
      {"the input's close fails", {}, false, "zemba.in", 150, "Wood Rat\r\n", "Runtime error 150 at 0001:0008.\r\n"},
      {"the output's close fails", {}, false, "zemba.out", 150, "Wood Rat\r\n", "Runtime error 150 at 0001:0008.\r\n"},
      {"a failure, then the input's close fails", {}, true, "zemba.in", 162, "", "Runtime error 162 at 0001:0004.\r\n"},
      {"the input's close fails, a break during the output's",
       {"close zemba.out"},
       false,
       "zemba.in",
       255,
       "Wood Rat\r\n",
       ""},
      {"the input's close fails, a break during it", {"close zemba.in"}, false, "zemba.in", 255, "Wood Rat\r\n", ""},
  };
  for (const auto& c : cases) {
    const Ended ended = RunToTheEnd(c.at, c.readFails, c.closeFails);
    EXPECT_EQ(ended.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(ended.output, c.output) << c.what;
    EXPECT_EQ(ended.report, c.report) << c.what;
  }
}

}  // namespace
}  // namespace iocheck
