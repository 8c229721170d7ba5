// kestrin run whole: journeys in, "kestrin.out" and the report out, byte
// for byte, with every read chunk size; and its failures on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/kestrin_journeys.h"
#include "tests/program.h"

namespace {

using kit_test::CrLf;
using kit_test::Journey;
using kit_test::Outcome;
using kit_test::Scratch;

std::string Report(const char* exception, const char* place, const std::string& message) {
  return kit_test::Report(kit_test::ModuleName("kestrin"), exception, place, message);
}

const std::vector<Journey> kJourneys = kit_test::Journeys(kit_test::ModuleName("kestrin"));

// Every journey with every build of kestrin: the read chunk size must not
// change a byte of what comes out.
class KestrinJourney : public testing::TestWithParam<std::string> {};

TEST_P(KestrinJourney, GivesExactOutputReportAndExitCode) {
  for (const Journey& journey : kJourneys) {
    SCOPED_TRACE(journey.what);
    Scratch scratch;
    scratch.Write("kestrin.in", journey.input);
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, journey.exitCode);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, journey.report);
    EXPECT_EQ(scratch.Read("kestrin.out"), journey.output);
  }
}

INSTANTIATE_TEST_SUITE_P(ReadChunks, KestrinJourney, testing::ValuesIn(kit_test::ProgramBuilds("kestrin")));

// Failures of the files themselves, on the real file system, with every
// build of kestrin too.
class KestrinFiles : public testing::TestWithParam<std::string> {};

const std::string kJourneyIn = CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "1", "09:15 00:10"});
const std::string kNowhereIn = CrLf({"08:00", "Nowhere", "00:30", "0"});
const std::string kDaysLaterIn = CrLf({"23:00", "Lakeside", "00:20", "1", "Lakeside 00:30", "1", "07:00 01:00"});

TEST_P(KestrinFiles, MissingInputLeavesOutputAlone) {
  for (const bool outputExists : {false, true}) {
    Scratch scratch;
    if (outputExists) scratch.Write("kestrin.out", "earlier");
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, Report("EInOutError", "00000101", "The specified file was not found."));
    EXPECT_EQ(scratch.Read("kestrin.out"), outputExists ? std::optional<std::string>("earlier") : std::nullopt);
  }
}

TEST_P(KestrinFiles, DirectoryForInputOrOutputIsAccessDenied) {
  Scratch input;
  std::filesystem::create_directory(input.Path("kestrin.in"));
  Outcome outcome = input.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, Report("EInOutError", "00000101", "File access denied."));
  EXPECT_FALSE(input.Exists("kestrin.out"));

  Scratch output;
  output.Write("kestrin.in", kJourneyIn);
  std::filesystem::create_directory(output.Path("kestrin.out"));
  outcome = output.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, Report("EInOutError", "00000102", "File access denied."));
}

TEST_P(KestrinFiles, UnreadableInputForAnotherUser) {
  if (const auto why = kit_test::WhyNotRoot("run the program as nobody")) GTEST_SKIP() << *why;
  Scratch scratch;
  scratch.Write("kestrin.in", kJourneyIn);
  std::filesystem::permissions(scratch.Path("kestrin.in"), std::filesystem::perms::none);
  const Outcome outcome = scratch.Run(GetParam(), {}, kit_test::User::kNobody);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, Report("EInOutError", "00000101", "File access denied."));
  EXPECT_FALSE(scratch.Exists("kestrin.out"));
}

// A character device gets each output statement at once, so the first
// statement that the device refuses fails.
TEST_P(KestrinFiles, OutputToAFullDevice) {
  const struct {
    const std::string& input;
    const char* place;
  } cases[] = {{kJourneyIn, "00000D01"}, {kNowhereIn, "00000701"}, {kDaysLaterIn, "00000C01"}};
  for (const auto& journey : cases) {
    Scratch scratch;
    scratch.Write("kestrin.in", journey.input);
    std::filesystem::create_symlink("/dev/full", scratch.Path("kestrin.out"));
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, Report("EInOutError", journey.place, "I/O error 112."));
  }
}

// On a full disk the buffered output fails when the close writes it out,
// after "Impossible" as on the normal path.
TEST_P(KestrinFiles, OutputToAFullDisk) {
  const struct {
    const std::string& input;
    const char* place;
  } cases[] = {{kJourneyIn, "00000E02"}, {kNowhereIn, "00000702"}};
  for (const auto& journey : cases) {
    Scratch scratch;
    const kit_test::Tmpfs disk(scratch.Dir(), "size=16k");
    if (const auto& why = disk.WhyNotMounted()) GTEST_SKIP() << *why;
    scratch.Write("kestrin.in", journey.input);
    disk.Fill("filler");
    const Outcome outcome = scratch.Run(GetParam());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, Report("EInOutError", journey.place, "I/O error 112."));
    EXPECT_EQ(scratch.Read("kestrin.out"), "");
  }
}

