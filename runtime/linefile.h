// The input file read as lines as well, for kestrin: a line of any length
// is read across chunks into a text of its own, so this part of the
// run-time needs a heap and is not built for the heap-free programs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/textfile.h"

namespace runtime {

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
      if (const auto* lineEnd = static_cast<const char*>(std::memchr(start, '\n', end_ - position_))) {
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

 private:
  Line ReadLineAcrossChunks(std::size_t keep);

  std::string line_;  // a line's kept text, where the chunk cannot show it
};

}  // namespace runtime
