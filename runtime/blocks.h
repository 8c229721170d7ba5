// Lines looked at a block at a time: the line feeds of a block counted in
// one pass, and a run of lines of one length checked together. Plain loops
// over the bytes, which the compiler turns into vector code where the
// target has vector registers; where it has none, the build turns these
// paths off (kBlockPaths), and lines are read one at a time as before.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/textfile.h"

#ifndef KIT_BLOCK_LINES
#define KIT_BLOCK_LINES 0
#endif

namespace runtime::blocks {

inline constexpr bool kBlockPaths = KIT_BLOCK_LINES != 0;

// The line feeds are counted a block at a time: in long blocks while many
// more lines are wanted than a long block can hold, in short ones after.
inline constexpr std::size_t kLongCountBlock = 4096;
inline constexpr std::size_t kCountBlock = 128;

// A block's count: its line feeds, and whether it holds a Ctrl-Z, which
// ends the input there; the bytes are looked at for both in one pass. The
// loops below test a byte with plain compares, which the compiler turns
// into vector compares, where a helper returning a value chosen by the test
// has been seen to keep it from doing so once the two are together.
struct BlockCount {
  std::uint32_t lineFeeds;
  bool endOfInput;
};

inline constexpr auto kCtrlZ = static_cast<unsigned char>(kEndOfInput);

// The line feeds of a long block, counted in kLanes counters of a byte
// each, one for each byte of a group of kLanes bytes: the compiler keeps
// them in vector registers, adds a whole group to them at once and sums
// them once, after the last group. Each counter takes one byte of each of
// the block's 64 groups, so it counts to 64 at most, in its low seven bits;
// its high bit marks a Ctrl-Z among its bytes.
inline BlockCount CountLineFeedsInLongBlock(const char* bytes) {
  constexpr std::size_t kLanes = 64;
  constexpr unsigned kEndMark = 1u << 7;
  static_assert(kLongCountBlock % kLanes == 0 && kLongCountBlock / kLanes < kEndMark);
  std::uint8_t lanes[kLanes] = {};
  for (std::size_t at = 0; at < kLongCountBlock; at += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      const auto byte = static_cast<unsigned char>(bytes[at + lane]);
      lanes[lane] = static_cast<std::uint8_t>((lanes[lane] + (byte == '\n')) | ((byte == kCtrlZ) << 7));
    }
  }
  std::uint32_t total = 0;
  unsigned marks = 0;
  for (const std::uint8_t lane : lanes) {
    total += lane & (kEndMark - 1);
    marks |= lane;
  }
  return {total, (marks & kEndMark) != 0};
}

// The line feeds of a short block, kCountBlock bytes, counted in one byte,
// whose vector of counts the compiler sums in a few steps, and whether it
// holds a Ctrl-Z.
inline BlockCount CountLineFeeds(const char* bytes) {
  static_assert(kCountBlock < 256);
  std::uint8_t lineFeeds = 0;
  std::uint8_t ends = 0;
  for (std::size_t i = 0; i < kCountBlock; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    lineFeeds = static_cast<std::uint8_t>(lineFeeds + (byte == '\n'));
    ends = static_cast<std::uint8_t>(ends | (byte == kCtrlZ));
  }
  return {lineFeeds, ends != 0};
}

// What passing line ends over some bytes came to: the bytes gone past, and
// the lines, each ended by a line feed among them; and whether a Ctrl-Z
// stopped it short of the lines wanted, the byte just past those gone past.
struct Passed {
  std::size_t bytes;
  std::int64_t lines;
  bool endOfInput = false;
};

