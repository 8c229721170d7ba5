// dorvak: writes "dorvak.bat", the script that runs "program.exe" over the
// one hundred numbered test cases of the calendar task.
#include <cstdint>

#include "dorvak/script.h"
#include "runtime/iocheck.h"

namespace {

// The places that a failure report names: creating the script, each line
// of a case block, and the end.
constexpr iocheck::Place kCreateScript{0x0001, 0x0001};
constexpr iocheck::Place kBlockLines[] = {{0x0001, 0x0031}, {0x0001, 0x0032}, {0x0001, 0x0033}, {0x0001, 0x0034}};
constexpr iocheck::Place kEnd{0x0001, 0x0004};

}  // namespace

int main() {
  iocheck::Start();
  iocheck::Streams files;

  files.Output.Create("dorvak.bat");
  iocheck::Check(files, kCreateScript);

  for (std::int16_t CaseNumber = 0;; ++CaseNumber) {
    const auto lines = dorvak::CaseBlock(CaseNumber);
    for (std::size_t line = 0; line < lines.size(); ++line) {
      files.Output.Statement({lines[line], "\r\n"});
      iocheck::Check(files, kBlockLines[line]);
    }
    if (CaseNumber == dorvak::kLastCase) break;
  }

  iocheck::End(files, kEnd);
}
