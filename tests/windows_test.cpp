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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Ctrl-Break on the Windows host brought in-process by its test program at
// a chosen point of a run as zemba makes it, where a signal sent to Wine
// could not be timed: before the create, the create takes it and makes no
// file; before the read, the read takes it and no year is named; after the
// last statement, just before the end, the close still writes the line
// out; after the last close, the last look still takes it. Each gives 255
// and no report, also in place of a failure's report.
TEST(WindowsBreakInProcess, IsTakenAndKeepsTheOutput) {
  const struct {
    const char* when;
    bool fails;
    int exitCode;
    const char* report;
    std::optional<std::string> output;
  } cases[] = {
      {"none", false, 0, "", "Green RAT\r\n"},
      {"before-create", false, 255, "", std::nullopt},
      {"before-read", false, 255, "", ""},
      {"before-end", false, 255, "", "Green RAT\r\n"},
      {"after-closes", false, 255, "", "Green RAT\r\n"},
      {"none", true, 2, "Runtime error 002 at 0001:0002.\r\n", ""},
      {"before-end", true, 255, "", ""},
      {"after-closes", true, 255, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.when) + (c.fails ? ", failing" : ""));
    Scratch scratch;
    scratch.Write("zemba.in", "1984\r\n");
    std::vector<std::string> arguments{c.when};
    if (c.fails) arguments.push_back("fails");
    const Outcome outcome = scratch.Run(kit_test::ProgramPath("break_end"), arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, c.report);
    EXPECT_EQ(scratch.Read("zemba.out"), c.output);
  }
}

// A break while the C run-time starts the program, before main: the control
// handler, which the programs' entry point installs before the run-time
// starts, keeps it for the first host call, the create, which takes it:
// 255, no report, and the old output as it was. The test program waits in
// a constructor of its own while the break is sent.
TEST(WindowsBreakInProcess, DuringTheStartUpIsTakenAtTheFirstCall) {
  Scratch scratch;
  scratch.Write("zemba.in", "1984\r\n");
  scratch.Write("zemba.out", "keep me");
  scratch.Write("startup", "");
  kit_test::Started program(scratch, kit_test::ProgramPath("break_end"), {"none"});
  ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("waiting"); }));
  program.Signal(SIGINT);
  ASSERT_TRUE(program.SignalTaken(SIGINT));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // for Wine to hand the handler the event
  fs::remove(scratch.Path("startup"));
  const Outcome outcome = program.Wait();
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(scratch.Read("zemba.out"), "keep me");
}

// Whether the process has ended: a zombie left for its parent to collect.
bool HasEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t state = text.rfind(')');
  return state == std::string::npos || text.compare(state, 3, ") Z") == 0;
}

// Ctrl-Break, as Wine brings in the interrupt signal, sent to zemba.exe
// and dorvak.exe at points spread over the start-up and the whole run,
// with an old output in place: every end is one the pages name. While the
// program watches: 255, no report, the old output kept or what the program
// had produced (lines of the whole output). After the last look: 0 with
// the whole output. Wine's own, while it starts the process: killed by the
// signal itself, or ended by its default handling with 0, the old output
// kept either way, and, while the process ends, a SIGSEGV with the whole
// output. No other end: neither Wine's kill half a second after the break,
// which the end's wait for the handler's threads keeps off, nor a run that
// does not end.
TEST(WindowsBreak, AtAnyPointOfTheStartUpAndRunEndsAsThePagesSay) {
  constexpr int kPoints = 48;
  for (const auto& [program, output] : {std::pair{"zemba", "zemba.out"}, std::pair{"dorvak", "dorvak.bat"}}) {
    Scratch timed;
    timed.Write("zemba.in", "1984\r\n");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(timed.Run(kit_test::ProgramPath(program)).exitCode, 0) << program;
    const auto run = std::chrono::steady_clock::now() - start;
    const std::string whole = timed.Read(output).value_or("");
    ASSERT_FALSE(whole.empty()) << program;
    std::map<std::string, int> ends;
    for (int point = 0; point < kPoints; ++point) {
      const auto delay = run * 6 / 5 * point / kPoints;
      const std::string what = std::string(program) + ", the break " +
                               std::to_string(std::chrono::duration<double, std::milli>(delay).count()) +
                               " ms after the start";
      Scratch scratch;
      scratch.Write("zemba.in", "1984\r\n");
      scratch.Write(output, "keep me");
      kit_test::Started running(scratch, kit_test::ProgramPath(program));
      std::this_thread::sleep_for(delay);
      running.Signal(SIGINT);
      if (!kit_test::WaitFor([&] { return HasEnded(running.Pid()); })) {
        kill(running.Pid(), SIGKILL);
        running.Wait();
        ADD_FAILURE() << what << ": the run did not end";
        break;
      }
      const Outcome outcome = running.Wait();
      const std::optional<std::string> left = scratch.Read(output);
      EXPECT_EQ(outcome.out, "") << what;
      std::string end;
      if (outcome.exitCode == 255) {
        const std::string got = left.value_or("(none)");
        EXPECT_TRUE(got == "keep me" || (whole.starts_with(got) && (got.empty() || got.ends_with('\n'))))
            << what << ": " << got;
        end = got == "keep me" ? "255, kept" : "255, produced";
      } else if (outcome.exitCode == 0 && left == whole) {
        end = "0, whole";
      } else if ((outcome.exitCode == 0 || outcome.signal == SIGINT) && left == "keep me") {
        end = "Wine's at the start";
      } else if (outcome.signal == SIGSEGV && left == whole) {
        end = "Wine's at the end";
      } else {
        ADD_FAILURE() << what << ": exit " << outcome.exitCode << ", signal " << outcome.signal << ", output "
                      << left.value_or("(none)");
        end = "none named";
      }
      ++ends[end];
    }
    std::string seen;
    for (const auto& [end, runs] : ends) seen += " " + end + ": " + std::to_string(runs) + ";";
    std::printf("%s:%s\n", program, seen.c_str());
    EXPECT_TRUE(ends.contains("255, kept")) << program << ":" << seen;
    EXPECT_TRUE(ends.contains("0, whole")) << program << ":" << seen;
  }
}

