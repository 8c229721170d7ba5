// The I/O-checked run of zemba and dorvak: checks, report and ends.
#include "runtime/iocheck.h"

#include "host/host.h"

namespace iocheck {
namespace {

// Device failures are numbered from the write-protected device upward.
constexpr int kDeviceFailure = 150;
constexpr int kDiskWriteError = 101;

void CloseFiles(Streams& files) {
  files.Output.Close();
  files.Input.Close();
}

// Ends the program once its files are closed, for the first pending code
// or none. The last look for Ctrl-Break comes here, after the last close,
// and from it on a break no longer reaches the program: one that came
// after the last host call, or at any time before, still gives 255 and no
// report, and none can come between the look and the exit.
[[noreturn]] void Finish(int code, Place place) {
  if (host::StopWatchingInterrupt() || code == host::kInterrupted) host::Exit(kBreakExitCode);
  if (code == host::kOk) host::Exit(0);
  const int number = ErrorNumber(code);
  host::Write(host::StandardOutput(), FormatReport(number, place).View());
  host::Exit(number);
}

// The pending code of the two files, the input's first; Ctrl-Break, which
// either of them may hold, before any failure.
int TakePending(Streams& files) {
  const int input = files.Input.Take();
  const int output = files.Output.Take();
  if (input == host::kInterrupted || output == host::kInterrupted) return host::kInterrupted;
  return input != host::kOk ? input : output;
}

// Ends the program for a pending code: files closed, then a report unless
// the user stopped the program, also by a break that a close reports. A
// close's failure gives way to the failure that ended the program.
[[noreturn]] void Stop(Streams& files, int code, Place place) {
  CloseFiles(files);
  Finish(TakePending(files) == host::kInterrupted ? host::kInterrupted : code, place);
}

// Four upper-case hexadecimal digits.
void AppendHex(Report& report, std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) report += "0123456789ABCDEF"[value >> shift & 0xF];
}

}  // namespace

int ErrorNumber(int code) {
  switch (code) {
    case host::kFileNotFound:
    case host::kPathNotFound:
    case host::kTooManyOpenFiles:
    case host::kAccessDenied:
    case host::kSharingViolation:
    case runtime::kInvalidNumber:
      return code;
    case host::kDiskFull:
      return kDiskWriteError;
    default:
      if (code >= host::kWriteProtected && code <= host::kGeneralFailure) {
        return kDeviceFailure + code - host::kWriteProtected;
      }
      return kDeviceFailure + host::kGeneralFailure - host::kWriteProtected;
  }
}

Report FormatReport(int number, Place place) {
  Report report("Runtime error ");
  for (int unit = 100; unit > 0; unit /= 10) report += static_cast<char>('0' + number / unit % 10);
  report += " at ";
  AppendHex(report, place.segment);
  report += ':';
  AppendHex(report, place.offset);
  report += ".\r\n";
  return report;
}

void Start() { host::WatchInterrupt(); }

void Check(Streams& files, Place place) {
  if (const int code = TakePending(files)) Stop(files, code, place);
}

void End(Streams& files, Place place) {
  CloseFiles(files);
  Finish(TakePending(files), place);
}

}  // namespace iocheck
