// The departure search in one pass: each departure line is examined as it
// is read, and only the lines that settle the two days' passes are kept.
#include "kestrin/departures.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kestrin/checks.h"
#include "kestrin/journey.h"

namespace kestrin {
namespace {

// The common departure line: its eleven characters, then CR LF.
constexpr std::ptrdiff_t kCommonLine = kDepartureKept + 2;

// Whether a departure line of the common form starts at the bytes, of which
// there are at least kCommonLine: eleven bytes none below the blank, so
// neither a carriage return nor a line feed, then CR LF. The general reader
// gives such a line its eleven bytes as they are.
bool IsCommonDepartureLine(const char* at) {
  using runtime::words::HasByteBelowBlank, runtime::words::Load;
  return !HasByteBelowBlank(Load(at)) && !HasByteBelowBlank(Load(at + 3)) && std::memcmp(at + 11, "\r\n", 2) == 0;
}

}  // namespace

Departure SearchWhileReading(runtime::InputFile& Input, std::int32_t Count, std::int32_t Clock) {
  // The ready day's pass ends at the first line whose departure does not
  // convert or is not before the ready time. The next day's pass, reached
  // only when the first ends at no line, takes the first line whose
  // departure is not before the ready time less a day.
  std::optional<std::string> readyDay;
  std::optional<std::string> nextDay;
  const auto examine = [&readyDay, &nextDay, Clock](std::string_view line) {
    const ClockValue departure = ClockToMinutes(Substring(line, 1, 5));
    if (!departure.converted || departure.minutes >= Clock) {
      readyDay.emplace(line);
    } else if (!nextDay && departure.minutes + kMinutesPerDay >= Clock) {
      nextDay.emplace(line);
    }
  };

  // Every line is read before a failure of the search is raised, so that a
  // failed read is reported first. The lines of the common form that the
  // chunk holds whole are taken where they lie; each starts where the one
  // before it ends, known at once, so that the processor works on several
  // lines together. Any other line, or one the chunk cuts, goes through the
  // general reader, as do the end of the input and a failed read.
  std::int64_t Index = 1;
  while (Index <= Count) {
    const std::string_view ahead = Input.Buffered();
    const char* const first = ahead.data();
    const auto whole = static_cast<std::int64_t>(ahead.size()) / kCommonLine;
    const char* const last = first + std::min(Count - Index + 1, whole) * kCommonLine;
    const char* at = first;
    for (; !readyDay && at != last && IsCommonDepartureLine(at); at += kCommonLine) {
      const std::int32_t departure = DigitClockMinutes(at);
      if (departure < 0) {
        examine({at, kDepartureKept});
      } else if (departure >= Clock) {
        readyDay.emplace(at, kDepartureKept);
      } else if (!nextDay && departure + kMinutesPerDay >= Clock) {
        nextDay.emplace(at, kDepartureKept);
      }
    }
    while (at != last && IsCommonDepartureLine(at)) at += kCommonLine;
    Index += (at - first) / kCommonLine;
    Input.Skip(static_cast<std::size_t>(at - first));

    if (Index > Count || Input.AtEnd()) break;
    const runtime::Line line = ReadLine(Input, kDepartureKept, kReadDepartureLine);
    if (!readyDay) examine(line.head);
    ++Index;
  }
  Check(Input, kReadDepartureLine);              // a read that failed while looking for more lines
  if (!readyDay && Index <= Count) examine({});  // the lines the input lacks read as empty lines

  // The departure taken: its clock, converted again to raise the failure of
  // one that does not convert, plus its travel time.
  const auto take = [](std::string_view line) {
    return Minutes(Substring(line, 1, 5), kConvertDeparture) + Minutes(Substring(line, 7, 5), kConvertTravel);
  };
  if (readyDay) return {take(*readyDay), 0};
  if (nextDay) return {take(*nextDay), 1};
  return {Clock, 2};
}

}  // namespace kestrin
