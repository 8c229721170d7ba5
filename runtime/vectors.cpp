// Which build of the block loops runs: asked of the processor at the first
// block, or chosen by a test.
#include "runtime/vectors.h"

#if KIT_WIDE_VECTORS
#include <cpuid.h>
#endif

namespace runtime::vectors {
namespace {

enum class State { kUnasked, kPortable, kWide };
State state = State::kUnasked;

}  // namespace

// Whether the processor has AVX2 and the system saves the 32-byte registers
// across a switch: the processor reports OSXSAVE and AVX in leaf 1, the
// system's XCR0 holds both the 16-byte and the 32-byte state, and leaf 7
// reports AVX2.
bool ProcessorRunsWide() {
#if KIT_WIDE_VECTORS
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((c & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return false;
  unsigned low = 0;
  __asm__("xgetbv" : "=a"(low) : "c"(0) : "edx");
  constexpr unsigned kVectorState = 0x6;  // the 16-byte and the 32-byte registers
  if ((low & kVectorState) != kVectorState) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  constexpr unsigned kAvx2 = 1u << 5;
  return (b & kAvx2) != 0;
#else
  return false;
#endif
}

bool RunsWide() {
  if (state == State::kUnasked) state = ProcessorRunsWide() ? State::kWide : State::kPortable;
  return state == State::kWide;
}

bool Choose(Build build) {
  if (build == Build::kWide && !ProcessorRunsWide()) return false;
  state = build == Build::kWide ? State::kWide : State::kPortable;
  return true;
}

void ChooseByProcessor() { state = State::kUnasked; }

}  // namespace runtime::vectors
