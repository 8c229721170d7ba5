// kestrin's journey computation on the host held in memory, where every
// read of the input fails from a chosen byte on: the failure is reported at
// the read it fails, and lines after the last departure line are never
// read, whatever the size of the pieces the input arrives in; each test in
// both builds of the block loops.
#include "kestrin/journey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/memory.h"
#include "kestrin/departure_block.h"
#include "kestrin/failure.h"
#include "runtime/vectors.h"

namespace kestrin {
namespace {

// Each test runs in each build of the block loops that this program
// holds; the wide one is skipped, with the reason, where the processor
// cannot run it.
class JourneyOnAMemoryHost : public testing::TestWithParam<runtime::vectors::Build> {
 protected:
  void SetUp() override {
    if (!runtime::vectors::Choose(GetParam())) GTEST_SKIP() << "this build or processor has no wide vectors";
  }
};

// Lines joined by CR LF, with a line end after each.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string ReadFailedAt(const char* place) {
  return std::string("Exception EInOutError in module kestrin at ") + place + ".\r\nI/O error 31.\r\n";
}

// What the run leaves: "kestrin.out" and the failure report, if any.
struct Result {
  std::string output;
  std::string report;
};

// No read failure, or reads of any size.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

Result RunJourney(const std::string& input, std::size_t readLimit, std::size_t failureOffset,
                  DepartureSearch search = SearchWhileReading, const std::vector<std::size_t>& pieces = {}) {
  memory_host::Reset();
  memory_host::SetFile("kestrin.in", input);
  memory_host::SetReadLimit(readLimit);
  memory_host::SetReadPieces(pieces);
  memory_host::SetReadFailure(failureOffset);
  runtime::InputFile Input;
  runtime::OutputFile Output;
  Result result;
  try {
    Journey(Input, Output, search);
  } catch (const Failure& failure) {
    Output.Flush();
    Input.Close();
    Output.Close();
    result.report = FormatReport(failure, "kestrin");
  }
  result.output = memory_host::File("kestrin.out").value_or("(none)");
  return result;
}

bool operator==(const Result& a, const Result& b) { return a.output == b.output && a.report == b.report; }
std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << "{" << r.output << "|" << r.report << "}";
}

// Ready at 09:15: the 07:00 departure is too early, the 10:30 one is taken.
const std::string kJourney = CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "3", "07:00 01:00",
                                   "10:30 00:10", "09:20 00:10", "after the departures"});
const std::string kBadFirst =
    CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "2", "xx:00 01:00", "10:30 00:10"});

TEST_P(JourneyOnAMemoryHost, ReadFailures) {
  const struct {
    const char* what;
    const std::string& input;
    const char* failsFrom;  // reads fail from the first byte of its first occurrence on
    std::string output;
    std::string report;
  } cases[] = {
      {"at the first line's start", kJourney, "08:00", "", ReadFailedAt("00000201")},
      {"at a departure line's start, before the one taken", kJourney, "10:30 00:10", "", ReadFailedAt("00000902")},
      {"at a departure line's start, after the one taken", kJourney, "09:20 00:10", "", ReadFailedAt("00000902")},
      {"inside a departure line", kJourney, ":10\r\n09:20", "", ReadFailedAt("00000902")},
      {"between a departure line's CR and LF", kJourney, "\n09:20", "", ReadFailedAt("00000902")},
      {"after a departure that does not convert", kBadFirst, "10:30", "", ReadFailedAt("00000902")},
      {"at the line after the last departure line", kJourney, "after", "10:40", ""},
  };
  // Pieces of one byte put a chunk's edge at every line's start; seven bytes
  // put some inside the lines.
  constexpr std::size_t kWhole = kNone;
  for (const auto& c : cases) {
    const std::size_t offset = c.input.find(c.failsFrom);
    ASSERT_NE(offset, std::string::npos) << c.what;
    for (const std::size_t pieces : {kWhole, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + (pieces == kWhole ? "any size" : std::to_string(pieces)));
      const Result result = RunJourney(c.input, pieces, offset);
      EXPECT_EQ(result.report, c.report);
      EXPECT_EQ(result.output, c.output);
    }
  }
}

