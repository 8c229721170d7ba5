// The text files' blank scan held to a byte-at-a-time reading of the same
// bytes: at every length up to a few short steps and about the long ones,
// bytes of every value at every place among blanks of every kind; in both
// builds of the loops.
#include "runtime/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/vectors.h"

namespace runtime::blanks {
namespace {

class BlankScan : public testing::TestWithParam<vectors::Build> {
 protected:
  void SetUp() override {
    if (!vectors::Choose(GetParam())) GTEST_SKIP() << "this build or processor has no wide vectors";
  }
};

// The bytes that are skipped: every one up to the blank's code but Ctrl-Z.
bool IsBlank(unsigned char byte) { return byte <= ' ' && byte != kEndOfInput; }

// count blanks, every kind of them in turn, so that a scan taking any of
// them for the end of the blanks stops too soon.
std::string Blanks(std::size_t count) {
  std::string bytes;
  for (unsigned char next = 0; bytes.size() < count; next = next == ' ' ? 0 : static_cast<unsigned char>(next + 1)) {
    if (IsBlank(next)) bytes += static_cast<char>(next);
  }
  return bytes;
}

// Every length up to three short steps and a bit, with a byte of every
// value at every place; and lengths about one, two and three long steps,
// with each kind of byte at every place: so that a Ctrl-Z or a byte above
// the blank missed in any lane of a step, or a blank taken for either,
// stops the scan elsewhere than a byte-at-a-time reading does.
TEST_P(BlankScan, StopsAtTheFirstByteAboveTheBlankOrCtrlZ) {
  std::vector<int> everyValue;
  for (int value = 0; value < 256; ++value) everyValue.push_back(value);
  const std::vector<int> eachKind = {0, 9, 10, 13, 25, 26, 27, 31, 32, 33, 127, 128, 255};
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 3 * kStep + 3; ++length) lengths.push_back(length);
  for (const std::size_t steps : {1u, 2u, 3u}) {
    for (const std::size_t near : {steps * kLongStep - 1, steps * kLongStep, steps * kLongStep + kStep + 1}) {
      lengths.push_back(near);
    }
  }
  for (const std::size_t length : lengths) {
    const std::string blanks = Blanks(length);
    const auto scan = [](const std::string& bytes) {
      // A byte past the end, which the scan must not reach.
      const std::string bounded = bytes + "x";
      return vectors::Dispatch([&](auto) { return SkipBlanks(bounded.data(), bounded.data() + bytes.size()); }) -
             bounded.data();
    };
    ASSERT_EQ(scan(blanks), static_cast<std::ptrdiff_t>(length)) << "length " << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const int value : length <= 3 * kStep + 3 ? everyValue : eachKind) {
        std::string bytes = blanks;
        bytes[at] = static_cast<char>(value);
        const bool stops = !IsBlank(static_cast<unsigned char>(value));
        // A second stopping byte further on is not the first.
        if (at + 1 < length) bytes[length - 1] = 'y';
        const std::size_t want = stops ? at : at + 1 < length ? length - 1 : length;
        ASSERT_EQ(scan(bytes), static_cast<std::ptrdiff_t>(want))
            << "length " << length << ", byte " << value << " at " << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, BlankScan, testing::ValuesIn(vectors::kBuilds),
                         [](const auto& build) { return std::string(vectors::Name(build.param)); });

}  // namespace
}  // namespace runtime::blanks
