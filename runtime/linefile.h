// The input file read as lines as well, for kestrin: a line of any length
// is read across chunks into a text of its own, so this part of the
// run-time needs a heap and is not built for the heap-free programs.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/blocks.h"
#include "runtime/textfile.h"
#include "runtime/vectors.h"

namespace runtime {
namespace words {

// The first line feed in the bytes, or none. The first sixteen, where most
// lines end, are looked at a word at a time, saving a call for a short line:
// the lowest byte that the borrow marks is the first line feed.
inline const char* FindLineFeed(const char* from, const char* to) {
  if constexpr (std::endian::native == std::endian::little) {
    for (int word = 0; word < 2 && to - from >= 8; ++word, from += 8) {
      const std::uint64_t zeroed = Load(from) ^ (kEachByte * '\n');
      if (const std::uint64_t found = (zeroed - kEachByte) & ~zeroed & kHighBits) {
        return from + std::countr_zero(found) / 8;
      }
    }
  }
  return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
}

}  // namespace words

// A line's text, or as much of its start as the reader asked to keep, and
// whether the text went on past that. Carriage returns are not part of it.
// The text stays valid until the file is read again.
struct Line {
  std::string_view head;
  bool cut = false;
};

class InputFile : public ChunkedInput {
 public:
  // Reads a line as text and goes past its line end. Only the first keep
  // bytes of the text are kept; at the end of the input the text is empty.
  Line ReadLine(std::size_t keep) {
    // Most lines lie within the chunk and have no carriage return but the
    // one before their line feed: their text is shown where it is.
    if (position_ < end_) {
      const char* start = chunk_.data() + position_;
      if (const char* lineEnd = words::FindLineFeed(start, chunk_.data() + end_)) {
        std::string_view text(start, static_cast<std::size_t>(lineEnd - start));
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (!words::HasCarriageReturn(text.data(), keep < text.size() ? keep + 1 : text.size())) {
          position_ = static_cast<std::size_t>(lineEnd - chunk_.data()) + 1;
          return {{text.data(), std::min(keep, text.size())}, text.size() > keep};
        }
      }
    }
    return ReadLineAcrossChunks(keep);
  }

  // Reads up to most lines as ReadLine(keep) would, while each lies whole
  // in the chunk and its kept text has no carriage return but the one before
  // its line feed, handing to take each whose text is no longer than keep
  // (a line cut at keep is only counted); returns how many it read, and
  // leaves the first line it could not read for ReadLine. Each line is first
  // taken to be as long as the one before, as the lines of a table often
  // are, and that is checked: the next line's start is then known without
  // waiting for the search of this one's end, and the processor reads on.
  // Where the guess is wrong the line end is looked for from the start.
  // Where the build checks lines a block at a time, a run of lines as long
  // as the one before is checked together (ReadSameLengthLines), over
  // bytes not yet looked at for Ctrl-Z too: the check finds any control
  // byte in a run.
  template <typename Take>
  std::int64_t ReadLinesInChunk(std::size_t keep, std::int64_t most, Take take) {
    const char* const chunk = chunk_.data();
    const char* end = chunk + end_;
    const char* lineStart = chunk + position_;
    std::int64_t taken = 0;
    std::size_t length = 0;  // the line before's length, the likeliest of the next
    std::int64_t tryRunAt = 1;
    for (;;) {
      if constexpr (blocks::kBlockPaths) {
        // Lines as long as the one before, a run of them at a time; after a
        // run that fails, a few lines one at a time before the next try.
        if (taken >= tryRunAt) {
          lineStart = ReadSameLengthLines(lineStart, chunk + read_, length, keep, most, taken, take);
          end = chunk + end_;
          if (taken == most) break;
          tryRunAt = taken + kLinesBeforeRetry;
        }
      }
      const auto left = static_cast<std::size_t>(end - lineStart);
      const char* lineEnd = length < left ? lineStart + length : end;
      if (lineEnd == end || *lineEnd != '\n' || std::memchr(lineStart, '\n', length) != nullptr) {
        lineEnd = static_cast<const char*>(std::memchr(lineStart, '\n', left));
        if (lineEnd == nullptr) {
          // The line may go on past the bytes looked at for Ctrl-Z: the
          // rest of the chunk is looked at, and the line found again.
          if (end_ == read_) break;
          LookAhead(read_);
          end = chunk + end_;
          continue;
        }
        length = static_cast<std::size_t>(lineEnd - lineStart);
      }
      std::string_view text(lineStart, length);
      if (text.ends_with('\r')) text.remove_suffix(1);
      if (words::HasCarriageReturn(text.data(), keep < text.size() ? keep + 1 : text.size())) break;
      position_ = static_cast<std::size_t>(lineEnd - chunk) + 1;
      if (text.size() <= keep) take(Line{text, false});
      lineStart = lineEnd + 1;
      if (++taken == most) break;
    }
    return taken;
  }