// Departures ready at 09:15, from departure lines given whole with their
// line ends, the count given.
std::string DeparturesAt0915(const std::string& lines, std::int64_t count) {
  return CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", std::to_string(count)}) + lines;
}

// The common departure lines that one block of them holds.
constexpr int kLinesPerBlock = static_cast<int>(departure_block::kLines);

// A common departure line too early for 09:15, each a minute apart.
std::string Early(int index) {
  const int minute = index % 60;
  return std::string("07:") + (minute < 10 ? "0" : "") + std::to_string(minute) + " 01:00\r\n";
}

// Every form of departure line at every place among the first three
// blocks of common lines, followed by common lines and the one
// taken last, in reads of every size that matters: each result as the
// search over the stored table gives it.
TEST_P(JourneyOnAMemoryHost, DepartureLineOfEveryFormAtEveryPlace) {
  const char* const forms[] = {
      "10:30 00:10\r\n",    // taken, ahead of the last line
      "23:59 00:01\r\n",    // taken, arrival on the next day
      "09:15 00:10\r\n",    // taken at exactly the ready time
      "09:14 00:10\r\n",    // a minute too early
      "xx:00 00:10\r\n",    // a clock that does not convert
      "07:.0 00:10\r\n",    // the minute's tens not a digit
      "07:x9 00:10\r\n",    // not a digit, but a hexadecimal minute: converts
      "07:0x 00:10\r\n",    // the minute's units not a digit
      "0x:00 00:10\r\n",    // the hour's units not a digit
      " 9:30 00:10\r\n",    // not digits, but converts, and is taken
      " 7:30 00:10\r\n",    // not digits, converts, too early
      "07:00 01:0\r\n",     // ten characters
      "07:00 01:00\n",      // LF alone
      "07:00 01:0\n",       // ten characters and LF alone
      "07:00 01:0\n\r\n",   // ten characters and LF, then an empty line
      "07:00 01:00\n\n",    // LF LF: an empty line follows
      "07:00 01:00\r\r\n",  // CR CR LF
      "09:30\t00:10\r\n",   // a tab as the separator, taken
      "0\r9:30 00:10\r\n",  // a CR inside, dropped: taken
      "09:30 00:1\r0\r\n",  // a CR inside the travel time
      "x\r\n",              // one character
      "\r\n",               // empty
      "07:00 01:00 and more\r\n",
      "99:99 99:99\r\n",  // the latest digit clock
  };
  constexpr int kPlaces = 3 * static_cast<int>(departure_block::kLines);
  for (const char* form : forms) {
    for (int place = 0; place < kPlaces + 2; ++place) {
      std::string lines;
      for (int index = 0; index < kPlaces + 5; ++index) lines += index == place ? std::string(form) : Early(index);
      lines += "09:15 00:10\r\n";
      const std::string input = DeparturesAt0915(lines, kPlaces + 6);
      const Result model = RunJourney(input, kNone, kNone, SearchTable);
      for (const std::size_t pieces : {kNone, std::size_t{1}, std::size_t{12}, std::size_t{13}, std::size_t{14},
                                       departure_block::kBytes - 1, departure_block::kBytes + 1}) {
        ASSERT_EQ(RunJourney(input, pieces, kNone), model)
            << "form " << form << "at " << place << ", pieces " << pieces;
      }
    }
  }
}

