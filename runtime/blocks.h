// Lines looked at a block at a time: the line feeds of a block counted in
// one pass, and a run of lines of one length checked together. Plain loops
// over the bytes, which the compiler turns into vector code where the
// target has vector registers; where it has none, the build turns these
// paths off (kBlockPaths), and lines are read one at a time as before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef KIT_BLOCK_LINES
#define KIT_BLOCK_LINES 0
#endif

namespace runtime::blocks {

inline constexpr bool kBlockPaths = KIT_BLOCK_LINES != 0;

// The line feeds are counted a block at a time: in long blocks while many
// more lines are wanted than a long block can hold, in short ones after.
inline constexpr std::size_t kLongCountBlock = 4096;
inline constexpr std::size_t kCountBlock = 128;

inline std::uint32_t IsLineFeed(unsigned char byte) { return byte == '\n' ? 1 : 0; }

// The line feeds of a long block, counted in kLanes counters of a byte
// each, one for each byte of a group of kLanes bytes: the compiler keeps
// them in vector registers, adds a whole group to them at once and sums
// them once, after the last group. Each counter takes one byte of a group,
// so 255 groups are counted before one could overflow.
inline std::uint32_t CountLineFeedsInLongBlock(const char* bytes) {
  constexpr std::size_t kLanes = 64;
  static_assert(kLongCountBlock % kLanes == 0 && kLongCountBlock / kLanes <= 255);
  std::uint8_t lanes[kLanes] = {};
  for (std::size_t at = 0; at < kLongCountBlock; at += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      lanes[lane] = static_cast<std::uint8_t>(lanes[lane] + IsLineFeed(static_cast<unsigned char>(bytes[at + lane])));
    }
  }
  std::uint32_t total = 0;
  for (const std::uint8_t lane : lanes) total += lane;
  return total;
}

// The line feeds of a short block, kCountBlock bytes, counted in one byte,
// whose vector of counts the compiler sums in a few steps.
inline std::uint32_t CountLineFeeds(const char* bytes) {
  static_assert(kCountBlock < 256);
  std::uint8_t lineFeeds = 0;
  for (std::size_t i = 0; i < kCountBlock; ++i) {
    lineFeeds = static_cast<std::uint8_t>(lineFeeds + IsLineFeed(static_cast<unsigned char>(bytes[i])));
  }
  return lineFeeds;
}

// What passing line ends over some bytes came to: the bytes gone past, and
// the lines, each ended by a line feed among them.
struct Passed {
  std::size_t bytes;
  std::int64_t lines;
};

// Goes past the bytes up to and including the most-th line feed, or past
// all of them where they hold fewer. Whole blocks that hold fewer line
// feeds than are still wanted are passed on their count alone, long
// blocks while more lines are still wanted than a long block has bytes;
// the block that holds the last one wanted, even as its own last byte,
// is searched.
inline Passed PassLines(const char* bytes, std::size_t count, std::int64_t most) {
  std::size_t at = 0;
  std::int64_t lines = 0;
  while (count - at >= kLongCountBlock && most - lines > static_cast<std::int64_t>(kLongCountBlock)) {
    lines += CountLineFeedsInLongBlock(bytes + at);
    at += kLongCountBlock;
  }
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

// A run of lines of one length is checked together, a byte at a time
// against what its length allows at each place: its bytes are a whole
// number of steps of kRunStep bytes, at most kRunBytes; a run is some number
// of its length's unit, the fewest lines that make whole steps.
inline constexpr std::size_t kRunStep = 32;
inline constexpr std::size_t kRunBytes = 4096;

// The unit of a run of lines of length bytes, each with its line feed.
constexpr std::size_t RunUnit(std::size_t length) {
  const std::size_t stride = length + 1;
  std::size_t lines = kRunStep;
  while (lines % 2 == 0 && stride * lines / 2 % kRunStep == 0) lines /= 2;
  return lines;
}

// The most lines of length bytes in a run: as many units as kRunBytes
// holds, and at least one.
constexpr std::size_t RunLines(std::size_t length) {
  const std::size_t unitBytes = RunUnit(length) * (length + 1);
  return RunUnit(length) * (unitBytes >= kRunBytes ? 1 : kRunBytes / unitBytes);
}

// The form of a run of lines: each line's text length bytes and its line
// feed, with no carriage return (kPlain), or its text ending in one CR
// before its LF and no other (kCarriageReturn); or neither (kOther).
enum class RunForm { kOther, kPlain, kCarriageReturn };

// What each byte of a run of lines of one length may be, from a line's
// start on: at each line's LF exactly LF, at its CR exactly CR where the
// lines end in CR LF, and anywhere else any byte from the blank up. Put
// so that one add and one signed compare test a byte: the byte plus
// shift[at], as a signed byte, is at most top[at]. An exact byte goes to
// -128, the least, and the bytes from the blank up to -128 up to 95.
struct SameLengthPattern {
  std::size_t length = 0;  // 0: none made yet
  bool crEnded = false;
  std::array<unsigned char, kRunBytes> shift{};
  std::array<signed char, kRunBytes> top{};
};

inline void MakeSameLengthPattern(SameLengthPattern& pattern, std::size_t length, bool crEnded) {
  pattern.length = length;
  pattern.crEnded = crEnded;
  std::size_t place = 0;  // in its line
  for (std::size_t at = 0; at < kRunBytes; ++at, place = place == length ? 0 : place + 1) {
    const int exactly = place == length ? '\n' : crEnded && place + 1 == length ? '\r' : 0;
    pattern.shift[at] = static_cast<unsigned char>(0x80 - (exactly != 0 ? exactly : ' '));
    pattern.top[at] = static_cast<signed char>(exactly != 0 ? -0x80 : 0xff - ' ' - 0x80);
  }
}

// Whether lines lines of length bytes each and their line feeds, one after
// another from the bytes given, a multiple of the length's unit and no more
// than fill kRunBytes, are exactly such lines: every byte as the pattern
// for their length and their first line's end has it, the pattern made
// anew where the one given is for another. So each line's LF is where its
// length puts it and there is no other control byte: lines with another,
// a tab say, are not of either form here, and go one at a time.
inline RunForm CheckSameLength(SameLengthPattern& pattern, const char* bytes, std::size_t length, std::size_t lines) {
  const std::size_t stride = length + 1;
  // Lines of other lengths mostly fail at once, at the first or last end.
  if (length == 0 || bytes[stride - 1] != '\n' || bytes[stride * lines - 1] != '\n') return RunForm::kOther;
  const bool crEnded = bytes[stride - 2] == '\r';
  if (pattern.length != length || pattern.crEnded != crEnded) MakeSameLengthPattern(pattern, length, crEnded);
  signed char outside = 0;
  for (std::size_t at = 0; at < stride * lines; ++at) {
    const auto moved = static_cast<signed char>(static_cast<unsigned char>(bytes[at]) + pattern.shift[at]);
    outside = static_cast<signed char>(outside | (moved > pattern.top[at] ? -1 : 0));
  }
  if (outside != 0) return RunForm::kOther;
  return crEnded ? RunForm::kCarriageReturn : RunForm::kPlain;
}

}  // namespace runtime::blocks
