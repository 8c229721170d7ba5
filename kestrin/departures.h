// The departure lines and their search: how kestrin's main procedure finds
// the departure taken once it has read the departure count.
#pragma once

#include <cstdint>

#include "runtime/linefile.h"

namespace kestrin {

// What the search leaves: the arrival clock (departure plus travel, without
// the day offset), or the ready time when nothing was caught; and the day
// offset, 0 for the ready day, 1 for the next, 2 when nothing was caught.
struct Departure {
  std::int32_t Clock;
  std::int32_t DayOffset;
};

// Reads up to Count departure lines and searches them, first fit in input
// order, for the first departure at or after Clock on the ready day, then on
// the next. Lines the input lacks read as empty lines. Every line is read
// before a failure of the search is raised, so that a failed read is
// reported ahead of a departure that does not convert: the table search
// reads every line before it examines any, the one-pass search examines
// each as it is read.
using DepartureSearch = Departure (*)(runtime::InputFile& Input, std::int32_t Count, std::int32_t Clock);

// The search settled while the lines are read, keeping no more of them than
// the line that settles each day's pass: memory that does not grow with them.
Departure SearchWhileReading(runtime::InputFile& Input, std::int32_t Count, std::int32_t Clock);

// The same search over a table of every line read, as the procedure is
// written: the model that the one-pass search is held to.
Departure SearchTable(runtime::InputFile& Input, std::int32_t Count, std::int32_t Clock);

}  // namespace kestrin
