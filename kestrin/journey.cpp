// kestrin's main procedure: reads the journey, looks the destination up,
// takes the first departure that can be caught and writes the arrival.
#include "kestrin/journey.h"

#include <string>
#include <string_view>

#include "kestrin/checks.h"

namespace kestrin {
namespace {

// A destination line is its name, a separator and a five-character time.
constexpr std::size_t kTimeWithSeparator = 6;

// Reads an integer, then skips the rest of its line: 0 at the end of the
// input, the pending result 106 for a run that is not an integer text.
std::int32_t ReadInteger(runtime::InputFile& Input, Step step) {
  const runtime::Run run = Input.ReadRun();
  std::int32_t value = 0;
  if (!run.empty()) {
    if (const auto converted = IntegerFromText(run)) {
      value = *converted;
    } else {
      Input.Fail(runtime::kInvalidNumber);
    }
  }
  Input.SkipLine();
  Check(Input, step);
  return value;
}

// Whether the name of a destination line, all but its last six characters,
// is the wanted one. A line cut after the name and six characters is longer
// than any line that matches.
bool NameMatches(const runtime::Line& line, std::string_view Destination) {
  if (line.cut) return false;
  const std::size_t length = line.head.size();
  const std::size_t nameLength = length > kTimeWithSeparator ? length - kTimeWithSeparator : 0;
  return nameLength == Destination.size() && line.head.starts_with(Destination);
}

}  // namespace

void Journey(runtime::InputFile& Input, runtime::OutputFile& Output, DepartureSearch search) {
  // 1. Open the input, then create the output.
  Input.Open("kestrin.in");
  Check(Input, kOpenInput);
  Output.Create("kestrin.out");
  Check(Output, kOpenOutput);

  // 2-4. Start time, destination name, connection time.
  const runtime::Line startLine = ReadLine(Input, 5, kReadStart);
  const std::int32_t StartMinutes = Minutes(startLine.head, kConvertStart);
  const std::string Destination(ReadLine(Input, std::string::npos, kReadDestination).head);
  const runtime::Line connectionLine = ReadLine(Input, 5, kReadConnection);
  const std::int32_t ConnectionMinutes = Minutes(connectionLine.head, kConvertConnection);

  // 5-6. Destination scan: every line is read, and the last match wins. A
  // line whose name matches is at most the name and six characters long, so
  // no more of any line is kept.
  std::int32_t Count = ReadInteger(Input, kReadDestinationCount);
  std::int32_t DestinationMinutes = -1;
  const std::size_t keep = Destination.size() + kTimeWithSeparator;
  const auto examine = [&](const runtime::Line& line) {
    if (NameMatches(line, Destination)) {
      DestinationMinutes =
          Minutes(Substring(line.head, static_cast<std::int64_t>(line.head.size()) - 4, 5), kConvertDestinationTime);
    }
  };
  // Index counts in 64 bits so that a count of the largest 32-bit value ends.
  // The lines that the chunk holds whole are read where they lie; the
  // general reader takes any other, the end of the input and a failed read.
  for (std::int64_t Index = 1; Index <= Count; ++Index) {
    Index += Input.ReadLinesInChunk(keep, Count - Index + 1, examine);
    if (Index > Count) break;
    // Past the end every line reads as the same empty line: one of them
    // stands for all that are left.
    const bool pastEnd = Input.AtEnd();
    examine(ReadLine(Input, keep, kReadDestinationLine));
    if (pastEnd) break;
  }

  // 7. Not found: "Impossible", and the halt closes both files.
  if (DestinationMinutes == -1) {
    Output.Statement("Impossible\r\n");
    Check(Output, kWriteImpossible);
    Input.Close();
    Check(Input, kCloseAfterImpossible);
    Output.Close();
    Check(Output, kCloseAfterImpossible);
    return;
  }

  // 8. Ready time, split into days and minutes of the day.
  DaySplit split = SplitDays(StartMinutes + ConnectionMinutes + DestinationMinutes);
  std::int32_t Days = split.days;
  std::int32_t Clock = split.minutes;

  // 9. Departure count.
  Count = ReadInteger(Input, kReadDepartureCount);

  // 10. The departure lines, read and searched: first fit in input order,
  // on the ready day, then on the next.
  const Departure taken = search(Input, Count, Clock);
  Clock = taken.Clock;
  const std::int32_t DayOffset = taken.DayOffset;

  // 11. Arrival day.
  split = SplitDays(Clock);
  Days = split.days + Days + DayOffset;
  Clock = split.minutes;

  // 12-13. The output.
  if (Days > 0) {
    Output.Statement("Some days later\r\n");
    Check(Output, kWriteDaysLater);
  }
  WriteClock(Clock, [&](std::string_view fieldText) {
    Output.Statement(fieldText);
    Check(Output, kWriteArrival);
  });

  // 14. Close both files.
  Input.Close();
  Check(Input, kCloseInput);
  Output.Close();
  Check(Output, kCloseOutput);
}

}  // namespace kestrin
