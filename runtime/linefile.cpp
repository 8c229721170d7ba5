// The input file read as lines as well.
#include "runtime/linefile.h"

namespace runtime {

Line InputFile::ReadLineAcrossChunks(std::size_t keep) {
  line_.clear();
  while (position_ < end_ || Fill()) {
    const char* start = chunk_.data() + position_;
    const char* lineEnd = static_cast<const char*>(std::memchr(start, '\n', end_ - position_));
    const char* textEnd = lineEnd ? lineEnd : chunk_.data() + end_;
    // Keep text up to one byte past keep: enough to tell whether it goes on.
    for (const char* piece = start; piece < textEnd && line_.size() <= keep;) {
      const std::size_t wanted = keep - line_.size();
      const auto left = static_cast<std::size_t>(textEnd - piece);
      const char* limit = wanted < left ? piece + wanted + 1 : textEnd;
      const char* cr = static_cast<const char*>(std::memchr(piece, '\r', static_cast<std::size_t>(limit - piece)));
      line_.append(piece, cr ? cr : limit);
      piece = cr ? cr + 1 : limit;
    }
    position_ = static_cast<std::size_t>(textEnd - chunk_.data());
    if (lineEnd) {
      ++position_;
      break;
    }
  }
  const std::string_view text = line_;
  return {text.substr(0, keep), text.size() > keep};
}

// The bytes read are passed whether or not they have been looked at for
// Ctrl-Z: the pass looks at them for it as it counts them.
void InputFile::SkipLines(std::int64_t most) {
  std::int64_t skipped = 0;
  while (skipped < most && (position_ < read_ || ReadChunk())) {
    const std::size_t left = read_ - position_;
    const auto pass = [&](auto) { return blocks::PassLines(chunk_.data() + position_, left, most - skipped); };
    // A rest shorter than a block is only searched: the processor is not asked.
    const blocks::Passed passed =
        left < blocks::kCountBlock ? pass(vectors::In<vectors::Build::kPortable>{}) : vectors::Dispatch(pass);
    position_ += passed.bytes;
    end_ = std::max(end_, position_);
    skipped += passed.lines;
    if (passed.endOfInput) {
      end_ = read_ = position_;
      finished_ = true;
    }
  }
}

}  // namespace runtime
