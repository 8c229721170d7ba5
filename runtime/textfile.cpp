// The run-time's text files: chunked input reading and buffered output.
#include "runtime/textfile.h"

#include <algorithm>
#include <cstring>

namespace runtime {
namespace {

bool AboveSpace(char byte) { return static_cast<unsigned char>(byte) > ' '; }

}  // namespace

void ChunkedInput::Open(std::string_view name) {
  const host::Opened opened = host::OpenRead(name);
  Fail(opened.error);
  handle_ = opened.handle;  // also when a break came during the open: the close is still owed
  position_ = end_ = read_ = 0;
  finished_ = opened.error != host::kOk;
}

void ChunkedInput::Close() {
  if (handle_ < 0) return;
  Fail(host::Close(handle_));
  handle_ = -1;
  finished_ = true;
}

// Byte 26 ends the input, so the chunk is cut before it and nothing after
// it is read.
bool ChunkedInput::Fill() {
  if (end_ == read_) {
    if (!ReadChunk()) return false;
    LookAhead(std::min(read_, kFirstLook));
  } else {
    LookAhead(read_);
  }
  return end_ > position_;
}

bool ChunkedInput::ReadChunk() {
  if (finished_ || handle_ < 0) return false;
  const host::Transfer got = host::Read(handle_, chunk_);
  if (got.error != host::kOk || got.count == 0) {
    Fail(got.error);
    finished_ = true;
    return false;
  }
  position_ = end_ = 0;
  read_ = got.count;
  return true;
}

void ChunkedInput::LookAhead(std::size_t upTo) {
  if (upTo <= end_) return;
  if (const void* stop = std::memchr(chunk_.data() + end_, kEndOfInput, upTo - end_)) {
    end_ = read_ = static_cast<std::size_t>(static_cast<const char*>(stop) - chunk_.data());
    finished_ = true;
  } else {
    end_ = upTo;
  }
}

void ChunkedInput::SkipLine() {
  while (position_ < end_ || Fill()) {
    const char* start = chunk_.data() + position_;
    if (const void* lineEnd = std::memchr(start, '\n', end_ - position_)) {
      position_ = static_cast<std::size_t>(static_cast<const char*>(lineEnd) - chunk_.data()) + 1;
      return;
    }
    position_ = end_;
  }
}

// The blanks are scanned over every byte read, looked at for Ctrl-Z or not,
// to the first that is not a blank: a Ctrl-Z there ends the input; a byte
// above the blank starts the run, whose bytes, being above it too, hold no
// Ctrl-Z either.
Run ChunkedInput::ReadRun() {
  for (;;) {
    if (position_ == read_ && !ReadChunk()) return {};
    const char* const from = chunk_.data() + position_;
    const char* const to = chunk_.data() + read_;
    const auto scan = [from, to](auto) { return blanks::SkipBlanks(from, to); };
    const char* const stop = static_cast<std::size_t>(to - from) < kBlanksToAsk
                                 ? scan(vectors::In<vectors::Build::kPortable>{})
                                 : vectors::Dispatch(scan);
    position_ = static_cast<std::size_t>(stop - chunk_.data());
    end_ = std::max(end_, position_);
    if (stop == to) continue;
    if (*stop != kEndOfInput) break;
    end_ = read_ = position_;
    finished_ = true;
    return {};
  }
  Run run;
  while (!run.full()) {
    if (position_ == read_) {
      end_ = read_;
      if (!Fill()) break;
    }
    if (!AboveSpace(chunk_[position_])) break;
    run += chunk_[position_++];
  }
  end_ = std::max(end_, position_);
  return run;
}

void OutputFile::Create(std::string_view name) {
  const host::Opened opened = host::Create(name);
  Fail(opened.error);
  handle_ = opened.handle;  // also when a break came during the create: the close is still owed
  refused_ = interrupted_ = false;
  used_ = 0;
  if (opened.error != host::kOk) return;
  const host::Device device = host::QueryDevice(handle_);
  device_ = device.character;
  Fail(device.error);
}

void OutputFile::Statement(std::initializer_list<std::string_view> items) {
  for (const std::string_view text : items) Put(text);
  if (device_) Flush();
}

void OutputFile::Put(std::string_view text) {
  while (!text.empty() && handle_ >= 0 && !refused_) {
    const std::size_t taken = std::min(text.size(), kOutputBuffer - used_);
    std::memcpy(buffer_ + used_, text.data(), taken);
    used_ += taken;
    text.remove_prefix(taken);
    if (used_ == kOutputBuffer) Flush();
  }
}

void OutputFile::Flush() {
  while (handle_ >= 0 && used_ > 0 && !refused_) {
    const host::Transfer put = host::Write(handle_, {buffer_, used_});
    Fail(put.error);
    if (put.error == host::kInterrupted && !interrupted_) {
      // The first break: what the system took is gone from the buffer, the
      // rest is written again.
      interrupted_ = true;
      used_ -= put.count;
      std::memmove(buffer_, buffer_ + put.count, used_);
    } else {
      refused_ = put.error != host::kOk;
      used_ = 0;
    }
  }
}

void OutputFile::Close() {
  if (handle_ < 0) return;
  Flush();
  Fail(host::Close(handle_));
  handle_ = -1;
}

}  // namespace runtime
