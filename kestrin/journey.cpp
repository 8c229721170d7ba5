// kestrin's main procedure: reads the journey, looks the destination up,
// takes the first departure that can be caught and writes the arrival.
#include "kestrin/journey.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/clock.h"
#include "kestrin/failure.h"

namespace kestrin {
namespace {

// Only characters 1 to 11 of a departure line are ever examined.
constexpr std::size_t kDepartureKept = 11;
// Room for up to this many departures is set aside before they are read:
// address space until a departure is stored there, so that a count past the
// input's end costs no memory.
constexpr std::int32_t kDeparturesReserved = 1 << 22;
// A destination line is its name, a separator and a five-character time.
constexpr std::size_t kTimeWithSeparator = 6;

struct DepartureLine {
  std::array<char, kDepartureKept> text{};
  std::uint8_t length = 0;

  std::string_view View() const { return {text.data(), length}; }
};

[[noreturn]] void RaiseInOutError(runtime::PendingResult& file, Step step) { throw EInOutError(file.Take(), step); }

// The I/O check: a pending result ends the program with EInOutError.
void Check(runtime::PendingResult& file, Step step) {
  if (file.Failed()) [[unlikely]]
    RaiseInOutError(file, step);
}

[[noreturn]] void RaiseConvertError(std::string_view field, Step step) { throw EConvertError(field, step); }

// A clock text's minutes; a field that is not an integer text ends the
// program with EConvertError.
std::int32_t Minutes(std::string_view text, Step step) {
  const ClockValue value = ClockToMinutes(text);
  if (value.badField) [[unlikely]]
    RaiseConvertError(*value.badField, step);
  return value.minutes;
}

// Characters from a 1-based start, for a count, clamped to the text.
std::string_view Substring(std::string_view text, std::int64_t start, std::int64_t count) {
  if (start < 1) start = 1;
  if (count < 0 || start > static_cast<std::int64_t>(text.size())) return {};
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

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

// Reads a line as text, keeping its first keep bytes, and skips its end.
runtime::Line ReadLine(runtime::InputFile& Input, std::size_t keep, Step step) {
  runtime::Line line = Input.ReadLine(keep);
  Check(Input, step);
  return line;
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

void Journey(runtime::InputFile& Input, runtime::OutputFile& Output) {
  // 1. Open the input, then create the output.
  Input.Open("kestrin.in");
  Check(Input, kOpenInput);
  Output.Create("kestrin.out");
  Check(Output, kOpenOutput);

  // 2-4. Start time, destination name, connection time.
  runtime::Line Line = ReadLine(Input, 5, kReadStart);
  const std::int32_t StartMinutes = Minutes(Line.head, kConvertStart);
  const std::string Destination(ReadLine(Input, std::string::npos, kReadDestination).head);
  Line = ReadLine(Input, 5, kReadConnection);
  const std::int32_t ConnectionMinutes = Minutes(Line.head, kConvertConnection);

  // 5-6. Destination scan: every line is read, and the last match wins. A
  // line whose name matches is at most the name and six characters long, so
  // no more of any line is kept.
  std::int32_t Count = ReadInteger(Input, kReadDestinationCount);
  std::int32_t DestinationMinutes = -1;
  // Index counts in 64 bits so that a count of the largest 32-bit value ends.
  for (std::int64_t Index = 1; Index <= Count; ++Index) {
    // Past the end every line reads as the same empty line: one of them
    // stands for all that are left.
    const bool pastEnd = Input.AtEnd();
    Line = ReadLine(Input, Destination.size() + kTimeWithSeparator, kReadDestinationLine);
    if (NameMatches(Line, Destination)) {
      DestinationMinutes =
          Minutes(Substring(Line.head, static_cast<std::int64_t>(Line.head.size()) - 4, 5), kConvertDestinationTime);
    }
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

  // 9. The departure table: the lines present are stored; lines the input
  // lacks read as empty lines, so they are not stored but stand in the count.
  Count = ReadInteger(Input, kReadDepartureCount);
  std::vector<DepartureLine> DepartureLines;
  DepartureLines.reserve(static_cast<std::size_t>(std::clamp(Count, 0, kDeparturesReserved)));
  for (std::int64_t Index = 1; Index <= Count && !Input.AtEnd(); ++Index) {
    const runtime::Line read = ReadLine(Input, kDepartureKept, kReadDepartureLine);
    DepartureLine& stored = DepartureLines.emplace_back();
    std::copy(read.head.begin(), read.head.end(), stored.text.begin());
    stored.length = static_cast<std::uint8_t>(read.head.size());
  }
  Check(Input, kReadDepartureLine);  // a read that failed while looking for more lines
  const auto departureAt = [&](std::int64_t Index) {
    const auto at = static_cast<std::size_t>(Index - 1);
    return at < DepartureLines.size() ? DepartureLines[at].View() : std::string_view();
  };

  // 10. Departure search: first fit in input order, on the ready day, then
  // on the next.
  std::int32_t DayOffset = 0;
  bool Caught = false;
  for (;;) {
    for (std::int64_t Index = 1; Index <= Count; ++Index) {
      const std::string_view departure = Substring(departureAt(Index), 1, 5);
      if (Minutes(departure, kConvertDeparture) + DayOffset * kMinutesPerDay >= Clock) {
        Clock = Minutes(departure, kConvertDeparture) + Minutes(Substring(departureAt(Index), 7, 5), kConvertTravel);
        Caught = true;
        break;
      }
    }
    if (Caught) break;
    if (++DayOffset == 2) break;
  }

  // 11. Arrival day.
  split = SplitDays(Clock);
  Days = split.days + Days + DayOffset;
  Clock = split.minutes;

  // 12-13. The output.
  if (Days > 0) {
    Output.Statement("Some days later\r\n");
    Check(Output, kWriteDaysLater);
  }
  WriteClock(Clock, [&](std::string_view FieldText) {
    Output.Statement(FieldText);
    Check(Output, kWriteArrival);
  });

  // 14. Close both files.
  Input.Close();
  Check(Input, kCloseInput);
  Output.Close();
  Check(Output, kCloseOutput);
}

}  // namespace kestrin