// Goes past the bytes up to and including the most-th line feed, or past
// all of them where they hold fewer, but stops at a Ctrl-Z before that:
// the bytes need not have been looked at for it. Whole blocks that hold
// fewer line feeds than are still wanted, and no Ctrl-Z, are passed on
// their count alone, long blocks while more lines are still wanted than a
// long block has bytes; the block that holds the last one wanted, even as
// its own last byte, or a Ctrl-Z, is searched.
inline Passed PassLines(const char* bytes, std::size_t count, std::int64_t most) {
  std::size_t at = 0;
  std::int64_t lines = 0;
  while (count - at >= kLongCountBlock && most - lines > static_cast<std::int64_t>(kLongCountBlock)) {
    const BlockCount found = CountLineFeedsInLongBlock(bytes + at);
    if (found.endOfInput) break;
    lines += found.lineFeeds;
    at += kLongCountBlock;
  }
  while (count - at >= kCountBlock) {
    const BlockCount found = CountLineFeeds(bytes + at);
    if (found.endOfInput || found.lineFeeds >= most - lines) break;
    lines += found.lineFeeds;
    at += kCountBlock;
  }
  // What is left is less than a block, or the block that holds the last
  // line feed wanted or a Ctrl-Z: searched up to its Ctrl-Z, if it has one.
  const std::size_t searched = std::min(count, at + kCountBlock);
  const void* const endOfInput = std::memchr(bytes + at, kEndOfInput, searched - at);
  const std::size_t end =
      endOfInput ? static_cast<std::size_t>(static_cast<const char*>(endOfInput) - bytes) : searched;
  while (lines < most && at < end) {
    const void* lineFeed = std::memchr(bytes + at, '\n', end - at);
    if (lineFeed == nullptr) {
      at = end;
      break;
    }
    at = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes) + 1;
    ++lines;
  }
  return {at, lines, endOfInput != nullptr && lines < most};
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
// so that one least and one compare test a byte against one pattern byte:
// the least of the byte and the blank is wanted[at], the exact byte at a
// line end (below the blank, so the least keeps it as it is) and the blank
// anywhere else (which every byte from the blank up comes to). One pattern
// byte for each byte of the run is one load fewer a step than a pair of
// them: the loop reads the run and the pattern, and nothing else.
struct SameLengthPattern {
  std::size_t length = 0;  // 0: none made yet
  bool crEnded = false;
  std::array<unsigned char, kRunBytes> wanted{};
};

inline void MakeSameLengthPattern(SameLengthPattern& pattern, std::size_t length, bool crEnded) {
  pattern.length = length;
  pattern.crEnded = crEnded;
  std::size_t place = 0;  // in its line
  for (std::size_t at = 0; at < kRunBytes; ++at, place = place == length ? 0 : place + 1) {
    const char exactly = place == length ? '\n' : crEnded && place + 1 == length ? '\r' : ' ';
    pattern.wanted[at] = static_cast<unsigned char>(exactly);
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
  // Each lane keeps whether every byte it took matched. A turn takes
  // kCheckLanes bytes, four steps, which the compiler keeps in as many
  // vector registers, each step's loads free of the step before; the steps
  // after the last whole turn go into the first lanes.
  constexpr std::size_t kCheckLanes = 4 * kRunStep;
  std::array<unsigned char, kCheckLanes> matches;
  matches.fill(0xff);
  const std::size_t runBytes = stride * lines;
  std::size_t at = 0;
  for (; at + kCheckLanes <= runBytes; at += kCheckLanes) {
    for (std::size_t lane = 0; lane < kCheckLanes; ++lane) {
      const auto least = std::min(static_cast<unsigned char>(bytes[at + lane]), static_cast<unsigned char>(' '));
      matches[lane] = static_cast<unsigned char>(matches[lane] & (least == pattern.wanted[at + lane] ? 0xff : 0));
    }
  }
  for (; at < runBytes; at += kRunStep) {
    for (std::size_t lane = 0; lane < kRunStep; ++lane) {
      const auto least = std::min(static_cast<unsigned char>(bytes[at + lane]), static_cast<unsigned char>(' '));
      matches[lane] = static_cast<unsigned char>(matches[lane] & (least == pattern.wanted[at + lane] ? 0xff : 0));
    }
  }
  unsigned char all = 0xff;
  for (const unsigned char lane : matches) all = static_cast<unsigned char>(all & lane);
  if (all == 0) return RunForm::kOther;
  return crEnded ? RunForm::kCarriageReturn : RunForm::kPlain;
}

}  // namespace runtime::blocks
