// The two builds of the block loops (blocks.h, the blank scan of the text
// files, and kestrin's departure blocks): the portable one, plain loops the
// compiler turns into code for the target's own vector registers, and,
// where the build holds it, the same loops built again for the wider
// vectors that some processors of the target have (AVX2's 32 bytes on
// x86-64, where the target assumes 16). Which one runs is asked of the
// processor once, at the first block looked at, so that a short input never
// asks; a test can choose either.
#pragma once

#include <span>
#include <type_traits>

#ifndef KIT_WIDE_VECTORS
#define KIT_WIDE_VECTORS 0
#endif

namespace runtime::vectors {

enum class Build { kPortable, kWide };
constexpr const char* Name(Build build) { return build == Build::kWide ? "wide" : "portable"; }

// What a loop is handed by the dispatch: the build it is compiled into, as
// a type, so that a test can see which build ran.
template <Build build>
using In = std::integral_constant<Build, build>;

// Whether this program holds the wide build: the build decides, for
// x86-64 with the block paths on.
inline constexpr bool kWideBuilt = KIT_WIDE_VECTORS != 0;

// The builds this program holds, for a test to run in each.
inline constexpr Build kAllBuilds[] = {Build::kPortable, Build::kWide};
inline constexpr std::span<const Build> kBuilds(kAllBuilds, kWideBuilt ? 2 : 1);

// The processor question: whether this program holds the wide build, and
// the processor and its system run it. Asked anew at each call.
bool ProcessorRunsWide();

// Whether the wide build runs: on the first call, the processor's answer,
// unless a build was chosen before.
bool RunsWide();

// Makes the build given run from now on, where it can: the wide one only
// where this program holds it and the processor runs it. Returns whether
// the build given now runs.
bool Choose(Build build);

// Forgets any choice: the next dispatch asks the processor again.
void ChooseByProcessor();

#if KIT_WIDE_VECTORS
// The loop built for the wide vectors: everything it calls is built into
// this function, and so for its target, which no caller of the portable
// build shares, so that none of it is built into a portable caller.
template <typename Loop>
[[gnu::target("avx2"), gnu::flatten]] auto OnWideVectors(const Loop& loop) {
  return loop(In<Build::kWide>{});
}
#endif

// Calls loop(In<build>{}), a call of the block loops, in the build that
// runs.
template <typename Loop>
auto Dispatch(const Loop& loop) {
#if KIT_WIDE_VECTORS
  if (RunsWide()) return OnWideVectors(loop);
#endif
  return loop(In<Build::kPortable>{});
}

}  // namespace runtime::vectors
