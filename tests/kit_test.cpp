// The kit end to end: dorvak writes the script, zemba stands as
// "program.exe", and batchrun runs the script over one hundred cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/program.h"
#include "zemba/cycle.h"

namespace {

using kit_test::Scratch;

std::string CaseName(int n, const char* extension) {
  char name[20];
  std::snprintf(name, sizeof name, "zemba%02d.%s", n, extension);
  return name;
}

std::int32_t YearOfCase(int n) { return (n - 50) * 37; }

TEST(Kit, RunsOneHundredCasesEndToEnd) {
  if (const auto why = kit_test::WhyQemuCannotShow(
          "a program that batchrun starts: qemu-user hands its start to this machine's kernel, which cannot run "
          "another architecture's program")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  ASSERT_EQ(scratch.Run(kit_test::ProgramPath("dorvak")).exitCode, 0);
  std::filesystem::copy_file(kit_test::ProgramPath("zemba"), scratch.Path("program.exe"));
  for (int n = 0; n < 100; ++n) scratch.Write(CaseName(n, "in"), std::to_string(YearOfCase(n)) + "\r\n");

  const kit_test::Outcome outcome = scratch.Run(kit_test::ProgramPath("batchrun"), {"dorvak.bat"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "");
  for (int n = 0; n < 100; ++n) {
    const std::int16_t place = zemba::CyclePlaceOf(zemba::YearOf(YearOfCase(n)));
    const std::string name = std::string(zemba::ColourWord(place)) + std::string(zemba::AnimalName(place)) + "\r\n";
    EXPECT_EQ(scratch.Read(CaseName(n, "out")), name) << "case " << n << ", year " << YearOfCase(n);
  }
}

}  // namespace
