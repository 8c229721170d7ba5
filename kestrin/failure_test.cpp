// The failure report's lines: the full stop, the place and the length cut.
#include "kestrin/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin {
namespace {

// Holds the report to exact text, through FormatReport and the failure constructors, without
// writing to standard error. The cases cover a message with and without its stop, an empty one,
// one too long, and the wording chosen for each code.
TEST(FormatReport, AddsAFullStopOnlyWhereOneIsMissing) {
  const struct {
    std::string message;
    const char* line;
  } cases[] = {{"I/O error 112", "I/O error 112.\r\n"}, {"Ends with one.", "Ends with one.\r\n"}, {"", "\r\n"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatReport({"EInOutError", c.message, 0xA01}, "kestrin"),
              std::string("Exception EInOutError in module kestrin at 00000A01.\r\n") + c.line);
  }
}

TEST(FormatReport, IsCutAt1024Characters) {
  // The first line takes 56 characters with its CR LF, leaving 968 for a message of over 2000.
  const std::string report = FormatReport(EConvertError(std::string(2000, 'x'), 0x202), "kestrin");
  EXPECT_EQ(report.size(), 1024u);
  EXPECT_TRUE(report.starts_with("Exception EConvertError in module kestrin at 00000202.\r\n''xxx"));
}

// Codes stand as plain numbers, so a changed constant fails here; 112, 19 and 31 take the default
// wording.
TEST(EInOutError, MessageByCode) {
  const struct {
    int code;
    const char* message;
  } cases[] = {{2, "The specified file was not found"},
               {3, "The system cannot find the path specified"},
               {4, "Too many open files"},
               {5, "File access denied"},
               {106, "Invalid numeric input"},
               {112, "I/O error 112"},
               {19, "I/O error 19"},
               {31, "I/O error 31"}};
  // The step is 0 because the message depends on the code alone.
  for (const auto& c : cases) EXPECT_EQ(EInOutError(c.code, 0).message, c.message) << c.code;
}

}  // namespace
}  // namespace kestrin
