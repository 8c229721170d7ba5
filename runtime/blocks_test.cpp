// The run-time's block loops held to a byte-at-a-time reading of the same
// bytes: line feeds passed up to a count at every length and every count,
// dense and sparse, and runs of lines of one length with every kind of
// line-end byte at every place; each in both builds of the loops.
#include "runtime/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/vectors.h"

namespace runtime::blocks {
namespace {

// Each test runs in each build of the loops that this program holds; the
// wide one is skipped, with the reason, where the processor cannot run it.
class Blocks : public testing::TestWithParam<vectors::Build> {
 protected:
  void SetUp() override {
    if (!vectors::Choose(GetParam())) GTEST_SKIP() << "this build or processor has no wide vectors";
  }
};

// The bytes with a line feed wherever the pattern says, 1 in every step.
std::string Bytes(std::size_t count, std::size_t step, std::size_t offset) {
  std::string bytes(count, 'x');
  for (std::size_t at = offset % step; at < count; at += step) bytes[at] = '\n';
  return bytes;
}

// Line feeds counted and passed a byte at a time, up to a Ctrl-Z.
Passed PassOneByOne(const std::string& bytes, std::int64_t most) {
  Passed passed{0, 0};
  while (passed.lines < most && passed.bytes < bytes.size()) {
    if (bytes[passed.bytes] == kEndOfInput) return {passed.bytes, passed.lines, true};
    if (bytes[passed.bytes++] == '\n') ++passed.lines;
  }
  return passed;
}

void ExpectPassed(const Passed& got, const Passed& want, const std::string& where) {
  ASSERT_EQ(got.bytes, want.bytes) << where;
  ASSERT_EQ(got.lines, want.lines) << where;
  ASSERT_EQ(got.endOfInput, want.endOfInput) << where;
}

// Every length up to a few short blocks, every count of lines up to all
// of them and one more, with line feeds in every byte (so that a block's
// count would overflow anything narrower than the block), in every 13th
// and every 64th: blocks that end exactly at the count among them.
TEST_P(Blocks, PassLinesAtEveryLengthAndCount) {
  for (const std::size_t step : {1u, 2u, 13u, 64u, 129u}) {
    for (std::size_t count = 0; count <= 3 * kCountBlock + 17; ++count) {
      const std::string bytes = Bytes(count, step, count);
      const auto lines = static_cast<std::int64_t>(PassOneByOne(bytes, INT64_MAX).lines);
      for (std::int64_t most = 0; most <= lines + 1; ++most) {
        const Passed got = vectors::Dispatch([&](auto) { return PassLines(bytes.data(), bytes.size(), most); });
        ExpectPassed(
            got, PassOneByOne(bytes, most),
            "step " + std::to_string(step) + ", length " + std::to_string(count) + ", most " + std::to_string(most));
      }
    }
  }
}

// About the long blocks: lengths about one, two and three of them, and
// counts of lines about where a long block is still passed on its count
// alone, near each block's end, and all of them, with line feeds in every
// byte (4096 in a long block: a narrower count would overflow), in every
// other byte and in every 13th.
TEST_P(Blocks, PassLinesAboutTheLongBlocks) {
  for (const std::size_t step : {1u, 2u, 13u}) {
    for (const std::size_t blocks : {1u, 2u, 3u}) {
      for (std::size_t count = blocks * kLongCountBlock - 3; count <= blocks * kLongCountBlock + kCountBlock + 3;
           count += count < blocks * kLongCountBlock + 3 ? 1 : kCountBlock - 6) {
        const std::string bytes = Bytes(count, step, 0);
        const auto lines = PassOneByOne(bytes, INT64_MAX).lines;
        std::vector<std::int64_t> counts = {0, 1, lines - 1, lines, lines + 1};
        for (std::size_t block = 1; block <= blocks; ++block) {
          const auto edge =
              static_cast<std::int64_t>(PassOneByOne(bytes.substr(0, block * kLongCountBlock), INT64_MAX).lines);
          for (const std::int64_t near : {-2, -1, 0, 1, 2}) {
            counts.push_back(edge + near);
            counts.push_back(static_cast<std::int64_t>(block * kLongCountBlock) + near);
          }
        }
        for (const std::int64_t most : counts) {
          if (most < 0) continue;
          const Passed got = vectors::Dispatch([&](auto) { return PassLines(bytes.data(), bytes.size(), most); });
          ExpectPassed(
              got, PassOneByOne(bytes, most),
              "step " + std::to_string(step) + ", length " + std::to_string(count) + ", most " + std::to_string(most));
        }
      }
    }
  }
}

// A Ctrl-Z at every place of two long blocks and a short one, line feeds
// in every byte but it or in every 13th, and counts of lines that reach
// it, stop just before it and stop far before it: the pass stops at it,
// in a long block, a short one or the rest, or does not reach it.
TEST_P(Blocks, PassLinesStopsAtACtrlZ) {
  const std::size_t count = 2 * kLongCountBlock + kCountBlock + 17;
  for (const std::size_t step : {1u, 13u}) {
    const std::string lineFeeds = Bytes(count, step, 0);
    for (std::size_t at = 0; at < count; ++at) {
      std::string bytes = lineFeeds;
      bytes[at] = kEndOfInput;
      const auto before = PassOneByOne(bytes.substr(0, at), INT64_MAX).lines;
      for (const std::int64_t most : {before + 1, before, before / 2, std::int64_t{INT64_MAX}}) {
        if (at % 7 != 0 && most != before + 1 && most != INT64_MAX) continue;
        const Passed got = vectors::Dispatch([&](auto) { return PassLines(bytes.data(), bytes.size(), most); });
        ExpectPassed(
            got, PassOneByOne(bytes, most),
            "step " + std::to_string(step) + ", Ctrl-Z at " + std::to_string(at) + ", most " + std::to_string(most));
      }
    }
  }
}

// A run of lines of one length is taken as one form only when a reading of
// its lines one by one finds that form: each line's LF at its place and no
// other, and either a CR before each LF and no other, or no CR at all.
RunForm FormOneByOne(const std::string& bytes, std::size_t length, std::size_t lines) {
  bool ends = true, crEnded = true, noCr = true;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const bool lineEnd = at % (length + 1) == length;
    const bool beforeEnd = at % (length + 1) == length - 1;
    if ((bytes[at] == '\n') != lineEnd) ends = false;
    if ((bytes[at] == '\r') != beforeEnd) crEnded = false;
    if (bytes[at] == '\r') noCr = false;
  }
  if (bytes.size() != (length + 1) * lines || !ends) return RunForm::kOther;
  return crEnded ? RunForm::kCarriageReturn : noCr ? RunForm::kPlain : RunForm::kOther;
}

// Lengths of every kind of unit, up to the longest run line, in runs of
// one unit and of the most lines.
TEST_P(Blocks, RunsOfLinesWithEveryLineEndByteAtEveryPlace) {
  for (const std::size_t length : {1u, 2u, 3u, 6u, 7u, 8u, 12u, 14u, 15u, 16u, 17u, 31u, 32u, 63u, 64u, 65u, 127u}) {
    for (const std::size_t lines : {RunUnit(length), RunLines(length)}) {
      ASSERT_EQ(lines * (length + 1) % kRunStep, 0u) << length;
      ASSERT_LE(lines * (length + 1), kRunBytes) << length;
      for (const bool cr : {false, true}) {
        if (cr && length < 2) continue;
        std::string run;
        for (std::size_t line = 0; line < lines; ++line) {
          run += std::string(cr ? length - 1 : length, 'a') + (cr ? "\r\n" : "\n");
        }
        const RunForm form = cr ? RunForm::kCarriageReturn : RunForm::kPlain;
        SameLengthPattern pattern;  // made anew for each run's first line end, as the reader's is
        ASSERT_EQ(vectors::Dispatch([&](auto) { return CheckSameLength(pattern, run.data(), length, lines); }), form)
            << "length " << length;
        const std::size_t stride = length + 1;
        for (std::size_t at = 0; at < run.size(); ++at) {
          // A run of the most lines is changed in its first and last two
          // lines, at every line's CR and LF and at every 13th byte; a run
          // of one unit anywhere.
          const bool inside = at >= 2 * stride && run.size() - at > 2 * stride;
          const bool nearAnEnd = at % stride + 2 >= stride;
          if (lines != RunUnit(length) && inside && !nearAnEnd && at % 13 != 0) continue;
          for (const char byte : {'\n', '\r', 'b', ' ', '\xff', '\x1f', '\v', '\t', '\x1a'}) {
            std::string changed = run;
            changed[at] = byte;
            const RunForm got =
                vectors::Dispatch([&](auto) { return CheckSameLength(pattern, changed.data(), length, lines); });
            // Another control byte may send a run that is sound through the
            // one-by-one reading to the lines one at a time, but never the
            // other way round.
            if (got != RunForm::kOther || byte == '\n' || byte == '\r' || static_cast<unsigned char>(byte) >= ' ') {
              ASSERT_EQ(got, FormOneByOne(changed, length, lines))
                  << "length " << length << (cr ? " CR LF" : " LF") << ", byte " << int{byte} << " at " << at;
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, Blocks, testing::ValuesIn(vectors::kBuilds),
                         [](const auto& build) { return std::string(vectors::Name(build.param)); });

}  // namespace
}  // namespace runtime::blocks
