// The builds of the block loops that a fuzz target runs in: the one that
// the environment's KIT_VECTORS names ("portable" or "wide"; by default the
// one the processor runs), which the target's checks hold its results to,
// and the other one where the processor runs both, whose result for each
// input must be the same.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runtime/vectors.h"

namespace fuzz_builds {

using runtime::vectors::Build;

struct Builds {
  Build held = Build::kPortable;
  bool both = false;  // whether the processor runs the other one too
};

// Chooses the build KIT_VECTORS names, or ends the target where it cannot
// run here.
inline Builds Start() {
  Builds builds;
  builds.both = runtime::vectors::Choose(Build::kWide);
  const char* const name = std::getenv("KIT_VECTORS");
  const std::string_view wanted = name ? name : builds.both ? "wide" : "portable";
  if (wanted == "portable") {
    builds.held = Build::kPortable;
  } else if (wanted == "wide" && builds.both) {
    builds.held = Build::kWide;
  } else {
    std::fprintf(stderr, "KIT_VECTORS=%s: not a build of the block loops that runs here\n", name);
    std::exit(2);
  }
  runtime::vectors::Choose(builds.held);
  return builds;
}

// What run() gives in the other build, where there is one; then the held
// build runs again.
template <typename Run>
auto InTheOther(const Builds& builds, const Run& run) {
  runtime::vectors::Choose(builds.held == Build::kWide ? Build::kPortable : Build::kWide);
  auto result = run();
  runtime::vectors::Choose(builds.held);
  return result;
}

}  // namespace fuzz_builds
