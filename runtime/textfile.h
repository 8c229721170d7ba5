// The run-time's text files: an input file read in chunks, in which byte 26
// (Ctrl-Z) ends the input (each chunk looked at for it a piece at a time,
// as it is read), and an output file behind a 128-byte buffer.
// Every operation leaves its outcome as the file's pending I/O result,
// which the program's I/O check takes after each statement. Both are held
// in place, with no heap; the line reading is in linefile.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "host/host.h"
#include "runtime/fixedtext.h"
#include "runtime/vectors.h"

namespace runtime {

// How many bytes one read of an input file asks the host for. Builds of the
// programs with other sizes show that no result depends on where a chunk ends.
// On a long input each read costs a system call whatever its size: 128 KiB
// makes half the calls of 64 KiB, and still lies in a processor's second-
// level cache for the passes that read it back, where smaller chunks, nearer
// the processor, cost more in calls than they gain (bench/run.sh).
#ifdef KIT_READ_CHUNK
inline constexpr std::size_t kReadChunk = KIT_READ_CHUNK;
#else
inline constexpr std::size_t kReadChunk = 128 * 1024;
#endif

// A chunk of pages starts on a cache line: the system copies a read into
// it fastest there. A small chunk, as the DOS programs' is, lies as it may.
inline constexpr std::size_t kChunkAlignment = kReadChunk >= 4096 ? 64 : 1;

inline constexpr std::size_t kOutputBuffer = 128;
inline constexpr char kEndOfInput = 26;     // Ctrl-Z
inline constexpr int kInvalidNumber = 106;  // the text read for a number is not one
inline constexpr std::size_t kLongestRun = 32;

// The run of bytes read for a number.
using Run = FixedText<kLongestRun>;

// The outcome of the last failed operation, kept until the check takes it.
class PendingResult {
 public:
  int Take() {
    const int code = pending_;
    pending_ = host::kOk;
    return code;
  }

  bool Failed() const { return pending_ != host::kOk; }
  // Records a failure unless an earlier one is still pending.
  void Fail(int code) {
    if (pending_ == host::kOk) pending_ = code;
  }

 private:
  int pending_ = host::kOk;
};

// Looking at eight bytes at a time.
namespace words {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080u;

inline std::uint64_t Load(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any of the eight bytes is a carriage return: exactly those bytes
// become zero, and only a zero byte keeps its high bit through the borrow.
inline bool HasCarriageReturn(std::uint64_t word) {
  const std::uint64_t zeroed = word ^ (kEachByte * '\r');
  return ((zeroed - kEachByte) & ~zeroed & kHighBits) != 0;
}

// Whether any of the eight bytes is below the blank's code, as the line
// ends are. A byte below 32 that no lower byte borrowed from keeps its high
// bit, so the word has such a byte exactly when some high bit is left; which
// one it is does not matter, so the answer is the same in either byte order.
inline bool HasByteBelowBlank(std::uint64_t word) { return ((word - kEachByte * ' ') & ~word & kHighBits) != 0; }

// Whether the bytes hold a carriage return. The short runs that lines are
// examined for are looked at a word at a time, the last word overlapping.
inline bool HasCarriageReturn(const char* bytes, std::size_t count) {
  if (count > 16) return std::memchr(bytes, '\r', count) != nullptr;
  if (count >= 8) return HasCarriageReturn(Load(bytes)) || HasCarriageReturn(Load(bytes + count - 8));
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\r') return true;
  }
  return false;
}

}  // namespace words

// The blank scan of a run's reading: bytes up to the blank's code are
// skipped, but byte 26 ends the input, so the scan stops at either, looking
// at both in one pass: long steps while no byte of them stops it, then
// short ones, then a byte at a time. Plain loops that the compiler turns
// into vector code, run in the build that vectors.h chooses.
namespace blanks {

inline constexpr std::size_t kLongStep = 512;
inline constexpr std::size_t kStep = 32;

// Whether the byte stops the scan: above the blank's code, or Ctrl-Z.
inline bool StopsScan(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value > ' ' || value == static_cast<unsigned char>(kEndOfInput);
}

// Whether a byte of the step stops the scan: the largest of its bytes, with
// Ctrl-Z taken for the largest of all, is above the blank's code. One
// compare, one or and one largest a byte, and one reduction a step.
template <std::size_t step>
bool StepStopsScan(const char* bytes) {
  unsigned char most = 0;
  for (std::size_t at = 0; at < step; ++at) {
    const auto value = static_cast<unsigned char>(bytes[at]);
    const auto ctrlZ = static_cast<unsigned char>(value == static_cast<unsigned char>(kEndOfInput) ? 0xff : 0);
    most = std::max(most, static_cast<unsigned char>(value | ctrlZ));
  }
  return most > ' ';
}

// The first byte from from on, before to, that is above the blank's code or
// is Ctrl-Z; to where there is none.
inline const char* SkipBlanks(const char* from, const char* to) {
  while (static_cast<std::size_t>(to - from) >= kLongStep && !StepStopsScan<kLongStep>(from)) from += kLongStep;
  while (static_cast<std::size_t>(to - from) >= kStep && !StepStopsScan<kStep>(from)) from += kStep;
  while (from != to && !StopsScan(*from)) ++from;
  return from;
}

}  // namespace blanks

// The input file without line reading: the chunks, the runs of bytes the
// numbers are read from, and the skipping of lines.
class ChunkedInput : public PendingResult {
 public:
  void Open(std::string_view name);
  void Close();

