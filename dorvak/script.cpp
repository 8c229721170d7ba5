// The test-run script's text.
#include "dorvak/script.h"

namespace dorvak {

// Builds one case's lines; TwoDigits pads the number, so case 7 gives zemba07.in and zemba07.out.
runtime::FixedText<2> TwoDigits(std::int16_t n) {
  runtime::FixedText<2> digits;
  digits += static_cast<char>('0' + n / 10);
  digits += static_cast<char>('0' + n % 10);
  return digits;
}

std::array<ScriptLine, 4> CaseBlock(std::int16_t CaseNumber) {
  const auto digits = TwoDigits(CaseNumber);
  ScriptLine copyIn("copy /y zemba");
  copyIn += digits;
  copyIn += ".in zemba.in";
  // This line fills ScriptLine exactly: 23 characters here, 2 digits and 4 more.
  ScriptLine copyOut("copy /y zemba.out zemba");
  copyOut += digits;
  copyOut += ".out";
  return {copyIn, ScriptLine("program.exe"), copyOut, ScriptLine()};
}

}  // namespace dorvak
