// Fuzzes IntegerFromText: on plain decimal texts it must agree with the
// digits' value worked out here, and leading blanks must never matter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestrin/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> value = kestrin::IntegerFromText(text);
  if (kestrin::IntegerFromText(" " + std::string(text)) != value) std::abort();

  std::string_view digits = text.substr(std::min(text.find_first_not_of(' '), text.size()));
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;

  // The digits' value, without their leading zeros, compared as text with
  // the bounds of the 32-bit range.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
  const std::string_view bound = negative ? "2147483648" : "2147483647";
  const bool inRange = digits.size() < bound.size() || (digits.size() == bound.size() && digits <= bound);
  if (!inRange) {
    if (value) std::abort();
    return 0;
  }
  std::int64_t expected = 0;
  for (const char c : digits) expected = expected * 10 + (c - '0');
  if (!value || *value != (negative ? -expected : expected)) std::abort();
  return 0;
}
