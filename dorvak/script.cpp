// The test-run script's text.
#include "dorvak/script.h"

namespace dorvak {

std::string TwoDigits(std::int16_t n) { return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

std::array<std::string, 4> CaseBlock(std::int16_t CaseNumber) {
  const std::string digits = TwoDigits(CaseNumber);
  return {"copy /y zemba" + digits + ".in zemba.in", "program.exe", "copy /y zemba.out zemba" + digits + ".out", ""};
}

}  // namespace dorvak
