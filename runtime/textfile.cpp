// The run-time's text files: chunked input reading and buffered output.
#include "runtime/textfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace runtime {
namespace {

bool AboveSpace(char byte) { return static_cast<unsigned char>(byte) > ' '; }

// Skips the bytes up to the space's code, eight at a time while it can: a
// byte above it has its high bit set once 127 - 32 is added, or had it set.
const char* SkipBlanks(const char* from, const char* to) {
  using words::kEachByte, words::kHighBits;
  while (to - from >= 8) {
    const std::uint64_t word = words::Load(from);
    if (((word + kEachByte * (127 - ' ')) | word) & kHighBits) break;
    from += 8;
  }
  while (from < to && !AboveSpace(*from)) ++from;
  return from;
}

}  // namespace

void InputFile::Open(std::string_view name) {
  const host::Opened opened = host::OpenRead(name);
  if (opened.error != host::kOk) return Fail(opened.error);
  handle_ = opened.handle;
  chunk_.resize(kReadChunk);
  position_ = end_ = 0;
  finished_ = false;
}

void InputFile::Close() {
  if (handle_ < 0) return;
  Fail(host::Close(handle_));
  handle_ = -1;
  finished_ = true;
}

// Brings the next chunk in; false once the input has ended. Byte 26 ends
// the input, so the chunk is cut before it and nothing after it is read.
bool InputFile::Fill() {
  if (finished_ || handle_ < 0) return false;
  const host::Transfer got = host::Read(handle_, chunk_);
  if (got.error != host::kOk || got.count == 0) {
    Fail(got.error);
    finished_ = true;
    return false;
  }
  position_ = 0;
  end_ = got.count;
  if (const void* stop = std::memchr(chunk_.data(), kEndOfInput, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(stop) - chunk_.data());
    finished_ = true;
  }
  return end_ > 0;
}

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

void InputFile::SkipLine() {
  while (position_ < end_ || Fill()) {
    const char* start = chunk_.data() + position_;
    if (const void* lineEnd = std::memchr(start, '\n', end_ - position_)) {
      position_ = static_cast<std::size_t>(static_cast<const char*>(lineEnd) - chunk_.data()) + 1;
      return;
    }
    position_ = end_;
  }
}

std::string InputFile::ReadRun() {
  std::string run;
  while (position_ < end_ || Fill()) {
    position_ = static_cast<std::size_t>(SkipBlanks(chunk_.data() + position_, chunk_.data() + end_) - chunk_.data());
    if (position_ < end_) break;
  }
  while (run.size() < 32 && (position_ < end_ || Fill()) && AboveSpace(chunk_[position_])) {
    run += chunk_[position_++];
  }
  return run;
}

void OutputFile::Create(std::string_view name) {
  const host::Opened opened = host::Create(name);
  if (opened.error != host::kOk) return Fail(opened.error);
  handle_ = opened.handle;
  device_ = host::IsCharacterDevice(handle_);
  used_ = 0;
}

void OutputFile::Statement(std::string_view text) {
  while (!text.empty() && handle_ >= 0 && !Failed()) {
    const std::size_t taken = std::min(text.size(), kOutputBuffer - used_);
    std::memcpy(buffer_ + used_, text.data(), taken);
    used_ += taken;
    text.remove_prefix(taken);
    if (used_ == kOutputBuffer) Flush();
  }
  if (device_) Flush();
}

void OutputFile::Flush() {
  if (handle_ < 0 || used_ == 0) return;
  const host::Transfer put = host::Write(handle_, {buffer_, used_});
  if (put.error == host::kInterrupted) {
    // Ctrl-Break came first: what was not written stays for the close.
    used_ -= put.count;
    std::memmove(buffer_, buffer_ + put.count, used_);
  } else {
    used_ = 0;
  }
  Fail(put.error);
}

void OutputFile::Close() {
  if (handle_ < 0) return;
  Flush();
  Fail(host::Close(handle_));
  handle_ = -1;
}

}  // namespace runtime
