// The I/O-checked run's Ctrl-Break (runtime/iocheck.h), through the two
// programs it runs: zemba's and dorvak's own main procedures on the host
// held in memory, with Ctrl-Break just before or during each host call of a
// normal run in turn. Every run ends with 255 and no report, and its output
// file holds exactly what the program had produced by the step at which the
// break was taken. It sits beside the run it tests, not beside either
// program, since the table of calls covers both.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/memory.h"

// The programs' main procedures, built for this test under these names.
int RunZemba();
int RunDorvak();

namespace {

using memory_host::BreakTime;

// What a break at a call leaves in the output file.
enum class Left {
  kNoFile,      // the file was never created
  kEmpty,       // created, nothing written
  kWholeLines,  // everything up to the end of the line that the call's block ends in
  kEverything,  // the whole output
};

// The calls of a run, each by the text it is logged with up to its first
// blank or whole, and what a break before it and one during it leave.
struct Call {
  std::string_view logged;
  Left before;
  Left during;
};

struct Program {
  const char* name;
  std::function<int()> main;
  const char* output;
  std::optional<std::string> input;  // zemba.in, for zemba
  std::size_t readLimit;             // the most bytes one read hands over
  std::vector<Call> calls;
};

struct Ended {
  int exitCode = -1;
  std::optional<std::string> output;
  std::string report;
  std::vector<std::string> calls;
};

// The program run with a break at each of those calls.
using Breaks = std::vector<std::pair<std::size_t, BreakTime>>;

Ended RunWith(const Program& program, const Breaks& breaks) {
  memory_host::Reset();
  if (program.input) memory_host::SetFile("zemba.in", *program.input);
  memory_host::SetReadLimit(program.readLimit);
  for (const auto& [call, time] : breaks) memory_host::SetBreakAt(call, time);
  Ended ended;
  try {
    program.main();
  } catch (const memory_host::Exited& exited) {
    ended.exitCode = exited.code;
  }
  ended.output = memory_host::File(program.output);
  ended.report = memory_host::StandardOutputText();
  ended.calls = memory_host::Calls();
  return ended;
}

// The kind of call a logged line is: its text up to the first blank, or
// the whole text where the table names it whole.
const Call* Find(const Program& program, const std::string& logged) {
  for (const Call& call : program.calls) {
    if (logged == call.logged || logged.substr(0, logged.find(' ')) == call.logged) return &call;
  }
  return nullptr;
}

// zemba's calls, whichever way its year is read.
const std::vector<Call> kZembaCalls = {
    {"open zemba.in", Left::kNoFile, Left::kNoFile}, {"create", Left::kNoFile, Left::kEmpty},
    {"query", Left::kEmpty, Left::kEmpty},           {"read", Left::kEmpty, Left::kEmpty},
    {"write", Left::kEverything, Left::kEverything}, {"close", Left::kEverything, Left::kEverything},
};

const Program kPrograms[] = {
    {"zemba", RunZemba, "zemba.out", "1984\r\n", static_cast<std::size_t>(-1), kZembaCalls},
    {"zemba, the year read in pieces", RunZemba, "zemba.out", " \t-1984  \r\n", 2, kZembaCalls},
    {"dorvak",
     RunDorvak,
     "dorvak.bat",
     std::nullopt,
     static_cast<std::size_t>(-1),
     {{"create", Left::kNoFile, Left::kEmpty},
      {"query", Left::kEmpty, Left::kEmpty},
      {"write 128", Left::kWholeLines, Left::kWholeLines},
      {"write", Left::kEverything, Left::kEverything},
      {"close", Left::kEverything, Left::kEverything}}},
};

TEST(BreakAtEveryCall, EndsWith255AndKeepsWhatTheStepsBeforeProduced) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const Ended normal = RunWith(program, {});
    ASSERT_EQ(normal.exitCode, 0);
    ASSERT_TRUE(normal.output);
    const std::string& whole = *normal.output;
    ASSERT_FALSE(whole.empty());
    std::size_t written = 0;  // the bytes handed to the writes up to the call
    for (std::size_t at = 0; at < normal.calls.size(); ++at) {
      const std::string& logged = normal.calls[at];
      const Call* call = Find(program, logged);
      ASSERT_NE(call, nullptr) << "a call the table does not know: " << logged;
      if (logged.starts_with("write ")) written += std::stoul(logged.substr(6));
      const auto expected = [&](Left left) -> std::optional<std::string> {
        switch (left) {
          case Left::kNoFile:
            return std::nullopt;
          case Left::kEmpty:
            return "";
          case Left::kWholeLines:
            return whole.substr(0, whole.find('\n', written - 1) + 1);
          case Left::kEverything:
            break;
        }
        return whole;
      };
      for (const BreakTime time : {BreakTime::kBefore, BreakTime::kDuring}) {
        const bool before = time == BreakTime::kBefore;
        const char* when = before ? "before" : "during";
        const Ended ended = RunWith(program, {{at, time}});
        EXPECT_EQ(ended.exitCode, 255) << when << " call " << at << ", " << logged;
        EXPECT_EQ(ended.report, "") << when << " call " << at << ", " << logged;
        EXPECT_EQ(ended.output, expected(before ? call->before : call->during))
            << when << " call " << at << ", " << logged;
      }
    }
  }
}

// A second break while the output is still being written after the first
// gives up what is left, so that a run whose output never drains can still
// be stopped: breaks before dorvak's 20th block write and before the write
// that tries that block again leave the 19 blocks written before.
TEST(BreakAtEveryCall, ASecondBreakGivesUpWhatIsLeft) {
  const Program& dorvak = kPrograms[2];
  const Ended normal = RunWith(dorvak, {});
  const std::size_t write20 = 2 + 19;  // after the create and the query
  ASSERT_EQ(normal.calls.at(write20), "write 128");
  const Ended ended = RunWith(dorvak, {{write20, BreakTime::kBefore}, {write20 + 1, BreakTime::kBefore}});
  EXPECT_EQ(ended.exitCode, 255);
  EXPECT_EQ(ended.report, "");
  ASSERT_TRUE(ended.output);
  EXPECT_EQ(*ended.output, normal.output->substr(0, 19 * 128));
}

}  // namespace
