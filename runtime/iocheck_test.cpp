// The DOS programs' error numbers and their report line.
#include "runtime/iocheck.h"

#include <gtest/gtest.h>

namespace iocheck {
namespace {

// Device codes keep their distance from kWriteProtected, so kGeneralFailure, 12 above it, gives
// 150 + 12 = 162; kNoData, which has no case of its own, gets that number too.
TEST(ErrorNumber, FromSystemCodes) {
  const struct {
    int code, number;
  } cases[] = {{host::kFileNotFound, 2},     {host::kPathNotFound, 3},       {host::kTooManyOpenFiles, 4},
               {host::kAccessDenied, 5},     {runtime::kInvalidNumber, 106}, {host::kDiskFull, 101},
               {host::kWriteProtected, 150}, {host::kGeneralFailure, 162},   {host::kSharingViolation, 32},
               {host::kNoData, 162}};
  for (const auto& c : cases) EXPECT_EQ(ErrorNumber(c.code), c.number) << c.code;
}

TEST(FormatReport, ThreeDigitsAndTwoHexGroups) {
  // The line fills Report's 33 characters exactly; a longer one would silently lose its line end.
  EXPECT_EQ(FormatReport(2, {0x0001, 0x0002}).View(), "Runtime error 002 at 0001:0002.\r\n");
  // Zeros pad the offset: 0x00AC gives 00AC.
  EXPECT_EQ(FormatReport(162, {0xBEEF, 0x00AC}).View(), "Runtime error 162 at BEEF:00AC.\r\n");
  EXPECT_EQ(FormatReport(255, {0xFFFF, 0x0000}).View(), "Runtime error 255 at FFFF:0000.\r\n");
}

}  // namespace
}  // namespace iocheck
