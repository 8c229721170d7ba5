// Fuzzes kestrin's whole procedure on an input held in memory. The result
// must not depend on how the input is handed over, nor on which departure
// search runs: the one-pass search must give what the search over the stored
// table gives, also when a read fails somewhere. A failure must leave the
// output empty, and any other output must be one of its three forms. The
// input comes whole, where every line lies in the chunk and the lines of the
// common forms are taken where they lie, blocks of departure lines and runs
// of destination lines of one length checked together where the build does
// so; in small reads, where such a line now lies whole in a chunk and now
// is cut by its end and goes through the general reader; and in reads of
// two sizes in turn, one byte apart, as a pipe may hand them over, where a
// chunk often ends just before a line end that the one before held there.
// All of it runs in the build of the block loops that the environment's
// KIT_VECTORS names (fuzz/builds.h), and the whole input's result must be
// the same in the other build. Built as kestrin_vectors_fuzz, without the
// sanitizers, the loops are vector code, the wide build's among them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/builds.h"
#include "host/memory.h"
#include "kestrin/departures.h"
#include "kestrin/failure.h"
#include "kestrin/journey.h"

namespace {

struct Result {
  std::string output;
  std::string report;
  bool operator==(const Result&) const = default;
};

// No read limit, or no read failure.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

Result RunJourney(std::string_view input, std::size_t readLimit, std::size_t failureOffset,
                  kestrin::DepartureSearch search, std::vector<std::size_t> pieces = {}) {
  memory_host::Reset();
  memory_host::SetFile("kestrin.in", input);
  memory_host::SetReadLimit(readLimit);
  memory_host::SetReadPieces(std::move(pieces));
  memory_host::SetReadFailure(failureOffset);
  runtime::InputFile Input;
  runtime::OutputFile Output;
  Result result;
  try {
    kestrin::Journey(Input, Output, search);
  } catch (const kestrin::Failure& failure) {
    Output.Flush();
    Input.Close();
    Output.Close();
    result.report = kestrin::FormatReport(failure, "kestrin");
  }
  result.output = memory_host::File("kestrin.out").value_or("<none>");
  return result;
}

// A clock field as written: "0" and one digit, "0-" and a negative value,
// or a value of 10 and more; its value goes to value.
bool IsField(std::string_view text, int& value) {
  bool negative = false;
  if (text.size() == 2 && text[0] == '0' && text[1] >= '0' && text[1] <= '9') {
    value = text[1] - '0';
    return true;
  }
  if (text.starts_with("0-")) {
    negative = true;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 2 || text[0] < '1' || text[0] > '9') return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (!negative && value < 10) return false;
  if (negative) value = -value;
  return true;
}

// An arrival time: hours and minutes of one day, both of the same sign.
bool IsArrival(std::string_view text) {
  const std::size_t colon = text.find(':');
  int hours = 0, minutes = 0;
  if (colon == std::string_view::npos || !IsField(text.substr(0, colon), hours) ||
      !IsField(text.substr(colon + 1), minutes)) {
    return false;
  }
  return hours >= -23 && hours <= 23 && minutes >= -59 && minutes <= 59 && !(hours > 0 && minutes < 0) &&
         !(hours < 0 && minutes > 0);
}

fuzz_builds::Builds builds;

bool IsOutputForm(std::string_view output) {
  if (output == "Impossible\r\n") return true;
  if (output.starts_with("Some days later\r\n")) output.remove_prefix(17);
  return IsArrival(output);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  builds = fuzz_builds::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Reads of 1 to 40 bytes: some hold a 13-byte departure line whole.
  const std::size_t piece = size > 0 ? 1 + data[size - 1] % 40 : 1;
  // Where a read fails: anywhere in the input, chosen by its first bytes.
  const std::size_t failureOffset = size > 1 ? (data[0] * 256u + data[1]) % size : 0;
  for (const std::size_t failure : {kNone, failureOffset}) {
    const Result whole = RunJourney(input, kNone, failure, kestrin::SearchWhileReading);
    const Result pieces = RunJourney(input, piece, failure, kestrin::SearchWhileReading);
    const Result table = RunJourney(input, kNone, failure, kestrin::SearchTable);
    const Result tablePieces = RunJourney(input, piece, failure, kestrin::SearchTable);
    const Result uneven = RunJourney(input, kNone, failure, kestrin::SearchWhileReading, {piece + 1, piece});
    if (!(pieces == whole && table == whole && tablePieces == whole && uneven == whole)) std::abort();
    if (builds.both && fuzz_builds::InTheOther(builds, [&] {
                         return RunJourney(input, kNone, failure, kestrin::SearchWhileReading);
                       }) != whole) {
      std::abort();
    }
    if (!whole.report.empty() && !whole.output.empty()) std::abort();
    if (whole.report.empty() && !IsOutputForm(whole.output)) std::abort();
  }
  return 0;
}
