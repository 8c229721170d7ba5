// The test-run script's text: the case numbers' two digits and the four
// lines of a case block. Pure functions only.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/fixedtext.h"

namespace dorvak {

inline constexpr std::int16_t kLastCase = 99;

// A script line without its line end; none is longer than 29 characters.
using ScriptLine = runtime::FixedText<29>;

// A case number from 0 to 99 as two decimal digits.
runtime::FixedText<2> TwoDigits(std::int16_t n);

// The lines of a case's block, without their line ends: copy the case's
// input in, run the program, copy its output out, and an empty line.
std::array<ScriptLine, 4> CaseBlock(std::int16_t CaseNumber);

}  // namespace dorvak
