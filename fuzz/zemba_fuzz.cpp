// Fuzzes zemba's number reading and naming: the run read must be the one
// the reading rules pick out, however the input is handed over, and in both
// builds of the blank scan (fuzz/builds.h); decimal runs must convert to
// their value; every year must get a place in the cycle and an animal. The
// input is also put after a chunk's worth of blanks, so that the scan runs
// in the build chosen rather than byte by byte. Built as zemba_vectors_fuzz,
// without the sanitizers, the scan is vector code, the wide build's among
// them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/builds.h"
#include "host/memory.h"
#include "runtime/textfile.h"
#include "zemba/cycle.h"

namespace {

std::string ReadRun(std::string_view input, std::size_t readLimit) {
  memory_host::Reset();
  memory_host::SetFile("zemba.in", input);
  memory_host::SetReadLimit(readLimit);
  runtime::ChunkedInput Input;
  Input.Open("zemba.in");
  std::string run(Input.ReadRun().View());
  Input.Close();
  return run;
}

// The run by the rules, worked out directly: bytes up to 32 are skipped,
// Ctrl-Z ends the input, and at most 32 bytes above 32 follow.
std::string ExpectedRun(std::string_view input) {
  std::size_t at = 0;
  while (at < input.size() && static_cast<unsigned char>(input[at]) <= 32 && input[at] != 26) ++at;
  std::string run;
  while (at < input.size() && run.size() < 32 && static_cast<unsigned char>(input[at]) > 32) run += input[at++];
  return run;
}

// The value of a sign and decimal digits, when it lies in the 32-bit range.
std::optional<std::int32_t> DecimalValue(std::string_view run, bool& decimal) {
  const bool negative = run.starts_with('-');
  if (negative || run.starts_with('+')) run.remove_prefix(1);
  decimal = !run.empty() && run.find_first_not_of("0123456789") == std::string_view::npos;
  if (!decimal) return std::nullopt;
  long double value = 0;
  for (const char c : run) value = value * 10 + (c - '0');
  if (negative) value = -value;
  if (value < -2147483648.0L || value > 2147483647.0L) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

fuzz_builds::Builds builds;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  builds = fuzz_builds::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string run = ReadRun(input, static_cast<std::size_t>(-1));
  if (run != ReadRun(input, size > 0 ? 1 + data[0] % 7 : 1) || run != ExpectedRun(input)) std::abort();
  // After blanks of every kind, whose length the first byte varies, so that
  // the input's bytes fall at every place of the scan's steps.
  std::string blanks;
  for (std::size_t at = 0; blanks.size() < 300 + (size > 0 ? data[0] : 0u); ++at)
    blanks += " \t\r\n\v\x01\x19\x1b"[at % 8];
  const std::string late = blanks + std::string(input);
  const std::string lateRun = ReadRun(late, static_cast<std::size_t>(-1));
  if (lateRun != ExpectedRun(late)) std::abort();
  if (builds.both &&
      fuzz_builds::InTheOther(builds, [&] { return ReadRun(late, static_cast<std::size_t>(-1)); }) != lateRun)
    std::abort();

  const std::optional<std::int32_t> number = run.empty() ? std::optional<std::int32_t>(0) : zemba::NumberFromRun(run);
  bool decimal = false;
  const std::optional<std::int32_t> expected = DecimalValue(run, decimal);
  if (decimal && number != expected) std::abort();
  if (!number) return 0;

  const std::int16_t Year = zemba::YearOf(*number);
  const std::int16_t CyclePlace = zemba::CyclePlaceOf(Year);
  const int sinceStart = ((Year - 3) % 65536 + 65536 + 32768) % 65536 - 32768;  // wrapped to 16 bits
  if (CyclePlace != ((sinceStart % 60) + 60) % 60) std::abort();
  if (zemba::AnimalName(CyclePlace).empty()) std::abort();
  const std::string_view colour = zemba::ColourWord(CyclePlace);
  if (!colour.empty() && !colour.ends_with(' ')) std::abort();
  return 0;
}
