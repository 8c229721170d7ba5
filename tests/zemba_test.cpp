// zemba run whole: a year in "zemba.in", its name in "zemba.out", byte for
// byte, with every read chunk size; and its failures on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/program.h"

namespace {

using kit_test::Outcome;
using kit_test::Scratch;

struct Year {
  const char* what;
  std::string input;
  std::string output;  // "zemba.out"
  std::string report;  // standard output
  int exitCode = 0;
};

const std::string kBadNumber = "Runtime error 106 at 0001:0004.\r\n";

const std::vector<Year> kYears = {
    {"year 3", "3", "black PIG\r\n", ""},
    {"year 63", "63\r\n", "black PIG\r\n", ""},
    {"year 4 is eleven bytes", "4", "Green RAT\r\n", ""},
    {"year 8", "8", "yellow dhragon\r\n", ""},
    {"year 14", "14", "Green dog\r\n", ""},
    {"year 19", "19", "yellow rabbit\r\n", ""},
    {"year 22", "22", "black horse\r\n", ""},
    {"year 43", "43", "black rabbit\r\n", ""},
    {"year 49", "49", "yellow chicken\r\n", ""},
    {"year 123", "123", "black PIG\r\n", ""},
    {"a stem without colour", "6", "tiger\r\n", ""},
    {"the lowest year wraps", "-32768", "yellow dhragon\r\n", ""},
    {"one above the lowest", "-32767", "yellow snake\r\n", ""},
    {"3 plus 65536 reads as 3", "65539", "black PIG\r\n", ""},
    {"year 2", "2", "black dog\r\n", ""},
    {"year 1", "1", "chicken\r\n", ""},
    {"year 0", "0", "monkey\r\n", ""},
    {"year -7", "-7", "black hCOW\r\n", ""},
    {"year -57", "-57", "black PIG\r\n", ""},
    {"year -9", "-9", "PIG\r\n", ""},
    {"blanks and line ends before the number", "\r\n\r\n   64", "Green RAT\r\n", ""},
    {"tabs and control bytes before the number", "\t\x01\x1f\x7f", "", kBadNumber, 106},
    {"text after a blank is ignored", "64 x", "Green RAT\r\n", ""},
    {"text after a line end is ignored", "64\r\nnot a year", "Green RAT\r\n", ""},
    {"text attached to the number", "64x", "", kBadNumber, 106},
    {"a plus sign", "+64", "Green RAT\r\n", ""},
    {"dollar hexadecimal", "$40", "Green RAT\r\n", ""},
    {"no other hexadecimal prefix", "0x40", "", kBadNumber, 106},
    {"above the 32-bit range", "2147483648", "", kBadNumber, 106},
    {"the lowest 32-bit value", "-2147483648", "monkey\r\n", ""},  // low 16 bits 0
    {"an empty file", "", "monkey\r\n", ""},
    {"blanks and line ends only", "  \r\n \r\n", "monkey\r\n", ""},
    {"Ctrl-Z before the number ends the file", "  \x1a 64", "monkey\r\n", ""},
    {"Ctrl-Z ends the number", "64\x1ax", "Green RAT\r\n", ""},
    {"a run of 32 characters is taken whole", std::string(30, '0') + "64", "Green RAT\r\n", ""},
    {"a longer run is cut after 32 characters", std::string(31, '0') + "64", "tiger\r\n", ""},
    {"what the cut leaves is never read", std::string(32, '0') + "x", "monkey\r\n", ""},
};

class ZembaYear : public testing::TestWithParam<std::string> {};

TEST_P(ZembaYear, GivesExactOutputReportAndExitCode) {
  for (const Year& year : kYears) {
    SCOPED_TRACE(year.what);
    Scratch scratch;
    scratch.Write("zemba.in", year.input);
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, year.exitCode);
    EXPECT_EQ(outcome.out, year.report);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(scratch.Read("zemba.out"), year.output);
  }
}

INSTANTIATE_TEST_SUITE_P(ReadChunks, ZembaYear, testing::ValuesIn(kit_test::ProgramBuilds("zemba")));

// Failures of the files themselves, and Ctrl-Break, with every build too.
class ZembaFiles : public testing::TestWithParam<std::string> {};
class ZembaBreak : public testing::TestWithParam<std::string> {};

