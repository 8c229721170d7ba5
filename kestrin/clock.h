// Clock times: integer texts, clock texts as minutes, the day split and
// the writing of a minutes-of-day value as HH:MM. Pure functions only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

inline constexpr std::int32_t kMinutesPerHour = 60;
inline constexpr std::int32_t kMinutesPerDay = 1440;

// The value of an integer text: blanks, a sign, then decimal digits or a
// hexadecimal number after "$", "x", "X", "0x" or "0X"; nothing else.
std::optional<std::int32_t> IntegerFromText(std::string_view text);

// A clock text's minutes, or the field that is not an integer text. Plain
// members rather than an optional field, which the compiler clears and
// copies whole on every conversion of a departure.
struct ClockValue {
  std::int32_t minutes = 0;
  bool converted = true;
  std::string_view badField;  // when not converted
};

// The hour field, characters 1 and 2, and the minute field, characters 4
// and 5, converted one after the other.
ClockValue ClockFieldsToMinutes(std::string_view text);

// The minutes of the common clock text, five bytes with two digits in each
// field, whatever the third byte is; -1 for five bytes of any other form.
// A plain value, so that a caller keeps it in a register.
inline std::int32_t DigitClockMinutes(const char* text) {
  const auto digit = [&](std::size_t at) { return static_cast<unsigned>(text[at] - '0'); };
  if (std::max({digit(0), digit(1), digit(3), digit(4)}) > 9) return -1;  // one branch, not four
  return static_cast<std::int32_t>((digit(0) * 10 + digit(1)) * kMinutesPerHour + digit(3) * 10 + digit(4));
}

// A clock text's minutes. The common text is read directly; any other goes
// through the integer conversion of each field.
inline ClockValue ClockToMinutes(std::string_view text) {
  if (text.size() >= 5) {
    if (const std::int32_t minutes = DigitClockMinutes(text.data()); minutes >= 0) return {minutes, true, {}};
  }
  return ClockFieldsToMinutes(text);
}

// The message of a failed conversion.
std::string ConversionMessage(std::string_view text);

// Whole days and minutes of the day; both truncate toward zero.
struct DaySplit {
  std::int32_t days;
  std::int32_t minutes;
};
constexpr DaySplit SplitDays(std::int32_t minutes) { return {minutes / kMinutesPerDay, minutes % kMinutesPerDay}; }

// "0" below 10, then the value in decimal.
std::string ClockField(std::int32_t value);

// Writes a minutes-of-day value as two output statements, the hour field
// with ":" and the minute field; statement(text) performs one of them.
template <typename Statement>
void WriteClock(std::int32_t minutes, Statement statement) {
  std::int32_t FieldValue = minutes / kMinutesPerHour;
  statement(ClockField(FieldValue) + ":");
  FieldValue = minutes % kMinutesPerHour;
  statement(ClockField(FieldValue));
}

}  // namespace kestrin
