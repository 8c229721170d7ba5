// The failures that end kestrin, and the report they end it with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

// An exception that nothing in the program catches before its outermost
// level: its class name, its message, and the place (the step) it failed at.
struct Failure {
  std::string_view className;
  std::string message;
  std::uint32_t place = 0;
};

// A failed I/O check, with the message its code chooses.
struct EInOutError : Failure {
  EInOutError(int code, std::uint32_t step);
};

// A text that is not an integer text.
struct EConvertError : Failure {
  EConvertError(std::string_view text, std::uint32_t step);
};

// "Exception <class> in module <module> at <place>." and the message with
// a full stop, each line ending in CR LF, cut to 1024 characters.
std::string FormatReport(const Failure& failure, std::string_view module);

// Writes the report to standard error, followed by one more line end.
void Report(const Failure& failure);

}  // namespace kestrin
