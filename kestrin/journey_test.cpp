// kestrin's journey computation on the host held in memory, where every
// read of the input fails from a chosen byte on: the failure is reported at
// the read it fails, and lines after the last departure line are never
// read, whatever the size of the pieces the input arrives in.
#include "kestrin/journey.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "host/memory.h"
#include "kestrin/failure.h"

namespace kestrin {
namespace {

// Lines joined by CR LF, with a line end after each.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string ReadFailedAt(const char* place) {
  return std::string("Exception EInOutError in module kestrin at ") + place + ".\r\nI/O error 31.\r\n";
}

// What the run leaves: "kestrin.out" and the failure report, if any.
struct Result {
  std::string output;
  std::string report;
};

Result RunJourney(const std::string& input, std::size_t readLimit, std::size_t failureOffset) {
  memory_host::Reset();
  memory_host::SetFile("kestrin.in", input);
  memory_host::SetReadLimit(readLimit);
  memory_host::SetReadFailure(failureOffset);
  runtime::InputFile Input;
  runtime::OutputFile Output;
  Result result;
  try {
    Journey(Input, Output);
  } catch (const Failure& failure) {
    Output.Flush();
    Input.Close();
    Output.Close();
    result.report = FormatReport(failure, "kestrin");
  }
  result.output = memory_host::File("kestrin.out").value_or("(none)");
  return result;
}

// Ready at 09:15: the 07:00 departure is too early, the 10:30 one is taken.
const std::string kJourney = CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "3", "07:00 01:00",
                                   "10:30 00:10", "09:20 00:10", "after the departures"});
const std::string kBadFirst =
    CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "2", "xx:00 01:00", "10:30 00:10"});

TEST(JourneyOnAMemoryHost, ReadFailures) {
  const struct {
    const char* what;
    const std::string& input;
    const char* failsFrom;  // reads fail from the first byte of its first occurrence on
    std::string output;
    std::string report;
  } cases[] = {
      {"at the first line's start", kJourney, "08:00", "", ReadFailedAt("00000201")},
      {"at a departure line's start, before the one taken", kJourney, "10:30 00:10", "", ReadFailedAt("00000902")},
      {"at a departure line's start, after the one taken", kJourney, "09:20 00:10", "", ReadFailedAt("00000902")},
      {"inside a departure line", kJourney, ":10\r\n09:20", "", ReadFailedAt("00000902")},
      {"between a departure line's CR and LF", kJourney, "\n09:20", "", ReadFailedAt("00000902")},
      {"after a departure that does not convert", kBadFirst, "10:30", "", ReadFailedAt("00000902")},
      {"at the line after the last departure line", kJourney, "after", "10:40", ""},
  };
  // Pieces of one byte put a chunk's edge at every line's start; seven bytes
  // put some inside the lines.
  constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  for (const auto& c : cases) {
    const std::size_t offset = c.input.find(c.failsFrom);
    ASSERT_NE(offset, std::string::npos) << c.what;
    for (const std::size_t pieces : {kWhole, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + (pieces == kWhole ? "any size" : std::to_string(pieces)));
      const Result result = RunJourney(c.input, pieces, offset);
      EXPECT_EQ(result.report, c.report);
      EXPECT_EQ(result.output, c.output);
    }
  }
}

}  // namespace
}  // namespace kestrin
