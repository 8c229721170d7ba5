// kestrin's departure blocks: the box of hours chosen for each ready time
// held to the rule it keeps, and the cheap look held to a line-by-line
// reading of the box form, with every byte of a block set to the values
// about its bounds and every byte of a group to one outside it; the look
// in both builds of the loops.
#include "kestrin/departure_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/vectors.h"

namespace kestrin::departure_block {
namespace {

// The last departure of an hour that a digit clock reads: its minute 99.
constexpr std::int32_t LastOfHour(int hour) { return hour * kMinutesPerHour + 99; }

// Every ready time of a day, and the negative ones a day split leaves: the
// box holds only hours whose last digit clock is before the ready time,
// both its digits are digits, and no box of hours from 00 whose every hour
// is before the ready time holds more; there is none where no hour is.
TEST(HourBox, HoldsTheMostHoursAllBeforeTheReadyTime) {
  for (std::int32_t clock = 1 - kMinutesPerDay; clock < kMinutesPerDay; ++clock) {
    int most = 0;
    for (int tens = 0; tens <= 9; ++tens) {
      for (int units = 0; units <= 9; ++units) {
        if (LastOfHour(10 * tens + units) < clock) most = std::max(most, (tens + 1) * (units + 1));
      }
    }
    const std::optional<HourBox> box = BoxBefore(clock);
    if (most == 0) {
      EXPECT_FALSE(box.has_value()) << "ready at " << clock;
      continue;
    }
    ASSERT_TRUE(box.has_value()) << "ready at " << clock;
    ASSERT_LE(box->tens, 9) << "ready at " << clock;
    ASSERT_LE(box->units, 9) << "ready at " << clock;
    int hours = 0;
    for (int tens = 0; tens <= box->tens; ++tens) {
      for (int units = 0; units <= box->units; ++units, ++hours) {
        ASSERT_LT(LastOfHour(10 * tens + units), clock) << "hour " << tens << units << ", ready at " << clock;
      }
    }
    EXPECT_EQ(hours, most) << "ready at " << clock;
  }
}

// Each test runs in each build of the block loops that this program
// holds; the wide one is skipped, with the reason, where the processor
// cannot run it.
class CheapLook : public testing::TestWithParam<runtime::vectors::Build> {
 protected:
  void SetUp() override {
    if (!runtime::vectors::Choose(GetParam())) GTEST_SKIP() << "this build or processor has no wide vectors";
  }
};

// Whether every line of the bytes is in the box form, read a line at a
// time: a digit clock whose hour's digits are in the box, any byte from
// the blank up in the separators and the travel time, then CR LF.
bool LinesInBox(std::string_view bytes, HourBox box) {
  for (std::size_t line = 0; line < bytes.size(); line += kCommonLine) {
    const auto at = [&](std::size_t place) { return static_cast<unsigned char>(bytes[line + place]); };
    const auto digitUpTo = [](unsigned char byte, int most) { return byte >= '0' && byte <= '0' + most; };
    if (!digitUpTo(at(0), box.tens) || !digitUpTo(at(1), box.units) || !digitUpTo(at(3), 9) || !digitUpTo(at(4), 9))
      return false;
    for (const std::size_t place : {2u, 5u, 6u, 7u, 8u, 9u, 10u}) {
      if (at(place) < ' ') return false;
    }
    if (at(kDepartureKept) != '\r' || at(kDepartureKept + 1) != '\n') return false;
  }
  return true;
}

// Blocks of lines at the box's last hour, minute 59, for a few ready
// times. Each byte of a block in turn set to each value about the bounds
// of the box form: the look at the block passes exactly where every line
// is in the box form, and a block it passes is one that ScanBlock passes,
// before the ready time. Each byte of a group in turn set to 0, outside
// the form everywhere, or to '0', outside it only at the line ends: the
// look at the group passes exactly where every line is in the box form.
TEST_P(CheapLook, PassesExactlyTheBlocksInTheBox) {
  for (const std::int32_t clock : {100, 555, 759, 1219, 1439}) {
    const HourBox box = *BoxBefore(clock);
    const BoxForm form = MakeBoxForm(box);
    std::string line = "00:59 01:00\r\n";
    line[0] = static_cast<char>('0' + box.tens);
    line[1] = static_cast<char>('0' + box.units);
    std::string group;
    for (std::size_t index = 0; index < kBlocksPerLook * kLines; ++index) group += line;
    std::string values("\0\n\r\x1f /09:\x7f\x80\xff", 12);  // bounds of the form's places, and about them
    for (const int digit : {box.tens, box.tens + 1, box.units, box.units + 1}) values += static_cast<char>('0' + digit);
    for (std::size_t at = 0; at < kBytes; ++at) {
      for (const char value : values) {
        std::string block = group.substr(0, kBytes);
        block[at] = value;
        const bool inBox = LinesInBox(block, box);
        SCOPED_TRACE("ready at " + std::to_string(clock) + ", byte " +
                     std::to_string(static_cast<unsigned char>(value)) + " at " + std::to_string(at));
        ASSERT_EQ(runtime::vectors::Dispatch([&](auto) { return InBox<1>(form, block.data()); }), inBox);
        if (inBox) {
          const BlockScan scan = ScanBlock(block.data());
          ASSERT_TRUE(scan.digits);
          ASSERT_LT(scan.bound, clock);
        }
      }
    }
    for (std::size_t at = 0; at < group.size(); ++at) {
      for (const char value : {'\0', '0'}) {
        std::string bytes = group;
        bytes[at] = value;
        SCOPED_TRACE("ready at " + std::to_string(clock) + ", byte " +
                     std::to_string(static_cast<unsigned char>(value)) + " at " + std::to_string(at) + " of the group");
        ASSERT_EQ(runtime::vectors::Dispatch([&](auto) { return InBox<kBlocksPerLook>(form, bytes.data()); }),
                  LinesInBox(bytes, box));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, CheapLook, testing::ValuesIn(runtime::vectors::kBuilds),
                         [](const auto& build) { return std::string(runtime::vectors::Name(build.param)); });

}  // namespace
}  // namespace kestrin::departure_block