// A pipe fed in uneven pieces: a read that ends just before a line's LF,
// or its CR, follows one that left an LF or CR LF just past it in the
// chunk, where a line that the chunk does not hold whole must not be taken.
TEST_P(JourneyOnAMemoryHost, UnevenPiecesEndingBeforeALineEnd) {
  std::string departures;
  for (int index = 0; index < 40; ++index) departures += Early(index);
  departures += "09:15 00:10\r\n";
  std::string destinations;
  for (int index = 0; index < 40; ++index) destinations += "Hillcrest 01:00\r\n";
  const std::string inputs[] = {
      DeparturesAt0915(departures, 41),
      CrLf({"08:00", "Lakeside", "00:30", "41"}) + destinations + CrLf({"Lakeside 00:45", "1", "09:15 00:10"}),
  };
  const std::vector<std::size_t> patterns[] = {{13, 12}, {13, 11}, {14, 12}, {17, 16}, {17, 15}, {13, 12, 1}, {26, 25}};
  for (const std::string& input : inputs) {
    for (const auto& pattern : patterns) {
      for (std::size_t lead = 0; lead < 13; ++lead) {
        std::vector<std::size_t> pieces = pattern;
        if (lead > 0) pieces.insert(pieces.begin(), lead);  // shifts where the pieces fall
        ASSERT_EQ(RunJourney(input, kNone, kNone, SearchWhileReading, pieces).output, "09:25")
            << "pieces from " << pattern[0] << ", " << pattern[1] << " after " << lead;
      }
    }
  }
}

// After the departure taken the lines are only counted, at every number of
// them up to a few blocks, and the count stops exactly at the departure
// count: a read that fails at any line's start before it is reported, one
// that fails at the first byte after it is not, nor a line there that
// would end the program were it examined.
TEST_P(JourneyOnAMemoryHost, LinesAfterTheDepartureTakenCountedExactly) {
  for (const int taken : {0, 1, kLinesPerBlock - 1, kLinesPerBlock}) {
    for (int after = 0; after <= 40; ++after) {
      std::string lines;
      std::vector<std::size_t> starts;
      for (int index = 0; index < taken; ++index) lines += Early(index);
      lines += "09:15 00:10\r\n";
      for (int index = 0; index < after; ++index) {
        starts.push_back(lines.size());
        lines += index % 3 == 2 ? "\r\n" : index % 3 == 1 ? "a much longer line after the one taken\n" : Early(index);
      }
      const std::size_t past = lines.size();
      lines += "xx:00 00:10\r\nmore";
      const std::string input = DeparturesAt0915(lines, taken + 1 + after);
      const std::size_t offset = input.size() - lines.size();
      for (const std::size_t pieces : {kNone, std::size_t{1}, std::size_t{7}, std::size_t{13}}) {
        SCOPED_TRACE("taken " + std::to_string(taken) + ", lines after " + std::to_string(after) + ", pieces " +
                     std::to_string(pieces));
        const Result whole = RunJourney(input, pieces, kNone);
        EXPECT_EQ(whole.output, "09:25");
        EXPECT_EQ(whole.report, "");
        EXPECT_EQ(RunJourney(input, pieces, offset + past).output, "09:25");
        for (const std::size_t start : starts) {
          ASSERT_EQ(RunJourney(input, pieces, offset + start).report, ReadFailedAt("00000902")) << "at " << start;
        }
      }
    }
  }
}

// Every number of departures up to a few blocks, all too early, ending
// at the count exactly or where the input ends: the next day's pass takes
// the first, and no line past the count is examined.
TEST_P(JourneyOnAMemoryHost, DeparturesAllTooEarlyAtEveryCount) {
  for (int count = 0; count <= 3 * kLinesPerBlock + 4; ++count) {
    std::string lines;
    for (int index = 0; index < count; ++index) lines += index == 0 ? "07:05 00:10\r\n" : Early(index);
    for (const bool endsThere : {true, false}) {
      const std::string input = DeparturesAt0915(endsThere ? lines : lines + "xx:00 00:10\r\n", count);
      const Result result = RunJourney(input, kNone, kNone);
      EXPECT_EQ(result.output, count == 0 ? "Some days later\r\n09:15" : "Some days later\r\n07:15") << count;
      EXPECT_EQ(result, RunJourney(input, kNone, kNone, SearchTable)) << count;
    }
  }
}

