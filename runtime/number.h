// The run-time's number texts: decimal and hexadecimal digits as 32-bit
// values, shared by the programs' integer readings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

// At least one decimal digit, with a value that fits the 32-bit range for
// its sign: up to 2147483647, or 2147483648 when it is to be negated.
std::optional<std::uint32_t> DecimalDigits(std::string_view digits, bool negative);

// At least one hexadecimal digit of either case, at most eight of them
// significant: the 32-bit pattern they spell.
std::optional<std::uint32_t> HexDigits(std::string_view digits);

// The pattern as a signed value, negated when a "-" stood before it; the
// negation wraps, so the lowest value stays itself.
constexpr std::int32_t Signed(std::uint32_t pattern, bool negative) {
  return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
}

}  // namespace runtime
