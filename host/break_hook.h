// What the POSIX and Windows hosts give their own test programs beyond the
// host layer: Ctrl-Break brought in between a host call's look for one and
// its request to the system, a point no signal sent from outside can hit.
// It is in the released programs' host too, on purpose, so that the test
// program breaks into the very code they run: there it is a flag that each
// open, create, read and write looks at and nothing sets, since no program
// calls this.
#pragma once

namespace host {

// The next open, create, read or write gets a break right after its look
// for one, before it asks the system: on POSIX the interrupt signal, raised
// and taken by the host's own handler; on Windows noted as the control
// handler notes it.
void BreakAfterNextLook();

}  // namespace host