// A ready time past midnight, 24:30 from the start's midnight, so 00:30 on
// the day after: a block of common lines whose latest departure is that
// clock, exactly a day after the ready time less a day; a minute before
// it; 24:29, a day after that; or the day's last minute; at every place of
// the second and the third block, the first line, 00:01, being the next
// day's. No such block is passed, and a block passed holds no departure
// taken.
TEST_P(JourneyOnAMemoryHost, BlocksAboutAReadyTimePastMidnight) {
  const struct {
    const char* what;
    const char* latest;  // the one line at the place, the others are 00:20
    std::string output;
  } rows[] = {
      {"latest at the ready clock", "00:30", "Some days later\r\n00:40"},
      {"latest a minute before it, then 00:31", "00:29", "Some days later\r\n00:41"},
      {"a day after a minute before the ready clock", "24:29", "Some days later\r\n00:39"},
      {"the day's last minute", "23:59", "Some days later\r\n00:09"},
  };
  constexpr int kLines = 3 * kLinesPerBlock;
  for (const auto& row : rows) {
    for (int place = kLinesPerBlock; place < kLines; ++place) {
      std::string lines = "00:01 00:05\r\n";
      for (int index = 1; index < kLines; ++index)
        lines += index == place ? row.latest + std::string(" 00:10\r\n") : "00:20 00:10\r\n";
      lines += "00:31 00:10\r\n";
      const std::string input =
          CrLf({"23:00", "Lakeside", "00:30", "1", "Lakeside 01:00", std::to_string(kLines + 1)}) + lines;
      for (const std::size_t pieces : {kNone, std::size_t{13}, std::size_t{209}}) {
        SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(place) + ", pieces " + std::to_string(pieces));
        const Result result = RunJourney(input, pieces, kNone);
        ASSERT_EQ(result.output, row.output);
        ASSERT_EQ(result, RunJourney(input, pieces, kNone, SearchTable));
      }
    }
  }
}

// A departure table long enough for groups of blocks and the single
// blocks after them, ready at a time about the edges of the box of hours
// that the cheap look passes: every line at 00 hours, but for one at an
// hour by the box's edge (its last, the next in either digit) or by the
// ready time (the last hour whose every digit clock is before it, the
// next), at three of its minutes, at every place of a group's first block
// and at each block's first and last line after it. The result is the
// stored table's, in reads that hold every line, cut groups, or neither.
TEST_P(JourneyOnAMemoryHost, DeparturesAtTheEdgesOfTheHourBox) {
  const auto clock = [](int hour, int minute) {
    std::string text = "00:00";
    text[0] = static_cast<char>('0' + hour / 10), text[1] = static_cast<char>('0' + hour % 10);
    text[3] = static_cast<char>('0' + minute / 10), text[4] = static_cast<char>('0' + minute % 10);
    return text;
  };
  constexpr int kLookLines = static_cast<int>(departure_block::kBlocksPerLook) * kLinesPerBlock;
  constexpr int kLines = kLinesPerBlock + 2 * kLookLines + 2 * kLinesPerBlock;
  std::vector<int> places;
  for (int place = kLinesPerBlock; place < 2 * kLinesPerBlock; ++place) places.push_back(place);
  for (int block = 2; block < kLines / kLinesPerBlock; ++block) {
    places.push_back(block * kLinesPerBlock);
    places.push_back(block * kLinesPerBlock + kLinesPerBlock - 1);
  }
  for (const std::int32_t ready : {99, 100, 159, 160, 555, 759, 1219, 1419, 1439}) {
    int last = -1;  // the last hour whose minute 99 is before the ready time
    while ((last + 1) * 60 + 99 < ready) ++last;
    std::vector<int> hours = {last, last + 1};
    if (const auto box = departure_block::BoxBefore(ready)) {
      for (const int hour :
           {10 * box->tens + box->units, 10 * box->tens + box->units + 1, 10 * (box->tens + 1) + box->units})
        hours.push_back(hour);
    }
    for (const int hour : hours) {
      if (hour < 0) continue;
      for (const int minute : {0, 59, 99}) {
        for (const int place : places) {
          std::string lines;
          for (int index = 0; index < kLines; ++index) {
            lines += (index == place ? clock(hour, minute) : clock(0, index % 100)) + " 00:01\r\n";
          }
          lines += "23:59 00:01\r\n";
          const std::string input = CrLf({clock(ready / 60, ready % 60), "Lakeside", "00:00", "1", "Lakeside 00:00",
                                          std::to_string(kLines + 1)}) +
                                    lines;
          const Result model = RunJourney(input, kNone, kNone, SearchTable);
          for (const std::size_t pieces :
               {kNone, std::size_t{1000},
                departure_block::kBlocksPerLook * departure_block::kBytes + departure_block::kBytes / 2}) {
            ASSERT_EQ(RunJourney(input, pieces, kNone), model)
                << "ready at " << ready << ", " << clock(hour, minute) << " at " << place << ", pieces " << pieces;
          }
        }
      }
    }
  }
}

