// Departure lines of the common form a block at a time: whether every
// line of a block is a clock of four digits about its separator, one more
// character, a travel time of five characters (any byte from the blank up
// in the separators and the travel time), then CR LF; and a bound on the
// latest departure among them; and the cheap look that passes a block whose
// hours all lie in a box before the ready time. Pure functions over the
// bytes, in plain loops that the compiler turns into vector code.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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

// A box of hours: the tens from 0 to tens and the units from 0 to units.
struct HourBox {
  int tens;
  int units;
};

constexpr int Hours(HourBox box) { return (box.tens + 1) * (box.units + 1); }

// The box of hours whose every line, with any digit minutes up to 99, is
// before the ready time Clock, (10 * tens + units) * 60 + 99 < Clock, and
// that holds the most hours: the digits of the largest such hour, or one
// tens fewer with every units digit, whichever holds more. None where no
// hour fits, a ready time before 01:40, as 00:99 is 99 minutes.
constexpr std::optional<HourBox> BoxBefore(std::int32_t Clock) {
  if (Clock < 100) return std::nullopt;
  const int last = std::min<std::int32_t>(99, (Clock - 100) / kMinutesPerHour);
  const HourBox digits = {last / 10, last % 10};
  const HourBox fewerTens = {last / 10 - 1, 9};
  return Hours(fewerTens) > Hours(digits) ? fewerTens : digits;
}

// The cheap look's form for a box of hours: what each byte of a block may
// be, as BlockForm says but with the hour's tens and units held to the
// box, put so that one add and one signed compare test a byte. The byte
// plus shift[at] is, as a signed byte, its offset above BlockForm's low
// less 128, and the byte is in the form where that is at most top[at], the
// span less 128.
struct BoxForm {
  std::array<unsigned char, kBytes> shift{};
  std::array<signed char, kBytes> top{};
};

constexpr BoxForm MakeBoxForm(HourBox box) {
  BoxForm form;
  for (std::size_t at = 0; at < kBytes; ++at) {
    const std::size_t place = at % kCommonLine;
    const int span = place == 0 ? box.tens : place == 1 ? box.units : kBlockForm.span[at];
    form.shift[at] = static_cast<unsigned char>(0x80 - kBlockForm.low[at]);
    form.top[at] = static_cast<signed char>(span - 0x80);
  }
  return form;
}

// The blocks that one cheap look takes together, so that its reduction
// and the form's loads are paid once for all of them.
inline constexpr std::size_t kBlocksPerLook = 8;

// Whether every byte of a number of blocks from bytes on is in the box
// form. Then each byte is in BlockForm and each hour's digits are in the
// box, so ScanBlock finds digits and a bound no later than the box's last
// hour and 99 minutes, which BoxBefore put before the ready time: every
// block that this look passes, ScanBlock alone passes too. One pass over
// the bytes and one reduction, the signed compares' masks gathered by or.
template <std::size_t blocks>
bool InBox(const BoxForm& form, const char* bytes) {
  signed char outside = 0;
  for (std::size_t at = 0; at < kBytes; ++at) {
    const unsigned char shift = form.shift[at];
    const signed char top = form.top[at];
    for (std::size_t block = 0; block < blocks; ++block) {
      const auto byte = static_cast<unsigned char>(bytes[block * kBytes + at]);
      const auto moved = static_cast<signed char>(byte + shift);
      outside = static_cast<signed char>(outside | (moved > top ? -1 : 0));
    }
  }
  return outside == 0;
}

}  // namespace kestrin::departure_block
