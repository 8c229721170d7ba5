// The journeys kestrin is run on, with the bytes it must give: "kestrin.out",
// the report on standard error and the exit code. One table for every build
// of the program, on every host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/program.h"

namespace kit_test {

// Builds the expected results for whole runs of the program, as rows that a test feeds in one by
// one and compares byte for byte. Journeys makes the rows: small helpers compose the input lines,
// CrLf joins them, and Report spells out the text that a failed run must print.
// EarlyDeparturesThen only makes departure lines, which ReadyAt0915 or CommonLinesAmongOthers then
// wraps in a full input with matching counts. The rows are filled by position, so a new field
// belongs at the end, with a default, or the existing rows shift their meaning.
struct Journey {
  const char* what;
  std::string input;
  // Empty still means that the file exists: the test compares it with an optional that holds
  // nothing for a missing file, so a failed conversion must leave an empty file behind.
  std::string output;  // "kestrin.out"
  std::string report;  // standard error
  // Rows for successful runs leave this out and get 0; rows with a failure report end in 1.
  int exitCode = 0;
};

// The failure report of the program file named module.
inline std::string Report(std::string_view module, const char* exception, const char* place,
                          const std::string& message) {
  // A string_view cannot be joined to a string with +, so module is copied into one first. The
  // message goes in unchanged, so callers write the doubled quotes around a bad value themselves,
  // and an empty value appears as four quotes.
  return std::string("Exception ") + exception + " in module " + std::string(module) + " at " + place + ".\r\n" +
         message + "\r\n\r\n";
}

// Ready at 09:15 on the start day: 08:00, 00:30 to connect, 00:45 to go.
inline std::string ReadyAt0915(const std::vector<std::string>& departures) {
  // The count is taken from the list, so it agrees with the lines that follow; an empty list gives
  // "0" and no departures. Tests of a wrong count have to write their input out by hand.
  std::vector<std::string> lines{"08:00", "Lakeside",       "00:30",
                                 "1",     "Lakeside 00:45", std::to_string(departures.size())};
  lines.insert(lines.end(), departures.begin(), departures.end());
  return CrLf(lines);
}

// Departures that all leave before 09:15, and then the last one.
inline std::vector<std::string> EarlyDeparturesThen(int count, const std::string& last) {
  std::vector<std::string> departures;
  // Counting from 1 leaves room for last, so the result has count lines in all: 150 gives 149
  // early ones and then last. A count of 1 or less gives last alone.
  for (int i = 1; i < count; ++i) {
    // The minute wraps at 60, so the 60th line is 07:00 again and none reaches 08:00. The added
    // zero keeps the clock at five characters, as in 07:05.
    departures.push_back("07:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + " 01:00");
  }
  departures.push_back(last);
  return departures;
}

// Destination lines of one length, a matching one of another and a last one
// whose carriage return inside only the general reader drops; then departure
// lines of the common form, five characters, a blank and five, among lines
// of other forms, the one taken last. Only a carriage return dropped makes
// the departures with one inside convert.
inline std::string CommonLinesAmongOthers() {
  // 32 is the 30 numbered destinations plus the two Lakeside lines; change it together with them,
  // or departure lines would be read as destinations or the reverse.
  std::vector<std::string> lines{"08:00", "Lakeside", "00:30", "32"};
  for (int i = 10; i < 40; ++i) lines.push_back("Destination " + std::to_string(i) + " 01:00");
  // The last match wins, so 00:40 counts and the ready time is 08:00 + 00:30 + 00:40 = 09:10. If
  // the carriage return stayed in the name, 00:45 would win, and the 9:10 departure would be
  // missed. 46 is the departure count: 40 early lines and the six below.
  lines.insert(lines.end(), {"Lakeside 00:45", "Lakeside\r 00:40", "46"});
  const std::vector<std::string> departures = EarlyDeparturesThen(40, " 7:30 01:00");
  lines.insert(lines.end(), departures.begin(), departures.end());
  // These five strings are six lines, since the LF inside the second one splits it. The first five
  // leave before 09:10 and are passed over. The last has its blank in the common place but a
  // carriage return in the minutes; with that dropped it reads 9:10 and 00:1, so the arrival is
  // 09:11.
  lines.insert(lines.end(),
               {"07:40 01:00 and more", "07:45 01:00\n07:46 01:00", "07:50\t01:00", "0\r7:55 01:0", " 9:10 00:\r1"});
  return CrLf(lines);
}

// Destination lines of one length, fourteen characters and CR LF, so that
// two of them make a whole step of a run: the count wanted, the first one
// the match, then the departure count and the departure padded to the same
// length, so that a run of the destination lines would take them in too if
// it were cut to the whole count rather than the lines still wanted, which
// after the first line is odd.
inline std::string DestinationsThenLinesOfTheSameLength(int count) {
  std::vector<std::string> lines{"08:00", "Lakeside", "00:30", std::to_string(count), "Lakeside 00:45"};
  for (int i = 1; i < count; ++i) lines.push_back("Hillside 01:00");
  lines.insert(lines.end(), {"1             ", "09:15 00:10   "});
  return CrLf(lines);
}

// Goes before the arrival time when the arrival falls on a later day. These strings are built at
// start-up, ahead of a constant defined further down in an including file, so such a constant may
// be initialised by calling Journeys.
inline const std::string kSomeDays = "Some days later\r\n";
inline const std::string kImpossible = "Impossible\r\n";
inline const std::string kLongName(1536 * 1024, 'n');

// The journeys, for the program file named module.
inline std::vector<Journey> Journeys(std::string_view module) {
  const auto Report = [module](const char* exception, const char* place, const std::string& message) {
    return kit_test::Report(module, exception, place, message);
  };
  return {
      {"first fit in input order",
       CrLf({"08:00", "Lakeside", "00:30", "2", "Hillcrest 01:00", "Lakeside 00:45", "3", "07:00 01:00", "10:30 00:10",
             "09:20 00:10"}),
       "10:40", ""},
      {"nothing left on the ready day",
       CrLf({"23:00", "Lakeside", "00:20", "1", "Lakeside 00:30", "2", "07:00 01:00", "22:00 00:30"}),
       kSomeDays + "08:00", ""},
      {"arrival after midnight", CrLf({"21:00", "Lakeside", "00:30", "1", "Lakeside 00:30", "1", "23:30 01:00"}),
       kSomeDays + "00:30", ""},
      {"ready on the next day", CrLf({"23:30", "Lakeside", "00:20", "1", "Lakeside 00:15", "1", "06:00 00:30"}),
       kSomeDays + "06:30", ""},
      {"last match wins",
       CrLf({"08:00", "Lakeside", "00:30", "2", "Lakeside 00:45", "Lakeside 01:45", "1", "09:15 00:10"}),
       kSomeDays + "09:25", ""},
      {"any separator, caught at the ready time",
       CrLf({"08:00", "Old Town", "00:30", "1", "Old Town-00:45", "1", "09:15 00:10"}), "09:25", ""},
      {"names compare with case", CrLf({"08:00", "lakeside", "00:30", "1", "Lakeside 00:45", "1", "09:15 00:10"}),
       kImpossible, ""},
      {"a trailing blank makes names differ",
       CrLf({"08:00", "Lakeside ", "00:30", "1", "Lakeside 00:45", "1", "09:15 00:10"}), kImpossible, ""},
      {"a short line has an empty name", CrLf({"08:00", "", "00:30", "1", "00:45", "1", "09:15 00:10"}), "09:25", ""},
      {"a short line is no named destination", CrLf({"08:00", "Lakeside", "00:30", "1", "00:45", "1", "09:15 00:10"}),
       kImpossible, ""},
      {"destination count 0", CrLf({"08:00", "Lakeside", "00:30", "0", "Lakeside 00:45"}), kImpossible, ""},
      {"destination count below 0", CrLf({"08:00", "Lakeside", "00:30", "-3", "Lakeside 00:45"}), kImpossible, ""},
      {"a time of -1 is not found", CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:-1", "1", "09:15 00:10"}),
       kImpossible, ""},
      {"the departures after Impossible are never read",
       CrLf({"08:00", "Nowhere", "00:30", "1", "Lakeside 00:45", "x", "bad"}), kImpossible, ""},
      {"departure count 0", ReadyAt0915({}), kSomeDays + "09:15", ""},
      {"input ends before the departure count", CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45"}),
       kSomeDays + "09:15", ""},
      {"a count with text after it",
       CrLf({"08:00", "Lakeside", "00:30", "2 lines", "Hillcrest 01:00", "Lakeside 00:45", "1 line", "09:15 00:10"}),
       "09:25", ""},
      {"empty lines before a count",
       "08:00\r\nLakeside\r\n00:30\r\n\r\n\r\n  1\r\nLakeside 00:45\r\n\r\n\t1\r\n09:15 00:10", "09:25", ""},
      {"input ends inside the destination lines", CrLf({"08:00", "Lakeside", "00:30", "5", "Lakeside 00:45"}),
       kSomeDays + "09:15", ""},
      {"a count that is a word", CrLf({"08:00", "Lakeside", "00:30", "two", "Lakeside 00:45"}), "",
       Report("EInOutError", "00000501", "Invalid numeric input."), 1},
      {"a count with text attached", CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "2x"}), "",
       Report("EInOutError", "00000901", "Invalid numeric input."), 1},
      {"a bad clock on line 1", CrLf({"7:05", "Lakeside", "00:30"}), "",
       Report("EConvertError", "00000202", "''7:'' is not a valid integer value."), 1},
      {"an empty input", "", "", Report("EConvertError", "00000202", "'''' is not a valid integer value."), 1},
      {"a bad connection minute", CrLf({"08:00", "Lakeside", "00:3x"}), "",
       Report("EConvertError", "00000402", "''3x'' is not a valid integer value."), 1},
      {"a bad time of the matching line",
       CrLf({"08:00", "Lakeside", "00:30", "2", "Hillcrest xx:xx", "Lakeside 0O:45"}), "",
       Report("EConvertError", "00000602", "''0O'' is not a valid integer value."), 1},
      {"a bad departure before the one taken", ReadyAt0915({"07:00 01:00", "xx:00 00:10", "10:30 00:10"}), "",
       Report("EConvertError", "00000A01", "''xx'' is not a valid integer value."), 1},
      {"a bad departure after the one taken", ReadyAt0915({"07:00 01:00", "10:30 00:10", "xx:00 00:10"}), "10:40", ""},
      {"a bad travel time of the one taken", ReadyAt0915({"10:30 0:10"}), "",
       Report("EConvertError", "00000A02", "''0:'' is not a valid integer value."), 1},
      {"the next day's pass passes over a departure too early even then",
       CrLf({"23:00", "Lakeside", "00:20", "1", "Lakeside 00:30", "2", "-9:00 00:10", "07:00 01:00"}),
       kSomeDays + "08:00", ""},
      {"a departure exactly one day before the ready time (14:51) is caught the next day",
       CrLf({"14:00", "Lakeside", "00:21", "1", "Lakeside 00:30", "2", "-9:-9 23:59", "07:00 01:00"}),
       kSomeDays + "14:50", ""},
      {"a ready time more than a day before the start: a day count below 0 writes no Some days later",
       CrLf({"-9:-9", "Lakeside", "-9:-9", "1", "Lakeside -9:-9", "1", "00:00 00:10"}), "00:10", ""},
      {"a ready time just below zero stays on the start day: the arrival a day on",
       CrLf({"00:00", "Lakeside", "00:00", "1", "Lakeside -1:30", "1", "23:59 01:00"}), kSomeDays + "00:59", ""},
      {"a bad travel time of a departure not taken", ReadyAt0915({"07:00 0x:xx", "09:30 00:10"}), "09:40", ""},
      {"a bad travel time of the one taken on the next day",
       CrLf({"23:00", "Lakeside", "00:20", "1", "Lakeside 00:30", "2", "07:00 xx:00", "08:00 00:10"}), "",
       Report("EConvertError", "00000A02", "''xx'' is not a valid integer value."), 1},
      {"a run of destination lines ends at the count, though more lines of their length follow",
       DestinationsThenLinesOfTheSameLength(38), "09:25", ""},
      {"a ready time below zero and no departure caught: the ready time, two days on",
       CrLf({"00:00", "Lakeside", "00:00", "1", "Lakeside -1:00", "0"}), kSomeDays + "0-1:00", ""},
      {"a travel time whose minute field is one character",
       CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "1", "09:15 00:1"}), "09:16", ""},
      {"150 departures, the last one taken", ReadyAt0915(EarlyDeparturesThen(150, "09:15 00:10")), "09:25", ""},
      {"common lines among others", CommonLinesAmongOthers(), "09:11", ""},
      {"line ends of LF alone", "08:00\nLakeside\n00:30\n1\nLakeside 00:45\n1\n09:15 00:10\n", "09:25", ""},
      {"a lone CR is dropped from the text",
       "08:00\r\nLake\rside\r\n00:30\r\n1\r\nLakeside\r 00:45\r\n1\r\n09:15 00:10\r\n", "09:25", ""},
      {"a line over 1 MiB",
       CrLf({"08:00", kLongName, "00:30", "2", kLongName + "x 00:01", kLongName + " 00:45", "1", "09:15 00:10"}),
       "09:25", ""},
      {"Ctrl-Z ends the input", ReadyAt0915({"07:00 01:00\x1a", "10:30 00:10"}), "",
       Report("EConvertError", "00000A01", "'''' is not a valid integer value."), 1},
      {"clock fields in hexadecimal and with signs",
       CrLf({"$8:00", "Lakeside", "+0:30", "1", "Lakeside -1:45", "1", "07:15 0x:10"}), "",
       Report("EConvertError", "00000A02", "''0x'' is not a valid integer value."), 1},
      {"a huge destination count on a short input",
       CrLf({"08:00", "Lakeside", "00:30", "2147483647", "Lakeside 00:45", "1", "09:15 00:10"}), kSomeDays + "09:15",
       ""},
      {"a huge destination count finds an empty name at the end",
       CrLf({"08:00", "", "00:30", "2147483647", "Lakeside 00:45"}), "",
       Report("EConvertError", "00000602", "'''' is not a valid integer value."), 1},
      {"a huge departure count caught among the lines present",
       CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "2147483647", "10:30 00:10"}), "10:40", ""},
      {"a huge departure count, the first missing line examined",
       CrLf({"08:00", "Lakeside", "00:30", "1", "Lakeside 00:45", "2147483647", "07:00 01:00", "08:00 01:00"}), "",
       Report("EConvertError", "00000A01", "'''' is not a valid integer value."), 1},
  };
}

}  // namespace kit_test
