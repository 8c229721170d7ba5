// Naming a year in the 60-year cycle: the number read, the year, its place
// in the cycle, the colour word and the animal name. Pure functions only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zemba {

// The number a run of input spells: an optional sign, then decimal digits
// in the 32-bit range or "$" and hexadecimal digits; nothing else.
std::optional<std::int32_t> NumberFromRun(std::string_view run);

// The low 16 bits of the number, in two's complement.
constexpr std::int16_t YearOf(std::int32_t number) { return static_cast<std::int16_t>(number); }

// The remainder of Year - 3 (in wrapping 16-bit arithmetic) divided by 60,
// taken non-negative so that every year has a place from 0 to 59.
std::int16_t CyclePlaceOf(std::int16_t Year);

// The colour word of the place's stem, ending in a blank, or nothing.
std::string_view ColourWord(std::int16_t CyclePlace);

// The animal name of the place's branch.
std::string_view AnimalName(std::int16_t CyclePlace);

}  // namespace zemba
