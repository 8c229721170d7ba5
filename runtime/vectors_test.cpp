// Which build of the block loops the dispatch runs: the one the processor
// question names, unless a test chose the other. Run under qemu-user as a
// processor without AVX2 and as one with it too, where the environment's
// KIT_PROCESSOR_RUNS_WIDE says what the question must answer there.
#include "runtime/vectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace runtime::vectors {
namespace {

// The build that a dispatch runs its loop in, as the loop is handed it.
Build Dispatched() {
  return Dispatch([](auto build) { return decltype(build)::value; });
}

class Vectors : public testing::Test {
 protected:
  void TearDown() override { ChooseByProcessor(); }
};

TEST_F(Vectors, DispatchRunsTheBuildTheProcessorNames) {
  const bool wide = ProcessorRunsWide();
  if (const char* expected = std::getenv("KIT_PROCESSOR_RUNS_WIDE")) {
    EXPECT_EQ(wide, std::string_view(expected) == "yes") << "the processor question on this processor";
  }
  if (!kWideBuilt) {
    EXPECT_FALSE(wide) << "a program without the wide build cannot run it";
  }
  ChooseByProcessor();
  EXPECT_EQ(Dispatched(), wide ? Build::kWide : Build::kPortable);
  EXPECT_EQ(RunsWide(), wide);
  // Asked once: the answer stays.
  EXPECT_EQ(Dispatched(), wide ? Build::kWide : Build::kPortable);
}

TEST_F(Vectors, DispatchRunsTheBuildChosen) {
  ASSERT_TRUE(Choose(Build::kPortable));
  EXPECT_EQ(Dispatched(), Build::kPortable);
  const bool wide = ProcessorRunsWide();
  EXPECT_EQ(Choose(Build::kWide), wide);
  EXPECT_EQ(Dispatched(), wide ? Build::kWide : Build::kPortable);
  ASSERT_TRUE(Choose(Build::kPortable));
  EXPECT_EQ(Dispatched(), Build::kPortable);
}

}  // namespace
}  // namespace runtime::vectors
