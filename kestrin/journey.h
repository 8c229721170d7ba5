// kestrin's main procedure: from "kestrin.in" to "kestrin.out".
#pragma once

#include <cstdint>

#include "kestrin/departures.h"
#include "runtime/linefile.h"

namespace kestrin {

// The places that a failure report names: the procedure's step number in
// the high byte, the operation within the step in the low byte.
enum Step : std::uint32_t {
  kOpenInput = 0x0101,
  kOpenOutput = 0x0102,
  kReadStart = 0x0201,
  kConvertStart = 0x0202,
  kReadDestination = 0x0301,
  kReadConnection = 0x0401,
  kConvertConnection = 0x0402,
  kReadDestinationCount = 0x0501,
  kReadDestinationLine = 0x0601,
  kConvertDestinationTime = 0x0602,
  kWriteImpossible = 0x0701,
  kCloseAfterImpossible = 0x0702,
  kReadDepartureCount = 0x0901,
  kReadDepartureLine = 0x0902,
  kConvertDeparture = 0x0A01,
  kConvertTravel = 0x0A02,
  kWriteDaysLater = 0x0C01,
  kWriteArrival = 0x0D01,
  kCloseInput = 0x0E01,
  kCloseOutput = 0x0E02,
};

// Runs the journey computation on the two files, which it opens and closes,
// with the departure search given. Throws Failure at the first failure;
// what was written stays buffered.
void Journey(runtime::InputFile& Input, runtime::OutputFile& Output, DepartureSearch search = SearchWhileReading);

}  // namespace kestrin