  // Discards everything up to and including the next line end.
  void SkipLine();
  // Skips bytes up to the space's code, then takes the run of bytes above
  // it, at most 32; empty at the end of the input. The skipped bytes are
  // looked at for Ctrl-Z in the same pass (blanks::SkipBlanks).
  Run ReadRun();
  // True when no byte is left to read (which may read the next chunk).
  bool AtEnd() { return position_ == end_ && !Fill(); }

 protected:
  // Makes more bytes readable past end_: the rest of the chunk, looked at
  // for Ctrl-Z, or else the first piece of the next chunk read in; false
  // once the input has ended.
  bool Fill();
  // Reads the next chunk, none of it looked at for Ctrl-Z yet; false once
  // the input has ended.
  bool ReadChunk();
  // Makes the bytes up to upTo, no further than read_, readable: none of
  // them a Ctrl-Z, or only those before it, where the input then ends.
  void LookAhead(std::size_t upTo);

  // How much of a chunk just read is looked at for Ctrl-Z at once: enough
  // for the line that the chunk before cut, most often; the rest is looked
  // at when a reader comes to it, unless a reader that checks every byte it
  // takes has taken it first.
  static constexpr std::size_t kFirstLook = 256;
  // Where fewer bytes than this are left in the chunk, the blanks are
  // scanned without asking the processor which build runs, so that a short
  // input never asks.
  static constexpr std::size_t kBlanksToAsk = 256;

  host::Handle handle_ = -1;
  alignas(kChunkAlignment) std::array<char, kReadChunk> chunk_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;    // the bytes before it are input, and no Ctrl-Z among them
  std::size_t read_ = 0;   // the bytes the last read brought in; from end_ on, not looked at yet
  bool finished_ = false;  // end of input, Ctrl-Z or a failed read
};

class OutputFile : public PendingResult {
 public:
  void Create(std::string_view name);
  // One output statement: the text goes through the buffer, which is written
  // out whenever it fills, and at the statement's end on a character device.
  void Statement(std::string_view text) { Statement({text}); }
  // A statement of several items, written one after another.
  void Statement(std::initializer_list<std::string_view> items);
  // Writes out what is buffered. A block the system refused is dropped,
  // and the file takes no more. The first Ctrl-Break that a write reports
  // is noted as the pending result and does not cost a byte: what the
  // system did not take is written again, and the statement goes on to its
  // end, where the check takes the break; so a break that the close's
  // write-out is the first to see still leaves everything in the file. A
  // second break while the file is being written gives up what is left, so
  // that a program whose output never drains can still be stopped.
  void Flush();
  void Close();

 private:
  void Put(std::string_view text);

  host::Handle handle_ = -1;
  bool device_ = false;
  bool refused_ = false;      // a write failed or was given up: the file takes no more
  bool interrupted_ = false;  // a write has reported Ctrl-Break
  char buffer_[kOutputBuffer] = {};
  std::size_t used_ = 0;
};

}  // namespace runtime