  // Skips most lines, or up to the end of the input, as as many ReadLine
  // calls would. Their line feeds are counted a block at a time, and
  // nothing past the last of them is read.
  void SkipLines(std::int64_t most);

  // The bytes of the chunk not yet read, for a reader that takes lines of a
  // form it knows where they lie, and that has no control byte but the line
  // ends: these bytes may not have been looked at for Ctrl-Z yet, and any
  // line the reader takes has none. Take goes past the count of them it
  // took. What the chunk does not hold whole is left to ReadLine.
  std::string_view Ahead() const { return {chunk_.data() + position_, read_ - position_}; }
  void Take(std::size_t count) {
    position_ += count;
    end_ = std::max(end_, position_);
  }

 private:
  Line ReadLineAcrossChunks(std::size_t keep);

  // The lines that are length bytes long from lineStart on, up to most,
  // checked a run of them at a time, as ReadLinesInChunk checks them one
  // by one, and handed to take, where they are no longer than keep, while
  // no run fails the check; counts them into taken and returns where the
  // first line not read starts. A run is as long as the lines still wanted
  // and the chunk allow, down to one unit.
  template <typename Take>
  const char* ReadSameLengthLines(const char* lineStart, const char* end, std::size_t length, std::size_t keep,
                                  std::int64_t most, std::int64_t& taken, Take& take) {
    if (length == 0 || length >= kLongestRunLine) return lineStart;
    const std::size_t stride = length + 1;
    const std::size_t unit = blocks::RunUnit(length);
    const std::size_t runLines = blocks::RunLines(length);
    const std::size_t runBytes = runLines * stride;
    for (;;) {
      std::size_t lines = runLines;
      if (most - taken < static_cast<std::int64_t>(runLines) || static_cast<std::size_t>(end - lineStart) < runBytes) {
        // Near the end of the chunk or of the lines wanted: the units left.
        const auto wanted = static_cast<std::size_t>(std::min(most - taken, static_cast<std::int64_t>(runLines)));
        lines = std::min(wanted, static_cast<std::size_t>(end - lineStart) / stride) / unit * unit;
        if (lines == 0) break;
      }
      const blocks::RunForm form = vectors::Dispatch([this, lineStart, length, lines](auto) {
        return blocks::CheckSameLength(runPattern_, lineStart, length, lines);
      });
      if (form == blocks::RunForm::kOther) break;
      const std::size_t textLength = form == blocks::RunForm::kCarriageReturn ? length - 1 : length;
      // Lines longer than keep are only counted: the run is passed at once.
      // It holds no control byte but its line ends, so no Ctrl-Z.
      const char* const runEnd = lineStart + stride * lines;
      end_ = std::max(end_, static_cast<std::size_t>(runEnd - chunk_.data()));
      for (; textLength <= keep && lineStart != runEnd; lineStart += stride) {
        position_ = static_cast<std::size_t>(lineStart + stride - chunk_.data());
        take(Line{{lineStart, textLength}, false});
      }
      lineStart = runEnd;
      position_ = static_cast<std::size_t>(runEnd - chunk_.data());
      taken += static_cast<std::int64_t>(lines);
    }
    return lineStart;
  }

  // Lines this long or longer are looked at one at a time: a search for
  // the line feed of each costs little beside its length.
  static constexpr std::size_t kLongestRunLine = 128;
  static constexpr std::int64_t kLinesBeforeRetry = 16;

  std::string line_;                      // a line's kept text, where the chunk cannot show it
  blocks::SameLengthPattern runPattern_;  // for the runs of the length last checked
};

}  // namespace runtime
