// Departure lines of the common form a block at a time: whether every
// line of a block is a clock of four digits about its separator, one more
// character, a travel time of five characters (any byte from the blank up
// in the separators and the travel time), then CR LF; and a bound on the
// latest departure among them. Pure functions over the bytes, in
// plain loops that the compiler turns into vector code.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "kestrin/checks.h"
#include "kestrin/clock.h"

namespace kestrin::departure_block {

// The common departure line: its eleven characters, then CR LF.
inline constexpr std::size_t kCommonLine = kDepartureKept + 2;
inline constexpr std::size_t kLines = 32;
inline constexpr std::size_t kBytes = kLines * kCommonLine;  // 416

// What each byte of a block may be: from low to low + span, as unsigned
// bytes. The clock's four digits; the separator and the travel time any
// byte but those below the blank, as the line-at-a-time check allows; then
// CR and LF. And which bytes are the tens and the units of an hour.
struct BlockForm {
  std::array<unsigned char, kBytes> low{};
  std::array<unsigned char, kBytes> span{};
  std::array<unsigned char, kBytes> hourTens{};
  std::array<unsigned char, kBytes> hourUnits{};
};

constexpr BlockForm MakeBlockForm() {
  BlockForm form;
  for (std::size_t at = 0; at < kBytes; ++at) {
    const std::size_t place = at % kCommonLine;
    unsigned char low = ' ', span = 0xff - ' ';
    if (place == 0 || place == 1 || place == 3 || place == 4) low = '0', span = 9;
    if (place == kDepartureKept) low = '\r', span = 0;
    if (place == kDepartureKept + 1) low = '\n', span = 0;
    form.low[at] = low;
    form.span[at] = span;
    form.hourTens[at] = place == 0 ? 0xff : 0;
    form.hourUnits[at] = place == 1 ? 0xff : 0;
  }
  return form;
}

inline constexpr BlockForm kBlockForm = MakeBlockForm();

// What a look at a block found: whether it is kLines common lines with
// digit clocks, and if so a departure that none of theirs is later than:
// the largest tens and the largest units of their hours, and 99 minutes.
struct BlockScan {
  bool digits;
  std::int32_t bound;
};

inline BlockScan ScanBlock(const char* bytes) {
  std::uint8_t outside = 0;
  unsigned char tens = 0, units = 0;
  for (std::size_t at = 0; at < kBytes; ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    const auto offset = static_cast<unsigned char>(byte - kBlockForm.low[at]);
    outside = static_cast<std::uint8_t>(outside | (offset > kBlockForm.span[at] ? 1 : 0));
    tens = std::max(tens, static_cast<unsigned char>(byte & kBlockForm.hourTens[at]));
    units = std::max(units, static_cast<unsigned char>(byte & kBlockForm.hourUnits[at]));
  }
  const std::int32_t hours = (tens - '0') * 10 + (units - '0');
  return {outside == 0, hours * kMinutesPerHour + 99};
}

// The latest departure of a block of common lines with digit clocks, in minutes, as
// DigitClockMinutes reads each.
inline std::int32_t LatestDeparture(const char* bytes) {
  std::int32_t latest = 0;
  for (std::size_t line = 0; line < kLines; ++line) {
    const char* clock = bytes + line * kCommonLine;
    const auto digit = [clock](std::size_t at) { return static_cast<std::int32_t>(clock[at] - '0'); };
    latest = std::max(latest, (digit(0) * 10 + digit(1)) * kMinutesPerHour + digit(3) * 10 + digit(4));
  }
  return latest;
}

}  // namespace kestrin::departure_block
