// The run-time's looks at eight bytes at a time: the carriage return in a
// line's text and the line feed that ends a line, at every place of every
// short run and among bytes of every value.
#include <gtest/gtest.h>

#include <string>

#include "runtime/linefile.h"

namespace runtime::words {
namespace {

// Every run of up to 40 bytes, one carriage return at each of its places or
// none; carriage returns just outside the run are not part of it.
TEST(Words, CarriageReturnAtEveryPlaceOfEveryRun) {
  for (std::size_t count = 0; count <= 40; ++count) {
    for (std::size_t at = 0; at <= count; ++at) {
      std::string bytes = "\r" + std::string(count, 'x') + "\r";
      if (at < count) bytes[1 + at] = '\r';
      EXPECT_EQ(HasCarriageReturn(bytes.data() + 1, count), at < count) << "run of " << count << ", at " << at;
    }
  }
}

// Every run of up to 40 bytes, the first line feed at each of its places or
// none: another one after it is not the first, one just past the end is
// not in the bytes.
TEST(Words, FirstLineFeedAtEveryPlaceOfEveryRun) {
  for (std::size_t count = 0; count <= 40; ++count) {
    for (std::size_t at = 0; at <= count; ++at) {
      std::string bytes = std::string(count, 'x') + "\n";
      if (at < count) bytes[at] = bytes[count - 1] = '\n';
      const char* found = FindLineFeed(bytes.data(), bytes.data() + count);
      EXPECT_EQ(found, at < count ? bytes.data() + at : nullptr) << "run of " << count << ", at " << at;
    }
  }
}

// No other byte value, and none at or above 0x80 in particular, is taken
// for a carriage return or a line feed, in runs that are looked at a word
// at a time.
TEST(Words, NoOtherByteIsALineEnd) {
  for (int value = 0; value < 256; ++value) {
    const std::string run(16, static_cast<char>(value));
    for (const std::size_t count : {8u, 12u, 16u}) {
      EXPECT_EQ(HasCarriageReturn(run.data(), count), value == '\r') << "byte " << value << ", run of " << count;
      EXPECT_EQ(FindLineFeed(run.data(), run.data() + count), value == '\n' ? run.data() : nullptr)
          << "byte " << value << ", run of " << count;
    }
  }
}

}  // namespace
}  // namespace runtime::words
