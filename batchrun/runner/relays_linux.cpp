// The relays of batchrun's runner (batchrun/runner/relays_linux.h): what
// the program wrote read in and written on, as far as each stream takes
// it, and their pipes made and closed.
#include "batchrun/runner/relays_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace runner {
namespace {

bool Waits(const Relay& relay) { return relay.done < relay.waiting.size(); }

// Writes on what the relay holds, as far as its stream takes it now (with
// "wait", all of it, waiting for room): a regular file takes any write, a
// pipe or terminal a write as large as poll says it has room for, so that
// this process never blocks on a full output, whether or not it is
// non-blocking. A stream whose reader has gone ends the relay: its pipe
// is closed, so that the program's next write fails as it would on the
// stream itself, by SIGPIPE. A stream that fails otherwise (a full disk)
// loses what waited.
void WriteOn(Relay& relay, bool wait) {
  while (Waits(relay)) {
    pollfd room{relay.to, POLLOUT, 0};
    const int ready = poll(&room, 1, wait ? -1 : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return;
    const std::size_t left = relay.waiting.size() - relay.done;
    const ssize_t put = write(relay.to, relay.waiting.data() + relay.done,
                              relay.regular ? left : std::min<std::size_t>(left, PIPE_BUF));
    if (put > 0) {
      relay.done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (wait) continue;
      return;
    }
    if (put < 0 && errno == EPIPE) {  // this process ignores SIGPIPE, for its own writes
      if (relay.from >= 0) close(relay.from);
      relay.from = -1;
    }
    relay.done = relay.waiting.size();
  }
}

// Reads what the program wrote, once all that was read before is written
// on; at the pipe's end, or a failure, the pipe is closed.
void ReadIn(Relay& relay) {
  if (relay.from < 0 || Waits(relay)) return;
  relay.waiting.resize(64 * 1024);
  relay.done = 0;
  const ssize_t got = read(relay.from, relay.waiting.data(), relay.waiting.size());
  relay.waiting.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
    close(relay.from);
    relay.from = -1;
  }
}

}  // namespace

void RelayNow(Relay& relay) {
  for (;;) {
    ReadIn(relay);
    if (!Waits(relay)) return;
    WriteOn(relay, false);
    if (Waits(relay)) return;
  }
}

pollfd Watch(const Relay& relay) { return Waits(relay) ? pollfd{relay.to, POLLOUT, 0} : pollfd{relay.from, POLLIN, 0}; }

bool MakeRelayPipes(Relay (&relays)[3], const Limits& limits) {
  struct stat files[3] = {};
  for (int stream = 1; stream <= 2; ++stream) {
    if (fstat(stream, &files[stream]) != 0) continue;
    const bool regular = S_ISREG(files[stream].st_mode);
    if (!limits.confinement && !(limits.outputBytes > 0 && regular)) continue;
    Relay& relay = relays[stream];
    if (stream == 2 && relays[1].given >= 0 && files[1].st_dev == files[2].st_dev &&
        files[1].st_ino == files[2].st_ino) {
      relay.given = relays[1].given;
      continue;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      const int number = errno;
      if (relays[1].from >= 0) close(relays[1].from);
      if (relays[1].given >= 0) close(relays[1].given);
      relays[1] = relays[2] = Relay{};
      errno = number;
      return false;
    }
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    relay.from = ends[0];
    relay.given = ends[1];
    relay.to = stream;
    relay.regular = regular;
  }
  return true;
}

void FinishRelay(Relay& relay) {
  for (;;) {
    ReadIn(relay);
    if (!Waits(relay)) break;
    WriteOn(relay, true);
  }
  if (relay.from >= 0) close(relay.from);
  relay.from = -1;
}

void CloseRelays(Relay (&relays)[3]) {
  for (int stream = 1; stream <= 2; ++stream) {
    if (relays[stream].from >= 0) close(relays[stream].from);
    relays[stream].from = -1;
  }
}

}  // namespace runner