// A reference reading of destination lines: split at each LF, every CR
// dropped, the name all but the last six characters; the last match
// wins, and its time, here always two digits, a colon and two digits,
// is the ready time, as start and connection are 00:00.
std::string ExpectedForDestinations(const std::string& lines, const std::string& name) {
  std::string found;
  std::size_t start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string text;
    for (std::size_t at = start; at < end; ++at) {
      if (lines[at] != '\r') text += lines[at];
    }
    if (text.size() > 6 && text.substr(0, text.size() - 6) == name) found = text.substr(text.size() - 5);
  }
  return found.empty() ? "Impossible\r\n" : "Some days later\r\n" + found;
}

std::int64_t LineCount(const std::string& lines) { return std::count(lines.begin(), lines.end(), '\n'); }

// Destination lines of one length, then one of every form at every place
// among the first few runs of them, in both line ends: the lines read are
// the ones a line-by-line reading finds, and so is the match. The count
// is the number of lines there are, and after them a departure count of 0
// and a line that is not a number: a line too many or too few read shows.
TEST_P(JourneyOnAMemoryHost, DestinationLineOfEveryFormAtEveryPlace) {
  for (const std::size_t nameLength : {1u, 2u, 7u, 8u, 9u, 10u, 24u, 25u, 26u, 56u, 57u, 58u, 119u, 120u, 121u}) {
    const std::string name(nameLength, 'a');
    for (const std::string end : {"\r\n", "\n"}) {
      const auto line = [&](int index, const std::string& lineName) {
        const int hour = index / 60 % 24, minute = index % 60;
        return lineName + " " + (hour < 10 ? "0" : "") + std::to_string(hour) + ":" + (minute < 10 ? "0" : "") +
               std::to_string(minute) + end;
      };
      const std::string other(nameLength, 'b');
      const std::string time = " 12:34";
      const std::string forms[] = {
          name + time + end,                                        // the one wanted
          name.substr(0, 1) + "\r" + name.substr(1) + time + "\n",  // a CR inside, none at the end
          name + time + "\n",                                       // LF alone
          name + time + "\r\r\n",                                   // CR CR LF
          name + time + "\rx" + end,                                // a CR at exactly the kept length
          name + "x" + time + end,                                  // one longer
          name.substr(1) + time + end,                              // one shorter
          "b\n" + std::string(nameLength + 4, 'c') + end,           // an LF before the guessed end
          other.substr(0, nameLength - 1) + "\v" + time + end,      // a vertical tab inside
      };
      for (const std::string& form : forms) {
        for (int place = 0; place < 40; ++place) {
          std::string lines;
          for (int index = 0; index < 44; ++index) {
            lines += index == place ? form : line(index, index == 3 ? name : other);
          }
          const std::string input =
              "00:00\r\n" + name + "\r\n00:00\r\n" + std::to_string(LineCount(lines)) + "\r\n" + lines + "0\r\nx\r\n";
          const std::string expected = ExpectedForDestinations(lines, name);
          for (const std::size_t pieces : {kNone, std::size_t{100}, std::size_t{1000}}) {
            const Result result = RunJourney(input, pieces, kNone);
            ASSERT_EQ(result.output, expected) << "name of " << nameLength << ", form " << form << "at " << place
                                               << ", pieces " << pieces << ", report " << result.report;
          }
        }
      }
    }
  }
}

