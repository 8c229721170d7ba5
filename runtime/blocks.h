// Lines looked at a block at a time: the line feeds of a block counted in
// one pass, and a run of lines of one length checked together. Plain loops
// over the bytes, which the compiler turns into vector code where the
// target has vector registers; where it has none, the build turns these
// paths off (kBlockLines), and lines are read one at a time as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef KIT_BLOCK_LINES
#define KIT_BLOCK_LINES 0
#endif

namespace runtime::blocks {

inline constexpr bool kBlockLines = KIT_BLOCK_LINES != 0;

// The bytes that the line feeds are counted over at once.
inline constexpr std::size_t kCountBlock = 128;

// The line feeds of a block of kCountBlock bytes. The count is kept in a
// byte, which the compiler keeps in one byte of a vector register for each
// byte of the block: the block is short enough that it cannot overflow.
inline std::uint32_t CountLineFeeds(const char* bytes) {
  static_assert(kCountBlock < 256);
  std::uint8_t lineFeeds = 0;
  for (std::size_t i = 0; i < kCountBlock; ++i) {
    lineFeeds = static_cast<std::uint8_t>(lineFeeds + (bytes[i] == '\n' ? 1 : 0));
  }
  return lineFeeds;
}

// How many of the bytes are line ends, LF or CR, or the two control bytes
// between them, where count is a multiple of 16; each piece of 128 bytes
// counted in a byte, as above. The tests count at every length: GCC 12 at
// -O3 gave wrong counts for this loop split into 128-byte and 16-byte
// loops of fixed length, and is right on this shape.
inline constexpr std::size_t kGroup = 16;

inline std::uint32_t CountLineEndBytes(const char* bytes, std::size_t count) {
  std::uint32_t total = 0;
  for (std::size_t start = 0; start < count; start += 128) {
    const char* const piece = bytes + start;
    const std::size_t size = (count - start < 128 ? count - start : 128) & ~(kGroup - 1);
    std::uint8_t ends = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(piece[i]);
      ends = static_cast<std::uint8_t>(ends + (static_cast<unsigned char>(byte - '\n') < 4 ? 1 : 0));
    }
    total += ends;
  }
  return total;
}

// What passing line ends over some bytes came to: the bytes gone past, and
// the lines, each ended by a line feed among them.
struct Passed {
  std::size_t bytes;
  std::int64_t lines;
};

// Goes past the bytes up to and including the most-th line feed, or past
// all of them where they hold fewer. Whole blocks that hold fewer line
// feeds than are still wanted are passed on their count alone; the block
// that holds the last one wanted, even as its own last byte, is searched.
inline Passed PassLines(const char* bytes, std::size_t count, std::int64_t most) {
  std::size_t at = 0;
  std::int64_t lines = 0;
  while (count - at >= kCountBlock) {
    const std::uint32_t found = CountLineFeeds(bytes + at);
    if (found >= most - lines) break;
    lines += found;
    at += kCountBlock;
  }
  while (lines < most && at < count) {
    const void* lineFeed = std::memchr(bytes + at, '\n', count - at);
    if (lineFeed == nullptr) return {count, lines};
    at = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes) + 1;
    ++lines;
  }
  return {at, lines};
}

// How many lines of one length are checked together, for lines of length
// bytes: a multiple of 16 bytes in all, as many groups of such lines as
// make up some kRunBytes, but no more than kMostRunLines lines, so that a
// short table, and the last lines before a chunk ends, still go by runs.
inline constexpr std::size_t kRunBytes = 1024;
inline constexpr std::size_t kMostRunLines = 32;

constexpr std::size_t RunLines(std::size_t length) {
  const std::size_t stride = length + 1;
  std::size_t lines = kGroup;
  while (lines % 2 == 0 && stride * lines / 2 % kGroup == 0) lines /= 2;
  std::size_t groups = (kRunBytes + stride * lines - 1) / (stride * lines);
  while (groups > 1 && lines * groups > kMostRunLines) --groups;
  return lines * groups;
}

// The form of a run of lines: each line's text length bytes and its line
// feed, with no carriage return (kPlain), or its text ending in one CR
// before its LF and no other (kCarriageReturn); or neither (kOther).
enum class RunForm { kOther, kPlain, kCarriageReturn };

// Whether lines lines of length bytes each and their line feeds, one after
// another from the bytes given, where lines * (length + 1) is a multiple
// of 16, are exactly such lines: each one's line feed where its length puts
// it and no other line feed among them. Counting the line-end bytes and
// finding the expected ones where they must be leaves no room for another.
inline RunForm CheckSameLength(const char* bytes, std::size_t length, std::size_t lines) {
  const std::size_t stride = length + 1;
  // Lines of other lengths mostly fail at once, at the first or last end.
  if (length == 0 || bytes[stride - 1] != '\n' || bytes[stride * lines - 1] != '\n') return RunForm::kOther;
  const bool crEnded = bytes[stride - 2] == '\r';
  if (CountLineEndBytes(bytes, stride * lines) != (crEnded ? 2 : 1) * lines) return RunForm::kOther;
  bool ends = true;
  for (std::size_t line = 1; line <= lines; ++line) {
    ends &= bytes[line * stride - 1] == '\n' && (!crEnded || bytes[line * stride - 2] == '\r');
  }
  if (!ends) return RunForm::kOther;
  return crEnded ? RunForm::kCarriageReturn : RunForm::kPlain;
}

}  // namespace runtime::blocks
