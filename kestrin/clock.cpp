// Clock times: integer texts, clock texts as minutes, the clock fields.
#include "kestrin/clock.h"

#include <algorithm>

#include "runtime/number.h"

namespace kestrin {
namespace {

// Converts clock text by fixed position: two characters from offset 0 are the hour, two from
// offset 3 the minute, whatever stands between. The hour goes first, so it is the one named when
// both are bad. That name is a view into the caller's text, which must outlive the result.
std::string_view Field(std::string_view text, std::size_t start) {
  return start < text.size() ? text.substr(start, 2) : std::string_view();
}

}  // namespace

std::optional<std::int32_t> IntegerFromText(std::string_view text) {
  // For blanks alone the search gives npos; the minimum cuts that to the text's length, as
  // removing more is undefined.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);

  std::optional<std::uint32_t> value;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    value = runtime::HexDigits(text.substr(2));
  } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
    value = runtime::HexDigits(text.substr(1));
  } else {
    value = runtime::DecimalDigits(text, negative);
  }
  if (!value) return std::nullopt;
  return runtime::Signed(*value, negative);
}

ClockValue ClockFieldsToMinutes(std::string_view text) {
  const std::string_view hour = Field(text, 0);
  const std::optional<std::int32_t> hours = IntegerFromText(hour);
  if (!hours) return {0, false, hour};
  const std::string_view minute = Field(text, 3);
  const std::optional<std::int32_t> minutes = IntegerFromText(minute);
  if (!minutes) return {0, false, minute};
  // The hour's sign does not reach the minutes: "-1:30" is -60 + 30 = -30.
  return {*hours * kMinutesPerHour + *minutes, true, {}};
}

std::string ConversionMessage(std::string_view text) {
  return "''" + std::string(text) + "'' is not a valid integer value";
}

std::string ClockField(std::int32_t value) {
  // Negative values are below 10 too, so -30 becomes "0-30".
  std::string field = value < 10 ? "0" : "";
  field += std::to_string(value);
  return field;
}

}  // namespace kestrin
