// A test program of the Windows host: a run as zemba makes it, on the real
// run-time and host, with Ctrl-Break brought in-process at the point the
// argument names, so that the Windows tests can see what a break just
// before the end does without timing a signal:
//   none          no break
//   before-create before the output's create, which takes it
//   before-read   before the read of the year, which takes it
//   before-end    after the last statement, before the closes and their
//                 write-out
//   after-closes  after the last close, before the last look
// With a second argument "fails" the input is missing and the run ends by
// its failure at the open instead, the output created first; the break
// then comes before the open's check, after the closes. With the argument
// "waking" it makes no run and prints whether the host can wake a call
// that waits. With a file "startup" in the folder, the program's start-up
// waits before main, in a constructor, until the file is gone, having made
// the file "waiting": a break sent meanwhile comes while the C run-time
// starts the program.
#include <windows.h>

#include <cstdio>
#include <string_view>

#include "host/win32.h"
#include "runtime/iocheck.h"

namespace {

const bool startedSlowly = [] {
  if (GetFileAttributesW(L"startup") == INVALID_FILE_ATTRIBUTES) return false;
  CloseHandle(CreateFileW(L"waiting", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  while (GetFileAttributesW(L"startup") != INVALID_FILE_ATTRIBUTES) Sleep(10);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  const std::string_view when = argc > 1 ? argv[1] : "none";
  const bool fails = argc > 2 && std::string_view(argv[2]) == "fails";
  if (when == "waking") {
    iocheck::Start();
    std::puts(host::WakesWaitingCalls() ? "wakes" : "only notes");
    return 0;
  }
  iocheck::Start();
  iocheck::Streams files;
  if (when == "before-create") host::NoteBreak();
  files.Output.Create("zemba.out");
  iocheck::Check(files, {0x0001, 0x0003});
  files.Input.Open(fails ? "missing.in" : "zemba.in");
  if (!fails) {
    iocheck::Check(files, {0x0001, 0x0002});
    if (when == "before-read") host::NoteBreak();
    files.Input.ReadRun();
    iocheck::Check(files, {0x0001, 0x0004});
    files.Output.Statement({"Green ", "RAT\r\n"});
  }
  if (when == "before-end") host::NoteBreak();
  if (when == "after-closes") {
    files.Output.Close();
    files.Input.Close();
    host::NoteBreak();
  }
  iocheck::Check(files, fails ? iocheck::Place{0x0001, 0x0002} : iocheck::Place{0x0001, 0x0007});
  iocheck::End(files, {0x0001, 0x0008});
}
