// Fuzzes ClockToMinutes: it fails or gives a value from -549 to 6039, and
// its direct reading of common clock texts agrees with the conversion of
// the fields one by one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kestrin/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kestrin::ClockValue value = kestrin::ClockToMinutes(text);
  const kestrin::ClockValue byFields = kestrin::ClockFieldsToMinutes(text);
  if (value.converted != byFields.converted) std::abort();
  if (!value.converted) {
    if (value.badField != byFields.badField) std::abort();
    if (value.badField.size() > 2 || kestrin::IntegerFromText(value.badField)) std::abort();
    return 0;
  }
  if (value.minutes != byFields.minutes || value.minutes < -549 || value.minutes > 6039) std::abort();
  return 0;
}
