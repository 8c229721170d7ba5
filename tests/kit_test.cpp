// The kit end to end: dorvak writes the script beside the hundred bundled
// cases, zemba stands as "program.exe", and batchrun runs the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/kit_cases.h"
#include "tests/program.h"

namespace {

using kit_test::CaseName;
using kit_test::kCases;
using kit_test::Scratch;

// Checks that three programs fit together through files alone: one writes a batch script, another
// runs it, and the third, started by that script, turns each year into a name.
TEST(Kit, RunsOneHundredCasesEndToEnd) {
  if (const auto why = kit_test::WhyQemuCannotShow(
          "a program that batchrun starts: qemu-user hands its start to this machine's kernel, which cannot run "
          "another architecture's program")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  for (int n = 0; n < 100; ++n) {
    std::filesystem::copy_file(std::filesystem::path(KIT_CASES_DIR) / CaseName(n, "in"),
                               scratch.Path(CaseName(n, "in")));
    // Stops at once if a bundled file and the table disagree, so a stale case is not mistaken for
    // a wrong answer.
    ASSERT_EQ(scratch.Read(CaseName(n, "in")), std::string(kCases[n].year) + "\r\n") << "case " << n;
  }
  ASSERT_EQ(scratch.Run(kit_test::ProgramPath("dorvak")).exitCode, 0);
  std::filesystem::copy_file(kit_test::ProgramPath("zemba"), scratch.Path("program.exe"));

  const kit_test::Outcome outcome = scratch.Run(kit_test::ProgramPath("batchrun"), {"dorvak.bat"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "");
  // Checks every output even after a mismatch, so one run lists all the wrong cases; an output
  // that was never written fails too, as Read then gives nothing.
  for (int n = 0; n < 100; ++n) {
    EXPECT_EQ(scratch.Read(CaseName(n, "out")), std::string(kCases[n].name) + "\r\n")
        << "case " << n << ", year " << kCases[n].year;
  }
}

}  // namespace