TEST_P(KestrinFiles, OutputOnAReadOnlyDisk) {
  if (const auto why = kit_test::WhyWineCannotShow("a write-protected disk: it reports access denied")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  const kit_test::Tmpfs disk(scratch.Dir(), "size=64k");
  if (const auto& why = disk.WhyNotMounted()) GTEST_SKIP() << *why;
  scratch.Write("kestrin.in", kJourneyIn);
  disk.MakeReadOnly();
  const Outcome outcome = scratch.Run(GetParam());
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, Report("EInOutError", "00000102", "I/O error 19."));
  EXPECT_FALSE(scratch.Exists("kestrin.out"));
}

INSTANTIATE_TEST_SUITE_P(ReadChunks, KestrinFiles, testing::ValuesIn(kit_test::ProgramBuilds("kestrin")));

// Surroundings that a script or a careless shell makes.
const std::string kKestrin = kit_test::ProgramPath("kestrin");
const std::string kBadClockIn = CrLf({"xx:00", "Lakeside", "00:30", "0"});
const std::string kBadClockReport = Report("EConvertError", "00000202", "''xx'' is not a valid integer value.");

// A closed standard handle is not taken by the program's files, so a report
// never lands in "kestrin.out": every combination of closed handles, with a
// journey and with an input that fails.
TEST(KestrinSurroundings, ClosedStandardHandles) {
  if (const auto why = kit_test::WhyWineCannotShow(kit_test::kClosedDescriptors)) {
    GTEST_SKIP() << *why;
  }
  for (const auto& [streams, what] : kit_test::ClosedHandles()) {
    for (const bool fails : {true, false}) {
      SCOPED_TRACE(what + (fails ? ", bad clock" : ", journey"));
      Scratch scratch;
      const std::string& input = fails ? kBadClockIn : kJourneyIn;
      scratch.Write("kestrin.in", input);
      const Outcome outcome = scratch.Run(kKestrin, {}, kit_test::User::kSame, streams);
      EXPECT_EQ(outcome.exitCode, fails ? 1 : 0);
      EXPECT_EQ(outcome.out, "");
      if (streams.err == kit_test::Stream::kRead) {
        EXPECT_EQ(outcome.err, fails ? kBadClockReport : "");
      }
      EXPECT_EQ(scratch.Read("kestrin.out"), fails ? "" : "09:25");
      EXPECT_EQ(scratch.Read("kestrin.in"), input);
    }
  }
}

// A pipe whose reader has gone fails the write with code 232, as the output
// file or as the stream that the report goes to; an output that is the
// input, by any name, is refused with code 32 and the input stays whole.
TEST(KestrinSurroundings, DeadPipesAndOutputThatIsTheInput) {
  if (const auto why = kit_test::WhyWineCannotShow(kit_test::kOutputThroughDevFd)) {
    GTEST_SKIP() << *why;
  }
  namespace fs = std::filesystem;
  using kit_test::Stream;
  const kit_test::Streams deadOutput{Stream::kNull, Stream::kDeadPipe, Stream::kRead};
  const kit_test::Streams deadErrors{Stream::kNull, Stream::kRead, Stream::kDeadPipe};
  const struct {
    const char* what;
    const std::string& input;
    std::function<void(const Scratch&)> link;
    kit_test::Streams streams;
    std::optional<std::string> report;  // none where its stream is the dead pipe, which cannot be read
    std::optional<std::string> output;
  } cases[] = {
      {"output a dead pipe", kJourneyIn,
       [](const Scratch& s) { fs::create_symlink("/dev/fd/1", s.Path("kestrin.out")); }, deadOutput,
       Report("EInOutError", "00000E02", "I/O error 232."), std::nullopt},
      {"output a dead pipe after Impossible", kNowhereIn,
       [](const Scratch& s) { fs::create_symlink("/dev/fd/1", s.Path("kestrin.out")); }, deadOutput,
       Report("EInOutError", "00000702", "I/O error 232."), std::nullopt},
      {"report to a dead pipe", kBadClockIn, [](const Scratch&) {}, deadErrors, std::nullopt, ""},
      {"output a hard link to the input",
       kJourneyIn,
       [](const Scratch& s) { fs::create_hard_link(s.Path("kestrin.in"), s.Path("kestrin.out")); },
       {},
       Report("EInOutError", "00000102", "I/O error 32."),
       kJourneyIn},
      {"output a symbolic link to the input",
       kJourneyIn,
       [](const Scratch& s) { fs::create_symlink("kestrin.in", s.Path("kestrin.out")); },
       {},
       Report("EInOutError", "00000102", "I/O error 32."),
       kJourneyIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    scratch.Write("kestrin.in", c.input);
    c.link(scratch);
    const Outcome outcome = scratch.Run(kKestrin, {}, kit_test::User::kSame, c.streams);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    if (c.report) {
      EXPECT_EQ(outcome.err, *c.report);
    }
    if (c.output) {
      EXPECT_EQ(scratch.Read("kestrin.out"), *c.output);
    }
    EXPECT_EQ(scratch.Read("kestrin.in"), c.input);
  }
}

}  // namespace