// After a group that the cheap look does not pass, early as its lines
// are (one at 12:00, outside the box of hours 00 to 09 that a ready time
// of 14:30 gives), the groups that go the exact way still find the first
// departure taken, at each block's first and last line of the groups
// after it.
TEST_P(JourneyOnAMemoryHost, DepartureTakenAfterAGroupOutsideTheBox) {
  constexpr int kLookLines = static_cast<int>(departure_block::kBlocksPerLook) * kLinesPerBlock;
  constexpr int kLines = 8 * kLookLines;
  for (const int outside : {0, kLookLines - 1, kLookLines}) {
    for (int taken = outside + 1; taken < kLines; taken += taken % kLinesPerBlock == 0 ? kLinesPerBlock - 1 : 1) {
      std::string lines;
      for (int index = 0; index < kLines; ++index) {
        lines += index == outside ? "12:00 00:01\r\n" : index == taken ? "14:30 00:01\r\n" : "00:00 00:01\r\n";
      }
      lines += "23:59 00:01\r\n";
      const std::string input =
          CrLf({"14:30", "Lakeside", "00:00", "1", "Lakeside 00:00", std::to_string(kLines + 1)}) + lines;
      ASSERT_EQ(RunJourney(input, kNone, kNone).output, "14:31") << "12:00 at " << outside << ", taken at " << taken;
    }
  }
}

// Ctrl-Z ends the input wherever it lies: in a destination table long
// enough to go by the longest runs of lines, or among departures that go
// by blocks, in reads of every kind of size, the journey gives what the
// input cut just before it gives, and a read after it would fail unseen.
// Every place in the first few hundred bytes of a chunk, and every fifth
// beyond.
TEST_P(JourneyOnAMemoryHost, CtrlZAtAnyPlaceIsTheInputCutThere) {
  std::string destinations;
  for (int index = 0; index < 400; ++index) {
    destinations += "Destination " + std::to_string(100 + index) + " 01:00\r\n";
  }
  std::string departures;
  for (int index = 0; index < 300; ++index) departures += Early(index);
  const std::string input = CrLf({"08:00", "Lakeside", "00:30", "401"}) + destinations +
                            CrLf({"Lakeside 00:45", "301"}) + departures + "09:15 00:10\r\n";
  for (const std::size_t pieces : {kNone, std::size_t{300}, std::size_t{4099}}) {
    const std::size_t chunk = pieces == kNone ? input.size() : pieces;
    for (std::size_t at = 0; at < input.size(); ++at) {
      if (at % chunk > 600 && at % 5 != 0) continue;
      std::string stopped = input;
      stopped[at] = '\x1a';
      // The read that brings the Ctrl-Z in brings the bytes after it in its
      // piece too; the next read would fail.
      const std::size_t nextRead = pieces == kNone ? kNone : (at / pieces + 1) * pieces;
      const Result cut = RunJourney(input.substr(0, at), pieces, kNone);
      ASSERT_EQ(RunJourney(stopped, pieces, nextRead), cut) << "Ctrl-Z at " << at << ", pieces " << pieces;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, JourneyOnAMemoryHost, testing::ValuesIn(runtime::vectors::kBuilds),
                         [](const auto& build) { return std::string(runtime::vectors::Name(build.param)); });

}  // namespace
}  // namespace kestrin
