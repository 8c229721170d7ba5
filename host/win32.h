// What the Windows host gives its own test programs beyond the host layer:
// the part of its console control handler that notes Ctrl-Break, so that a
// test can bring a break in-process at a chosen point of a run, and whether
// the handler can wake a call that waits.
#pragma once

namespace host {

// Notes Ctrl-Break as the control handler does when the system calls it,
// on the calling thread and without waking a call that waits: the next
// host call, or the last look at the end, takes it.
void NoteBreak();

// True when the system has the call that wakes a call that waits, which the
// host looks up as it installs its handler (Windows from Vista on).
bool WakesWaitingCalls();

}  // namespace host
