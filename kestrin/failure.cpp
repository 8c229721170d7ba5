// The failures that end kestrin, and the report they end it with.
#include "kestrin/failure.h"

#include <cstdio>

#include "host/host.h"
#include "kestrin/clock.h"
#include "runtime/textfile.h"

namespace kestrin {
namespace {

// Builds the failures that end the program and turns them into report text. A constructor settles
// the class name, message and step at once, so the formatting needs no error code. A code without
// wording of its own keeps its number, as in "I/O error 112". FormatReport only makes the string;
// Report adds the module name and writes it out.
std::string InOutMessage(int code) {
  switch (code) {
    case host::kFileNotFound:
      return "The specified file was not found";
    case host::kPathNotFound:
      return "The system cannot find the path specified";
    case host::kTooManyOpenFiles:
      return "Too many open files";
    case host::kAccessDenied:
      return "File access denied";
    case runtime::kInvalidNumber:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

}  // namespace

EInOutError::EInOutError(int code, std::uint32_t step) : Failure{"EInOutError", InOutMessage(code), step} {}

EConvertError::EConvertError(std::string_view text, std::uint32_t step)
    : Failure{"EConvertError", ConversionMessage(text), step} {}

std::string FormatReport(const Failure& failure, std::string_view module) {
  // Eight hex digits and the terminating null: step 0xA01 gives 00000A01.
  char place[9];
  std::snprintf(place, sizeof place, "%08X", static_cast<unsigned>(failure.place));
  // An empty message gets no stop, so its line is a bare CR LF.
  const bool needsStop = !failure.message.empty() && !failure.message.ends_with('.');
  std::string report = "Exception " + std::string(failure.className) + " in module " + std::string(module) + " at " +
                       place + ".\r\n" + failure.message + (needsStop ? "." : "") + "\r\n";
  // The cut counts the CR LFs too, so a long message loses its stop and line end.
  if (report.size() > 1024) report.resize(1024);
  return report;
}

void Report(const Failure& failure) {
  // Added after the cut, so even a cut report ends its line.
  const std::string report = FormatReport(failure, host::ProgramFileName()) + "\r\n";
  host::Write(host::StandardError(), host::ConsoleText(report));
}

}  // namespace kestrin
