// zemba: names the year in "zemba.in" in the 60-year cycle and writes the
// colour word and the animal name to "zemba.out".
#include <cstdint>
#include <string>

#include "runtime/dos.h"
#include "zemba/cycle.h"

namespace {

// The places that a failure report names, one for each step.
constexpr dos::Place kOpenInput{0x0001, 0x0002};
constexpr dos::Place kCreateOutput{0x0001, 0x0003};
constexpr dos::Place kReadYear{0x0001, 0x0004};
constexpr dos::Place kWriteColour{0x0001, 0x0006};
constexpr dos::Place kWriteAnimal{0x0001, 0x0007};
constexpr dos::Place kEnd{0x0001, 0x0008};

// The first number of the input: 0 when the input holds none, the pending
// result 106 when its run is not a number.
std::int32_t ReadNumber(runtime::InputFile& Input) {
  const std::string run = Input.ReadRun();
  if (run.empty()) return 0;
  const auto number = zemba::NumberFromRun(run);
  if (!number) Input.Fail(runtime::kInvalidNumber);
  return number.value_or(0);
}

}  // namespace

int main() {
  dos::Start();
  dos::Streams files;

  files.Input.Open("zemba.in");
  dos::Check(files, kOpenInput);
  files.Output.Create("zemba.out");
  dos::Check(files, kCreateOutput);

  const std::int16_t Year = zemba::YearOf(ReadNumber(files.Input));
  dos::Check(files, kReadYear);
  const std::int16_t CyclePlace = zemba::CyclePlaceOf(Year);

  files.Output.Statement(zemba::ColourWord(CyclePlace));
  dos::Check(files, kWriteColour);
  files.Output.Statement(std::string(zemba::AnimalName(CyclePlace)) + "\r\n");
  dos::Check(files, kWriteAnimal);

  dos::End(files, kEnd);
}
