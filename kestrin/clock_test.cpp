// Clock texts, integer texts, the day split and the clock fields.
#include "kestrin/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin {
namespace {

// Runs tables of texts and values through the clock functions and compares exact results, odd
// inputs included. Each table check adds its input to the failure message, since a loop's line
// alone would not tell which case failed. The cases share no state, so their order does not
// matter.
TEST(IntegerFromText, AcceptsExactlyTheIntegerTexts) {
  // Decimal texts must fit the signed range, so 2147483648 passes only with a minus. Hexadecimal
  // may fill all 32 bits: $FFFFFFFF is -1, while $100000000 is refused. Leading zeros do not count
  // towards the size.
  const struct {
    std::string_view text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"+7", 7},
      {"-7", -7},
      {"   7", 7},
      {"  -7", -7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"0000000000002147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", 2147483647},
      {"-$80000000", INT32_MIN},
      {"$0000000012345678", 0x12345678},
      {"$100000000", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"-x", std::nullopt},
      {"$G", std::nullopt},
      {"0x$1", std::nullopt},
      {"1 ", std::nullopt},
      {"\t1", std::nullopt},
      {"1x", std::nullopt},
      {"7:", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntegerFromText(c.text), c.value) << "text '" << c.text << "'";
  }
}

TEST(ClockToMinutes, ConvertsHourAndMinuteFields) {
  // "07.05" takes the direct path, 7 * 60 + 5 = 425; " 7:05" has a blank where a digit belongs and
  // reaches the same value through the fields. Neither path limits the range: "25:75" is 1500 + 75
  // = 1575.
  const struct {
    std::string_view text;
    std::int32_t minutes;
  } cases[] = {
      {"07:05", 425},          {"00:00", 0},    {"23:59", 1439}, {"07.05", 425}, {"07h05", 425},  {"07 05", 425},
      {"07:05 and more", 425}, {" 7:05", 425},  {"+7:05", 425},  {"07:5", 425},  {"25:75", 1575}, {"99:99", 6039},
      {"-1:30", -30},          {"-9:-9", -549}, {"$A:00", 600},
  };
  for (const auto& c : cases) {
    const ClockValue value = ClockToMinutes(c.text);
    EXPECT_TRUE(value.converted) << c.text;
    EXPECT_EQ(value.minutes, c.minutes) << c.text;
  }
}

TEST(ClockToMinutes, NamesTheFieldThatFails) {
  // "7:05" fails because the hour is its first two characters, "7:". The characters "/" and ":"
  // are the neighbours of "0" and "9", so they catch a digit test that is off by one.
  const struct {
    std::string_view text;
    std::string_view field;
  } cases[] = {{"7:05", "7:"},  {"07:", ""},     {"07", ""},      {"", ""},        {"0x:00", "0x"}, {"ab:cd", "ab"},
               {"07:c", "c"},   {"x", "x"},      {"1", ""},       {".7:05", ".7"}, {"0.:05", "0."}, {"07:.5", ".5"},
               {"07:0.", "0."}, {"/7:05", "/7"}, {"07::5", ":5"}, {"07:5:", "5:"}};
  for (const auto& c : cases) {
    const ClockValue value = ClockToMinutes(c.text);
    // An assertion that ends the test, because the field compared next is set only when the
    // conversion failed.
    ASSERT_FALSE(value.converted) << c.text;
    EXPECT_EQ(value.badField, c.field) << c.text;
  }
  EXPECT_EQ(ConversionMessage("7:"), "''7:'' is not a valid integer value");
}

TEST(SplitDays, TruncatesTowardZero) {
  // -549 stays within day 0 and keeps its sign; rounding down would give day -1 and minute 891.
  const struct {
    std::int32_t minutes, days, ofDay;
  } cases[] = {{1439, 0, 1439}, {1440, 1, 0}, {3000, 2, 120}, {-549, 0, -549}};
  for (const auto& c : cases) {
    EXPECT_EQ(SplitDays(c.minutes).days, c.days) << c.minutes;
    EXPECT_EQ(SplitDays(c.minutes).minutes, c.ofDay) << c.minutes;
  }
}

TEST(WriteClock, WritesHourThenMinuteWithoutLineEnd) {
  const struct {
    std::int32_t minutes;
    std::string_view hour, minute;
  } cases[] = {{0, "00:", "00"},    {9, "00:", "09"},     {605, "10:", "05"},
               {1439, "23:", "59"}, {-30, "00:", "0-30"}, {6039, "100:", "39"}};
  for (const auto& c : cases) {
    // Each call is kept as its own entry, so the split into two statements is checked as well as
    // the text. The entries are copies, since the text passed in is a temporary.
    std::vector<std::string> statements;
    WriteClock(c.minutes, [&](std::string_view text) { statements.emplace_back(text); });
    EXPECT_EQ(statements, (std::vector<std::string>{std::string(c.hour), std::string(c.minute)})) << c.minutes;
  }
}

}  // namespace
}  // namespace kestrin
