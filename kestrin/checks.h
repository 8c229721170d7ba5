// The checks of kestrin's main procedure: the I/O check after each
// statement, the clock conversions that raise a conversion failure, and the
// line and integer reads they follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrin/clock.h"
#include "kestrin/failure.h"
#include "runtime/linefile.h"

namespace kestrin {

[[noreturn]] inline void RaiseInOutError(runtime::PendingResult& file, std::uint32_t step) {
  throw EInOutError(file.Take(), step);
}

// The I/O check: a pending result ends the program with EInOutError.
inline void Check(runtime::PendingResult& file, std::uint32_t step) {
  if (file.Failed()) [[unlikely]]
    RaiseInOutError(file, step);
}

[[noreturn]] inline void RaiseConvertError(std::string_view field, std::uint32_t step) {
  throw EConvertError(field, step);
}

// A clock text's minutes; a field that is not an integer text ends the
// program with EConvertError.
inline std::int32_t Minutes(std::string_view text, std::uint32_t step) {
  const ClockValue value = ClockToMinutes(text);
  if (!value.converted) [[unlikely]]
    RaiseConvertError(value.badField, step);
  return value.minutes;
}

// Characters from a 1-based start, for a count, clamped to the text.
inline std::string_view Substring(std::string_view text, std::int64_t start, std::int64_t count) {
  if (start < 1) start = 1;
  if (count < 0 || start > static_cast<std::int64_t>(text.size())) return {};
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

// Reads a line as text, keeping its first keep bytes, and skips its end.
inline runtime::Line ReadLine(runtime::InputFile& Input, std::size_t keep, std::uint32_t step) {
  runtime::Line line = Input.ReadLine(keep);
  Check(Input, step);
  return line;
}

// Only characters 1 to 11 of a departure line are ever examined.
inline constexpr std::size_t kDepartureKept = 11;

}  // namespace kestrin
