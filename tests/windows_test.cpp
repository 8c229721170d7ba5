// The Windows programs' own behaviour under Wine: kestrin's report in the
// console's code page, also under the double-byte ones, and the kit end to
// end, its script carried out by Windows' command interpreter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/kit_cases.h"
#include "tests/program.h"

namespace {

using kit_test::CrLf;
using kit_test::Outcome;
using kit_test::Scratch;

namespace fs = std::filesystem;

// A program file named outside ASCII ("kestrinæ.exe"), failing on a start
// time whose hour holds "é": the report names the file and quotes the text
// in the console's code page 437, converted from the code page 1252 of file
// names and file text.
TEST(WindowsKestrin, ReportIsInTheConsoleCodePage) {
  Scratch scratch;
  const std::string program = scratch.Path("kestrin\u00e6.exe");
  fs::copy_file(kit_test::ProgramPath("kestrin"), program);
  scratch.Write("kestrin.in", CrLf({"\xe9"
                                    "9:00",
                                    "Lakeside", "00:30"}));
  const Outcome outcome = scratch.Run(program);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "Exception EConvertError in module kestrin\x91.exe at 00000202.\r\n"
            "''\x82"
            "9'' is not a valid integer value.\r\n\r\n");
  EXPECT_EQ(scratch.Read("kestrin.out"), "");
}

// Under the double-byte code pages 932, 936 and 949 (Wine's ja_JP, zh_CN
// and ko_KR locales) the ANSI and OEM code pages are the same, and the
// report's bytes go out as they are: a quoted field that ends in a lead
// byte keeps the quote after it, which a conversion through Unicode takes
// into one character with the lead byte.
class WindowsKestrinDoubleByte : public testing::TestWithParam<std::string> {};

TEST_P(WindowsKestrinDoubleByte, ReportKeepsTheBytesOfAFieldEndingInALeadByte) {
  const std::string& name = GetParam();
  if (const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr)) {
    freelocale(locale);
  } else {
    GTEST_SKIP() << "the locale " << name << " is not built on this machine (localedef -i "
                 << name.substr(0, name.find('.')) << " -f UTF-8 " << name << " builds it)";
  }
  Scratch scratch;
  scratch.Write("kestrin.in", "0\x81:00\r\n");
  const Outcome outcome = scratch.RunCommand({"env", "LC_ALL=" + name, "wine", kit_test::ProgramPath("kestrin")});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "Exception EConvertError in module kestrin.exe at 00000202.\r\n"
            "''0\x81'' is not a valid integer value.\r\n\r\n");
  EXPECT_EQ(scratch.Read("kestrin.out"), "");
}

INSTANTIATE_TEST_SUITE_P(Locales, WindowsKestrinDoubleByte,
                         testing::Values("ja_JP.UTF-8", "zh_CN.UTF-8", "ko_KR.UTF-8"));

// Ctrl-Break (Wine's console control event for the interrupt signal) while
// zemba waits on a pipe. Wine cannot wake the waiting read, so the break is
// taken at the next step, once the year has come: the files are closed as
// at a normal end, before anything was written, and the exit code is 255.
TEST(WindowsZemba, CtrlBreakDuringAWaitStopsTheProgram) {
  Scratch scratch;
  ASSERT_EQ(mkfifo(scratch.Path("zemba.in").c_str(), 0600), 0);
  const int writer = open(scratch.Path("zemba.in").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  kit_test::Started zemba(scratch, kit_test::ProgramPath("zemba"));
  ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("zemba.out"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  zemba.Signal(SIGINT);
  ASSERT_TRUE(zemba.SignalTaken(SIGINT));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(write(writer, "64", 2), 2);
  close(writer);
  const Outcome outcome = zemba.Wait();
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(scratch.Read("zemba.out"), "");
}

// An output file that is the open input, by a hard or a symbolic link: the
// input's share mode lets others only read, so the system refuses the create
// with its sharing violation, 32, and the input stays whole.
TEST(WindowsFiles, OutputThatIsTheOpenInputIsRefused) {
  const struct {
    const char* program;
    int exitCode;
    std::string out;
    std::string err;
  } programs[] = {
      {"kestrin", 1, "", "Exception EInOutError in module kestrin.exe at 00000102.\r\nI/O error 32.\r\n\r\n"},
      {"zemba", 32, "Runtime error 032 at 0001:0003.\r\n", ""},
  };
  const std::string input = CrLf({"08:00", "Lakeside", "00:30", "0"});
  for (const auto& p : programs) {
    for (const bool hard : {true, false}) {
      SCOPED_TRACE(std::string(p.program) + (hard ? ", hard link" : ", symbolic link"));
      Scratch scratch;
      const std::string in = std::string(p.program) + ".in";
      const std::string out = std::string(p.program) + ".out";
      scratch.Write(in, input);
      if (hard) {
        fs::create_hard_link(scratch.Path(in), scratch.Path(out));
      } else {
        fs::create_symlink(in, scratch.Path(out));
      }
      const Outcome outcome = scratch.Run(kit_test::ProgramPath(p.program));
      EXPECT_EQ(outcome.exitCode, p.exitCode);
      EXPECT_EQ(outcome.out, p.out);
      EXPECT_EQ(outcome.err, p.err);
      EXPECT_EQ(scratch.Read(in), input);
    }
  }
}

// dorvak.exe writes the script beside the hundred bundled cases, zemba.exe
// stands as program.exe, and Wine's cmd carries the script out: each case's
// output is the name its year has in the cases' table.
TEST(WindowsKit, CommandInterpreterRunsTheHundredCases) {
  using kit_test::CaseName;
  Scratch scratch;
  for (int n = 0; n < 100; ++n)
    fs::copy_file(fs::path(KIT_CASES_DIR) / CaseName(n, "in"), scratch.Path(CaseName(n, "in")));
  ASSERT_EQ(scratch.Run(kit_test::ProgramPath("dorvak")).exitCode, 0);
  fs::copy_file(kit_test::ProgramPath("zemba"), scratch.Path("program.exe"));

  const Outcome outcome = scratch.Run("cmd", {"/c", "dorvak.bat"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

  for (int n = 0; n < 100; ++n) {
    EXPECT_EQ(scratch.Read(CaseName(n, "out")), std::string(kit_test::kCases[n].name) + "\r\n")
        << "case " << n << ", year " << kit_test::kCases[n].year;
  }
}

}  // namespace
