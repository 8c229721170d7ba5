// The number a run spells, the year's place in the cycle and its name.
#include "zemba/cycle.h"

#include <gtest/gtest.h>

#include <string>

namespace zemba {
namespace {

// Checks the naming functions directly, without files or a process. NameOf chains them as the
// program does, from number to 16-bit year to place to the two words, while the other tests take
// the place's range and the parsing of a run by themselves.
std::string NameOf(std::int32_t number) {
  const std::int16_t place = CyclePlaceOf(YearOf(number));
  return std::string(ColourWord(place)) + std::string(AnimalName(place));
}

TEST(CycleName, NamesEveryYear) {
  // The pair -32765 and -32766 straddles the wrap: the first gives -32768, remainder -8 and place
  // 52, "Green rabbit"; the second wraps to 32767, place 7, "horse".
  const struct {
    std::int32_t year;
    const char* name;
  } cases[] = {
      {3, "black PIG"},
      {63, "black PIG"},
      {4, "Green RAT"},
      {64, "Green RAT"},
      {8, "yellow dhragon"},
      {14, "Green dog"},
      {19, "yellow rabbit"},
      {22, "black horse"},
      {43, "black rabbit"},
      {49, "yellow chicken"},
      {123, "black PIG"},
      {6, "tiger"},
      {20, "dhragon"},
      {-32768, "yellow dhragon"},
      {-32767, "yellow snake"},
      {3 + 65536, "black PIG"},
      {65535, "yellow sheehp"},  // 65535 is year -1: place 56
      {2, "black dog"},
      {1, "chicken"},
      {0, "monkey"},
      {-7, "black hCOW"},
      {-57, "black PIG"},
      {-9, "PIG"},
      {-32765, "Green rabbit"},
      {-32766, "horse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameOf(c.year), c.name) << "year " << c.year;
  }
}

TEST(CycleName, EveryPlaceIsInTheCycle) {
  // The counter is wider than a year because a 16-bit one could never pass 32767, and the loop
  // would not end.
  for (std::int32_t year = -32768; year <= 32767; ++year) {
    const std::int16_t place = CyclePlaceOf(static_cast<std::int16_t>(year));
    ASSERT_GE(place, 0) << year;
    ASSERT_LE(place, 59) << year;
  }
}

TEST(NumberFromRun, AcceptsSignedDecimalAndDollarHex) {
  // The limit is on the value, not the number of digits: ten hexadecimal digits with leading zeros
  // pass, while nine starting with 1 do not. Only one sign is taken off, so "--1" fails on the
  // second.
  const struct {
    std::string_view run;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"64", 64},
      {"+64", 64},
      {"-64", -64},
      {"$40", 64},
      {"-$40", -64},
      {"$ffffffff", -1},
      {"$0000000040", 64},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"$100000000", std::nullopt},
      {"64x", std::nullopt},
      {"0x40", std::nullopt},
      {"x40", std::nullopt},
      {"$", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"$g", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberFromRun(c.run), c.value) << "run '" << c.run << "'";
  }
}

}  // namespace
}  // namespace zemba
