// The run-time's text files: chunked input reading and buffered output.
#include "runtime/textfile.h"

#include <algorithm>
#include <cstring>

namespace runtime {
namespace {

bool AboveSpace(char byte) { return static_cast<unsigned char>(byte) > ' '; }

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

Line InputFile::ReadText(std::size_t keep) {
  Line line;
  while (position_ < end_ || Fill()) {
    const char* start = chunk_.data() + position_;
    const char* stop = chunk_.data() + end_;
    const char* lineEnd = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(stop - start)));
    const char* textEnd = lineEnd ? lineEnd : stop;
    // The piece between carriage returns goes into the text; they do not.
    while (start < textEnd) {
      const char* cr = static_cast<const char*>(std::memchr(start, '\r', static_cast<std::size_t>(textEnd - start)));
      const char* pieceEnd = cr ? cr : textEnd;
      const auto piece = static_cast<std::size_t>(pieceEnd - start);
      line.head.append(start, std::min(piece, keep - line.head.size()));
      line.length += piece;
      start = cr ? cr + 1 : textEnd;
    }
    position_ = static_cast<std::size_t>(textEnd - chunk_.data());
    if (lineEnd) break;
  }
  return line;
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
    while (position_ < end_ && !AboveSpace(chunk_[position_])) ++position_;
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
  used_ = 0;
  Fail(put.error);
}

void OutputFile::Close() {
  if (handle_ < 0) return;
  Flush();
  Fail(host::Close(handle_));
  handle_ = -1;
}

}  // namespace runtime
