// The years zemba is run on, with the bytes it must give: "zemba.out",
// the report on standard output and the exit code. One table for every
// build of the program, on every host.
#pragma once

#include <string>
#include <vector>

namespace kit_test {

// Expected results for whole runs of the program, one row a run. ZembaYear writes a row's input
// into a fresh scratch directory, runs one build there, and compares the exit code, standard
// output and "zemba.out" with the rest of the row. Rows are filled by position, so the order of
// the fields matters; one that stops after the report expects exit code 0.
struct Year {
  const char* what;
  std::string input;
  // Empty still means that the file exists: the program creates it before it reads the number, so
  // a bad number leaves it with no bytes.
  std::string output;  // "zemba.out"
  std::string report;  // standard output
  int exitCode = 0;
};

// Must stay above kYears, whose rows copy it while they are being initialized.
inline const std::string kBadNumber = "Runtime error 106 at 0001:0004.\r\n";

// The cut shows in the result: 31 zeros and "64" make 33 characters, the first 32 end in "6", and
// year 6 is "tiger" where 64 would be "Green RAT".
inline const std::vector<Year> kYears = {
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
    {"a ! after blanks starts the run", std::string(31, ' ') + "!64", "", kBadNumber, 106},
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
    {"what the cut leaves is not part of the number", std::string(32, '0') + "x", "monkey\r\n", ""},
};

}  // namespace kit_test
