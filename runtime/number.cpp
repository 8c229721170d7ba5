// The run-time's number texts.
#include "runtime/number.h"

namespace runtime {
namespace {

// Gives -1 for a character that is no hexadecimal digit, on which HexDigits refuses the whole
// text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::uint32_t> DecimalDigits(std::string_view digits, bool negative) {
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value never exceeds 2147483648 before the next multiplication
    // and 64 bits cannot overflow, however long the text.
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> HexDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  int significant = 0;
  for (const char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // Leading zeros are not counted: "00000000FF" gives 255, while a ninth significant digit would
    // shift the first out of the 32 bits.
    if (value != 0 || digit != 0) ++significant;
    if (significant > 8) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace runtime
