// The worlds made ahead of confined programs, for batchrun's runner
// (batchrun/runner/worlds_ahead_linux.h): the one waiting for the next
// confined program, its making, its taking and its end.
#include "batchrun/runner/worlds_ahead_linux.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "batchrun/runner/start_linux.h"

namespace runner {
namespace {

std::optional<WorldAhead> ahead;

// Makes a world for a program held to those limits, up to its process
// waiting for the name; errno set when it could not be started. The mount
// namespace of the world before, when one is given held (-1 when not), is
// let go by the new world's processes (batchrun/sandbox/sandbox.h), so that its
// end is not the runner's.
std::optional<WorldAhead> MakeWorld(const Limits& limits, int previousMounts = -1) {
  WorldAhead made;
  made.bytes = limits.bytes;
  made.outputBytes = limits.outputBytes;
  made.confinement = limits.confinement;
  if (!sandbox::OpenWorld(made.world)) return std::nullopt;
  sandbox::World& world = made.world;
  const auto undo = [&world, &made](int number) {
    for (int* end : {&world.report[0], &world.report[1], &world.order[0], &world.order[1]}) {
      if (*end >= 0) close(*end);
      *end = -1;
    }
    sandbox::EndWorld(world);
    CloseRelays(made.relays);
    errno = number;
  };
  if (!MakeRelayPipes(made.relays, limits)) {
    undo(errno);
    return std::nullopt;
  }
  const pid_t parent = getpid();
  world.starter = fork();
  if (world.starter == 0) {
    close(world.report[0]);
    close(world.order[1]);
    BecomeProgram(nullptr, nullptr, parent, -1, made.relays, limits, world.report[1], world.order[0], world.reaped,
                  previousMounts);
  }
  const int forkError = errno;
  if (previousMounts >= 0) close(previousMounts);
  close(world.report[1]);
  close(world.order[0]);
  world.report[1] = world.order[0] = -1;
  for (int stream = 1; stream <= 2; ++stream) {
    if (made.relays[stream].given >= 0 && (stream == 1 || made.relays[2].given != made.relays[1].given))
      close(made.relays[stream].given);
  }
  made.relays[1].given = made.relays[2].given = -1;
  if (world.starter < 0) {
    undo(forkError);
    return std::nullopt;
  }
  return made;
}

}  // namespace

std::optional<WorldAhead> TakeWorld(const Limits& limits) {
  std::optional<WorldAhead> taken = std::move(ahead);
  ahead.reset();
  if (taken && (taken->bytes != limits.bytes || taken->outputBytes != limits.outputBytes ||
                taken->confinement != limits.confinement)) {
    sandbox::EndWorld(taken->world);
    CloseRelays(taken->relays);
    taken.reset();
  }
  return taken ? std::move(taken) : MakeWorld(limits);
}

void MakeNextWorld(const Limits& limits, int previousMounts) { ahead = MakeWorld(limits, previousMounts); }

void MakeWorldAhead(const Limits& limits) {
  if (limits.confinement && !ahead) ahead = MakeWorld(limits);
}

void EndWorldAhead() {
  if (!ahead) return;
  sandbox::EndWorld(ahead->world);
  CloseRelays(ahead->relays);
  ahead.reset();
}

}  // namespace runner
