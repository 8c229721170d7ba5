// The relays of batchrun's runner: the pipes that a program writes its
// standard output and error to, in place of batchrun's own, and what this
// process reads from them and writes on to its own streams, never
// blocking on a full output.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>

#include "batchrun/runner/runner.h"

namespace runner {

// A relay: a pipe that the program writes one of its standard streams
// to, in place of batchrun's own, and that this process reads and writes
// on to its own stream. A confined program has one for each, so that it
// never holds batchrun's streams; under an output limit, a standard
// output or error that is a regular file has one, so that the limit holds
// only the files the program writes itself. When batchrun's output and
// errors are one file or pipe the program's two streams share one relay,
// which keeps their order.
struct Relay {
  int from = -1;         // this process's end of the pipe
  int given = -1;        // the program's, until it has started
  int to = -1;           // the stream it stands for
  bool regular = false;  // that stream is a regular file, which takes any write whole
  std::string waiting;   // read, and written on up to "done"
  std::size_t done = 0;
};

// Moves what the program wrote on, as far as its stream takes it now.
void RelayNow(Relay& relay);

// What a relay waits for: room in its stream while something is to be
// written on, else what the program writes.
pollfd Watch(const Relay& relay);

// The relays a run takes (Relay); whether they are ready, with errno set
// and none left open when not.
bool MakeRelayPipes(Relay (&relays)[3], const Limits& limits);

// Once all the program started has ended: what is left in the relay
// written on, waiting for room in its stream, and its pipe closed. A pipe
// still open at the other end, by what this process could not end, is
// closed with what it holds now.
void FinishRelay(Relay& relay);

void CloseRelays(Relay (&relays)[3]);

}  // namespace runner
