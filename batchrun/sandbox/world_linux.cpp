// A confined program's world made ahead of its run, on Linux: the page
// its first process adds up what it reaps in and the pipes between the
// runner and its processes, the name sent that it waits for, and the end
// of a world that no program came for.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "batchrun/sandbox/sandbox.h"

namespace sandbox {
namespace {

void CloseEnd(int& end) {
  if (end >= 0) close(end);
  end = -1;
}

}  // namespace

bool OpenWorld(World& world) {
  void* shared = mmap(nullptr, sizeof(Reaped), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  world.reaped = new (shared) Reaped;
  if (pipe2(world.report, O_CLOEXEC) == 0) {
    if (pipe2(world.order, O_CLOEXEC) == 0) return true;
    const int number = errno;
    CloseEnd(world.report[0]);
    CloseEnd(world.report[1]);
    errno = number;
  }
  const int number = errno;
  munmap(world.reaped, sizeof(Reaped));
  world.reaped = nullptr;
  errno = number;
  return false;
}

void Order(World& world, std::string_view name) {
  // A world whose process has ended, its confinement failed, takes no
  // name: the write fails (batchrun ignores SIGPIPE) and its messages say why.
  [[maybe_unused]] const ssize_t sent = write(world.order[1], name.data(), name.size());
  CloseEnd(world.order[1]);
}

int HoldMounts(pid_t program) {
  return open(("/proc/" + std::to_string(program) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
}

void EndWorld(World& world) {
  CloseEnd(world.order[1]);  // its process, waiting for a name, reads none and ends
  pid_t program = 0, first = 0;
  StartMessage message;
  for (;;) {
    const ssize_t got = read(world.report[0], &message, sizeof message);
    if (got < 0 && errno == EINTR) continue;
    if (got != sizeof message) break;
    if (message.kind == StartMessage::kProcesses) {
      program = message.program;
      first = message.first;
    }
  }
  CloseEnd(world.report[0]);
  if (first > 0) kill(first, SIGKILL);
  for (const pid_t process : {world.starter, program, first}) {
    if (process > 0) waitpid(process, nullptr, 0);
  }
  world.starter = -1;
  if (world.reaped) munmap(world.reaped, sizeof(Reaped));
  world.reaped = nullptr;
}

}  // namespace sandbox
