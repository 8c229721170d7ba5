// The departure search over a table of every departure line read, in the
// order the procedure states it: all lines stored, then one pass for the
// ready day and one for the next. Not part of the program: the model that
// the one-pass search is held to.
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/checks.h"
#include "kestrin/departures.h"
#include "kestrin/journey.h"

namespace kestrin {

Departure SearchTable(runtime::InputFile& Input, std::int32_t Count, std::int32_t Clock) {
  // The departure table: the lines present are stored; lines the input
  // lacks read as empty lines.
  std::vector<std::string> DepartureLines;
  for (std::int64_t Index = 1; Index <= Count && !Input.AtEnd(); ++Index) {
    DepartureLines.emplace_back(ReadLine(Input, kDepartureKept, kReadDepartureLine).head);
  }
  Check(Input, kReadDepartureLine);  // a read that failed while looking for more lines
  const auto departureAt = [&](std::int64_t Index) {
    const auto at = static_cast<std::size_t>(Index - 1);
    return at < DepartureLines.size() ? std::string_view(DepartureLines[at]) : std::string_view();
  };

  // First fit in input order, on the ready day, then on the next.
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
  return {Clock, DayOffset};
}

}  // namespace kestrin