TEST_P(ZembaFiles, MissingInputLeavesOutputAlone) {
  for (const bool outputExists : {false, true}) {
    Scratch scratch;
    if (outputExists) scratch.Write("zemba.out", "earlier");
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "Runtime error 002 at 0001:0002.\r\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(scratch.Read("zemba.out"), outputExists ? std::optional<std::string>("earlier") : std::nullopt);
  }
}

TEST_P(ZembaFiles, OutputThatIsADirectory) {
  Scratch scratch;
  scratch.Write("zemba.in", "64");
  std::filesystem::create_directory(scratch.Path("zemba.out"));
  const Outcome outcome = scratch.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_EQ(outcome.out, "Runtime error 005 at 0001:0003.\r\n");
}

TEST_P(ZembaFiles, OutputToAFullDevice) {
  Scratch scratch;
  scratch.Write("zemba.in", "64");
  std::filesystem::create_symlink("/dev/full", scratch.Path("zemba.out"));
  const Outcome outcome = scratch.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_EQ(outcome.out, "Runtime error 101 at 0001:0006.\r\n");
}

// The name stays buffered to the end, so a full disk fails the final
// write-out, which is reported like any other write.
TEST_P(ZembaFiles, OutputToAFullDisk) {
  Scratch scratch;
  const kit_test::Tmpfs disk(scratch.Dir(), "size=16k");
  if (const auto& why = disk.WhyNotMounted()) GTEST_SKIP() << *why;
  scratch.Write("zemba.in", "64");
  disk.Fill("filler");
  const Outcome outcome = scratch.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_EQ(outcome.out, "Runtime error 101 at 0001:0008.\r\n");
  EXPECT_EQ(scratch.Read("zemba.out"), "");
}

TEST_P(ZembaFiles, OutputOnAReadOnlyDisk) {
  Scratch scratch;
  const kit_test::Tmpfs disk(scratch.Dir(), "size=64k");
  if (const auto& why = disk.WhyNotMounted()) GTEST_SKIP() << *why;
  scratch.Write("zemba.in", "64");
  disk.MakeReadOnly();
  const Outcome outcome = scratch.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 150);
  EXPECT_EQ(outcome.out, "Runtime error 150 at 0001:0003.\r\n");
}

TEST_P(ZembaFiles, UnreadableInputForAnotherUser) {
  if (const auto why = kit_test::WhyNotRoot("run the program as nobody")) GTEST_SKIP() << *why;
  Scratch scratch;
  scratch.Write("zemba.in", "64");
  std::filesystem::permissions(scratch.Path("zemba.in"), std::filesystem::perms::none);
  const Outcome outcome = scratch.Run(GetParam(), {}, kit_test::User::kNobody);
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_EQ(outcome.out, "Runtime error 005 at 0001:0002.\r\n");
  EXPECT_FALSE(scratch.Exists("zemba.out"));
}

// Ctrl-Break while the program waits on a pipe that has a writer who never
// writes: the files are closed and the exit code is 255, with no report.
TEST_P(ZembaBreak, StopsWhileWaitingOnAPipe) {
  Scratch scratch;
  ASSERT_EQ(mkfifo(scratch.Path("zemba.in").c_str(), 0600), 0);
  const int writer = open(scratch.Path("zemba.in").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  kit_test::Started zemba(scratch, GetParam());
  ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("zemba.out"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  zemba.Signal(SIGINT);
  const Outcome outcome = zemba.Wait();
  close(writer);
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(scratch.Read("zemba.out"), "");
}

// With no writer at all the program waits for one to come; Ctrl-Break
// still stops it.
TEST_P(ZembaBreak, StopsWhileWaitingForAWriter) {
  Scratch scratch;
  ASSERT_EQ(mkfifo(scratch.Path("zemba.in").c_str(), 0600), 0);
  kit_test::Started zemba(scratch, GetParam());
  ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("zemba.out"); }));  // it waits in the read now
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  zemba.Signal(SIGINT);
  const Outcome outcome = zemba.Wait();
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(scratch.Read("zemba.out"), "");
}

INSTANTIATE_TEST_SUITE_P(ReadChunks, ZembaFiles, testing::ValuesIn(kit_test::ProgramBuilds("zemba")));
INSTANTIATE_TEST_SUITE_P(ReadChunks, ZembaBreak, testing::ValuesIn(kit_test::ProgramBuilds("zemba")));

}  // namespace
