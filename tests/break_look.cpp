// A test program of the POSIX and Windows hosts: a run as zemba makes it,
// on the real run-time and host, with Ctrl-Break brought in right after the
// look for one of the host call the argument names, before that call asks
// the system: "create" (zemba.out's) or "read" (the year's); with none, no
// break. It writes "Green RAT" whatever the year.
#include <string_view>

#include "host/break_hook.h"
#include "runtime/iocheck.h"

int main(int argc, char** argv) {
  const std::string_view at = argc > 1 ? argv[1] : "";
  iocheck::Start();
  iocheck::Streams files;

  files.Input.Open("zemba.in");
  iocheck::Check(files, {0x0001, 0x0002});
  if (at == "create") host::BreakAfterNextLook();
  files.Output.Create("zemba.out");
  iocheck::Check(files, {0x0001, 0x0003});
  if (at == "read") host::BreakAfterNextLook();
  files.Input.ReadRun();
  iocheck::Check(files, {0x0001, 0x0004});
  files.Output.Statement({"Green ", "RAT\r\n"});
  iocheck::Check(files, {0x0001, 0x0007});
  iocheck::End(files, {0x0001, 0x0008});
}
