// The processes that descend from this one, for batchrun's runner: found
// from this process down, through the lists of each process's children in
// /proc, so that the cost is that of its own descendants, not of every
// process on the machine; and where a process stands, as /proc says.
#pragma once

#include <sys/types.h>

#include <vector>

namespace runner {

// Every process that descends from this one, parents before their
// children: the program, what it started, and what was left to this
// process when its parent ended.
std::vector<pid_t> Descendants();

// The state, parent, process group and session of the process of that
// number, as /proc gives them; all 0 once it is gone.
struct Place {
  char state = 0;
  pid_t parent = 0, group = 0, session = 0;
};
Place PlaceOf(pid_t process);

// Whether /proc lets this process find them: the system's process file
// system, of this process's own namespace, with the lists of children.
bool CanFindDescendants();

}  // namespace runner
