// zemba: names the year in "zemba.in" in the 60-year cycle and writes the
// colour word and the animal name to "zemba.out".
#include <cstdint>

#include "runtime/iocheck.h"
#include "zemba/cycle.h"

namespace {

// The places that a failure report names, one for each step.
constexpr iocheck::Place kOpenInput{0x0001, 0x0002};
constexpr iocheck::Place kCreateOutput{0x0001, 0x0003};
constexpr iocheck::Place kReadYear{0x0001, 0x0004};
constexpr iocheck::Place kWriteColour{0x0001, 0x0006};
constexpr iocheck::Place kWriteAnimal{0x0001, 0x0007};
constexpr iocheck::Place kEnd{0x0001, 0x0008};

// The first number of the input: 0 when the input holds none, the pending
// result 106 when its run is not a number.
std::int32_t ReadNumber(runtime::ChunkedInput& Input) {
  const runtime::Run run = Input.ReadRun();
  if (run.empty()) return 0;
  const auto number = zemba::NumberFromRun(run);
  if (!number) Input.Fail(runtime::kInvalidNumber);
  return number.value_or(0);
}

}  // namespace

int main() {
  iocheck::Start();
  iocheck::Streams files;

  files.Input.Open("zemba.in");
  iocheck::Check(files, kOpenInput);
  files.Output.Create("zemba.out");
  iocheck::Check(files, kCreateOutput);

  const std::int16_t Year = zemba::YearOf(ReadNumber(files.Input));
  iocheck::Check(files, kReadYear);
  const std::int16_t CyclePlace = zemba::CyclePlaceOf(Year);

  files.Output.Statement(zemba::ColourWord(CyclePlace));
  iocheck::Check(files, kWriteColour);
  files.Output.Statement({zemba::AnimalName(CyclePlace), "\r\n"});
  iocheck::Check(files, kWriteAnimal);

  iocheck::End(files, kEnd);
}