// Wine has CancelSynchronousIo, as Windows has from Vista on: the host's
// lookup finds it, and the handler wakes a call that waits rather than
// taking the fallback of Windows XP.
TEST(WindowsBreakInProcess, TheLookupFindsTheCallThatWakesAWait) {
  Scratch scratch;
  const Outcome outcome = scratch.Run(kit_test::ProgramPath("break_end"), {"waking"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "wakes\r\n");
}

// What the Windows programs may import, by library: functions that Windows
// XP's KERNEL32.dll and msvcrt.dll have, and nothing newer, so that the
// programs start there. A newer function is looked up while the program
// runs, where it helps, and done without where it is missing.
const std::map<std::string, std::set<std::string>> kImportsOfWindowsXp = {
    {"KERNEL32.dll",
     {"CloseHandle",
      "CreateFileW",
      "CreateSemaphoreW",
      "DeleteCriticalSection",
      "DuplicateHandle",
      "EnterCriticalSection",
      "ExitProcess",
      "FreeLibrary",
      "GetACP",
      "GetCurrentProcess",
      "GetCurrentThread",
      "GetCurrentThreadId",
      "GetFileSizeEx",
      "GetFileType",
      "GetLastError",
      "GetModuleFileNameW",
      "GetModuleHandleA",
      "GetModuleHandleW",
      "GetOEMCP",
      "GetProcAddress",
      "GetStartupInfoA",
      "GetStdHandle",
      "InitializeCriticalSection",
      "IsDBCSLeadByteEx",
      "LeaveCriticalSection",
      "LoadLibraryA",
      "LoadLibraryW",
      "MultiByteToWideChar",
      "ReadFile",
      "ReleaseSemaphore",
      "SetConsoleCtrlHandler",
      "SetEndOfFile",
      "SetLastError",
      "SetUnhandledExceptionFilter",
      "Sleep",
      "TlsAlloc",
      "TlsFree",
      "TlsGetValue",
      "TlsSetValue",
      "VirtualProtect",
      "VirtualQuery",
      "WaitForMultipleObjects",
      "WaitForSingleObject",
      "WideCharToMultiByte",
      "WriteFile"}},
    {"msvcrt.dll", {"__getmainargs", "__initenv",  "__mb_cur_max",   "__p__acmdln",
                    "__p__commode",  "__p__fmode", "__set_app_type", "__setusermatherr",
                    "_amsg_exit",    "_cexit",     "_close",         "_errno",
                    "_initterm",     "_iob",       "_onexit",        "_read",
                    "abort",         "atoi",       "calloc",         "exit",
                    "fprintf",       "fputc",      "fputs",          "free",
                    "fwrite",        "localeconv", "malloc",         "memchr",
                    "memcmp",        "memcpy",     "memmove",        "memset",
                    "realloc",       "setlocale",  "signal",         "strchr",
                    "strcmp",        "strerror",   "strlen",         "strncmp",
                    "vfprintf",      "wcslen"}},
};

// Each program's imports, as the MinGW-w64 objdump reads them from its
// import tables, are all in the list; its headers ask for no Windows newer
// than XP (5.1) either.
TEST(WindowsPrograms, ImportNothingThatWindowsXpLacks) {
  Scratch scratch;
  for (const char* program : {"kestrin", "zemba", "dorvak"}) {
    SCOPED_TRACE(program);
    const Outcome dump = scratch.RunCommand({"i686-w64-mingw32-objdump", "-p", kit_test::ProgramPath(program)});
    if (dump.exitCode == 127 || (dump.exitCode != 0 && dump.out.empty())) {
      GTEST_SKIP() << "i686-w64-mingw32-objdump cannot be run, and it reads the programs' import tables";
    }
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    std::istringstream lines(dump.out);
    std::string library;  // the library whose imports the lines list, or none
    std::size_t imports = 0;
    std::map<std::string, int> versions;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string first, second, third;
      words >> first >> second >> third;
      if (first.ends_with("ystemVersion")) versions[first] = std::stoi(second);
      if (first == "DLL" && second == "Name:") {
        library = third;
        EXPECT_TRUE(kImportsOfWindowsXp.contains(library)) << "a library outside the list: " << library;
      } else if (line.empty()) {
        library.clear();
      } else if (!library.empty() && first != "vma:" && !third.empty()) {
        ++imports;
        const auto allowed = kImportsOfWindowsXp.find(library);
        EXPECT_TRUE(allowed != kImportsOfWindowsXp.end() && allowed->second.contains(third))
            << "an import outside the list: " << library << " " << third;
      }
    }
    EXPECT_GT(imports, 20u) << "the import tables were not read";
    const int os = versions["MajorOSystemVersion"] * 10 + versions["MinorOSystemVersion"];
    const int subsystem = versions["MajorSubsystemVersion"] * 10 + versions["MinorSubsystemVersion"];
    EXPECT_LE(os, 51);
    EXPECT_LE(subsystem, 51);
    EXPECT_GE(subsystem, 40);
  }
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
