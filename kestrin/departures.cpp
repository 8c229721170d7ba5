// The departure search in one pass: each departure line is examined as it
// is read, and only the lines that settle the two days' passes are kept.
#include "kestrin/departures.h"

#include <optional>
#include <string>
#include <string_view>

#include "kestrin/checks.h"
#include "kestrin/journey.h"

namespace kestrin {

Departure SearchWhileReading(runtime::InputFile& Input, std::int32_t Count, std::int32_t Clock) {
  // The ready day's pass ends at the first line whose departure does not
  // convert or is not before the ready time. The next day's pass, reached
  // only when the first ends at no line, takes the first line whose
  // departure is not before the ready time less a day.
  std::optional<std::string> readyDay;
  std::optional<std::string> nextDay;
  const auto examine = [&](std::string_view line) {
    const ClockValue departure = ClockToMinutes(Substring(line, 1, 5));
    if (!departure.converted || departure.minutes >= Clock) {
      readyDay.emplace(line);
    } else if (!nextDay && departure.minutes + kMinutesPerDay >= Clock) {
      nextDay.emplace(line);
    }
  };

  // Every line is read before a failure of the search is raised, so that a
  // failed read is reported first.
  std::int64_t Index = 1;
  for (; Index <= Count && !Input.AtEnd(); ++Index) {
    const runtime::Line line = ReadLine(Input, kDepartureKept, kReadDepartureLine);
    if (!readyDay) examine(line.head);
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
