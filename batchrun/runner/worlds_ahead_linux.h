// The worlds of confined programs that batchrun's runner makes ahead of
// their runs: made once the run before is over, or before the script's
// first line, and taken by the next confined program.
#pragma once

#include <cstdint>
#include <optional>

#include "batchrun/runner/relays_linux.h"
#include "batchrun/runner/runner.h"
#include "batchrun/sandbox/sandbox.h"

namespace runner {

// A confined program's world made ahead (batchrun/sandbox/sandbox.h), with the
// relays its process was given and what it was made for. Nothing of a
// program's world depends on its run but the program's name: every
// program of a script runs in this process's folder, with its streams and
// the same limits. It is made once a confined run is over, everything of
// that run ended, and waits, apart from the runs and never among their
// processes, for the next confined program.
struct WorldAhead {
  sandbox::World world;
  Relay relays[3];
  std::uint64_t bytes = 0, outputBytes = 0;
  const sandbox::Confinement* confinement = nullptr;
};

// The world for a program held to those limits: the one made ahead when
// it was made for them, else one made now.
std::optional<WorldAhead> TakeWorld(const Limits& limits);

// The next confined program's world, made ahead once a run is over; the
// mount namespace of the world before, when one is given held (-1 when
// not), is let go by the new world's processes.
void MakeNextWorld(const Limits& limits, int previousMounts);

}  // namespace runner
