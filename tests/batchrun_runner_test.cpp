// batchrun's runs of programs, whole: the limits they are held to, the
// signals passed on to them, what each run cost, and that nothing a
// program started outlives it, whatever started batchrun.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/batchrun_programs.h"
#include "tests/program.h"

namespace {

using kit_test::Outcome;
using kit_test::Scratch;
using namespace batchrun_test;

const std::string kTakeMemory = "exec " + std::string(KIT_TAKE_MEMORY) + " ";

// The line after the program's in the script: whether the process whose
// number the program wrote to child.pid is still there when it runs (a
// process killed but not yet reaped by a parent other than batchrun is
// gone too).
const std::string kLook =
    "if [ -s child.pid ] && state=$(cut -d ' ' -f 3 \"/proc/$(cat child.pid)/stat\" 2>/dev/null) && "
    "[ \"$state\" != Z ]; then echo alive > seen.txt; else echo gone > seen.txt; fi\n";

// One run of a script whose program.exe is the shell script given, under
// batchrun's options, and what it must give.
struct LimitCase {
  const char* what;
  std::vector<std::string> options;
  std::string program;  // the shell script that stands as program.exe
  std::string out;      // what it says, before the copy's line
  std::string err;
  int exitCode;
  double atLeast;
};

// Each run takes at least the seconds given and well under two (a grace
// of half a second, a limit of at most 0.3 s). A program whose child is to
// be told by SIGTERM takes its time over it, so that the child has the
// grace to answer in. A program that writes its
// child's number to child.pid must see that child gone before the next
// line, and one whose child writes told.txt on SIGTERM must see it told.
// batchrun itself must not spin while it waits.
void CheckLimitedRun(const LimitCase& c) {
  SCOPED_TRACE(c.what);
  Scratch scratch;
  scratch.Write("from", "x");
  WriteScript(scratch, "program.exe", c.program);
  WriteScript(scratch, "look.exe", kLook);
  scratch.Write("script.bat", "\r\nprogram.exe\r\nlook.exe\r\ncopy /y from to\r\n");
  std::vector<std::string> arguments = c.options;
  arguments.push_back("script.bat");
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = scratch.Run(kBatchrun, arguments);
  const double seconds = SecondsSince(start);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  EXPECT_EQ(outcome.out, c.out + kCopied);
  const bool confined = std::ranges::find(c.options, "--confine") != c.options.end();
  EXPECT_EQ(confined ? WithoutLandlockNotice(outcome.err) : outcome.err, c.err);
  EXPECT_EQ(scratch.Read("to"), "x");
  EXPECT_GE(seconds, c.atLeast);
  EXPECT_LT(seconds, 2);
  if (c.program.find("child.pid") != std::string::npos) {
    EXPECT_EQ(scratch.Read("seen.txt"), "gone\n");
  }
  if (c.program.find("told.txt") != std::string::npos) {
    EXPECT_EQ(scratch.Read("told.txt"), "told\n");
  }
  // Generous against a loaded machine: a wait that spins costs the run's
  // whole length, which is longer in the rows that could show it.
  if (c.program.find("take_memory") == std::string::npos) {
    EXPECT_LT(outcome.cpuSeconds, 0.5);
  }
}

// The limits batchrun holds the programs of the script to: a program past
// the time limit is stopped, politely, then by force after half a second,
// with everything it started, and the script goes on; a program that asks
// for less memory than the limit gets it. Whatever a program leaves
// running is ended before the next line, with limits or without: a child,
// a child of a child whose parent is gone, one in a session of its own.
TEST(Batchrun, HoldsItsProgramsToLimits) {
  const std::string& take = kTakeMemory;
  const std::string stopped = "batchrun: line 2: program.exe: stopped at the time limit of 0.3 s\n";
  // Started and left: a child, and a child's child whose parent is gone;
  // neither holds batchrun's output open, so that batchrun's end is not
  // waited for on their account.
  const std::string leaves[] = {
      "sleep 20 > /dev/null 2>&1 &\necho $! > child.pid\n",
      "(sleep 20 > /dev/null 2>&1 & echo $! > child.pid)\n",
  };
  std::vector<LimitCase> cases = {
      {"never ends", {"--time-limit", "0.3"}, "echo started\nexec sleep 20\n", "started\n", stopped, 3, 0.3},
      {"ignores the polite signal", {"--time-limit=0.3"}, "trap '' TERM\nexec sleep 20\n", "", stopped, 3, 0.8},
      {"its child never ends",
       {"--time-limit", "0.3"},
       "(trap 'echo told > told.txt; exit' TERM; sleep 20 & wait) &\necho $! > child.pid\n"
       "trap 'sleep 5; exit' TERM\nwait\n",
       "",
       stopped,
       3,
       0.3},
      {"its child ignores the polite signal",
       {"--time-limit", "0.3"},
       "(trap '' TERM; exec sleep 20) &\necho $! > child.pid\nwait\n",
       "",
       stopped,
       3,
       0.3},
      {"its child stopped is continued to be told",
       {"--time-limit", "0.3"},
       "sh -c 'trap \"echo told > told.txt; exit\" TERM; echo $$ > child.pid; kill -STOP $$; exec sleep 20' &\n"
       "trap 'sleep 5; exit' TERM\nwait\n",
       "",
       stopped,
       3,
       0.3},
      {"ends in time", {"--time-limit", "5", "--memory-limit", "64"}, "echo ran\nexit 3\n", "ran\n", "", 0, 0},
      {"asks for less memory than the limit", {"--memory-limit", "64"}, take + "16\n", "got 16 MiB\n", "", 0, 0},
      {"asks for memory without a limit", {}, take + "128\n", "got 128 MiB\n", "", 0, 0},
      {"ends by a signal",
       {"--time-limit", "5"},
       "kill -TERM $$\n",
       "",
       "batchrun: line 2: program.exe: ended by signal 15 (Terminated)\n",
       0,
       0},
      {"ends by a signal without limits", {}, "kill -TERM $$\n", "", "", 0, 0},
      {"ends itself by the interrupt, with no terminal",
       {"--time-limit", "5"},
       "kill -INT $$\n",
       "",
       "batchrun: line 2: program.exe: ended by signal 2 (Interrupt)\n",
       0,
       0},
      {"writes past the output limit, the only limit",
       {"--output-limit", "1"},
       "exec head -c 2097152 /dev/zero > big.out\n",
       "",
       "batchrun: line 2: program.exe: ended by signal 25 (File size limit exceeded)\n",
       3,
       0},
      {"ends by that signal without an output limit",
       {"--time-limit", "5"},
       "kill -XFSZ $$\n",
       "",
       "batchrun: line 2: program.exe: ended by signal 25 (File size limit exceeded)\n",
       0,
       0},
      {"its child writes past the output limit",
       {"--output-limit", "1"},
       // the shell's own word on it kept out; its code is the program's too
       "exec 2> /dev/null\nhead -c 2097152 /dev/zero > big.out\ncode=$?\necho $code\nexit $code\n",
       "153\n",
       "",
       0,
       0},
  };
  const std::vector<std::string> modes[] = {{}, {"--time-limit", "5"}, {"--memory-limit", "64"}};
  for (const std::string& leave : leaves) {
    for (const auto& options : modes)
      cases.push_back({"leaves a process", options, leave + "echo done\n", "done\n", "", 0, 0});
  }
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.program);
    CheckLimitedRun(c);
  }
}

// What leaves the program's process group or session is ended too, with
// limits or without, and told at the time limit: batchrun takes over
// what a program's processes leave, which the emulator of another
// architecture does not let it do.
TEST(Batchrun, EndsWhatLeftTheProgramsSession) {
  if (const auto why = kit_test::WhyQemuCannotShow("the processes a program leaves taken over: it refuses "
                                                   "PR_SET_CHILD_SUBREAPER")) {
    GTEST_SKIP() << *why;
  }
  const std::string leaves =
      "setsid sh -c 'echo $$ > child.pid; exec sleep 20' > /dev/null 2>&1 &\n"
      "while [ ! -s child.pid ]; do sleep 0.01; done\necho done\n";
  std::vector<LimitCase> cases = {
      {"its child in a session of its own is told and ended",
       {"--time-limit", "0.3"},
       "setsid sh -c 'trap \"echo told > told.txt; exit\" TERM; echo $$ > child.pid; "
       "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.5; done' > /dev/null 2>&1 &\n"
       "trap 'sleep 5; exit' TERM\nwait\n",
       "",
       "batchrun: line 2: program.exe: stopped at the time limit of 0.3 s\n",
       3,
       0.3},
  };
  const std::vector<std::string> modes[] = {{}, {"--time-limit", "5"}, {"--memory-limit", "64"}};
  for (const auto& options : modes) cases.push_back({"leaves a process", options, leaves, "done\n", "", 0, 0});
  for (const LimitCase& c : cases) CheckLimitedRun(c);
}

// The memory limit refuses what lies past it, where the program runs
// under this machine's kernel: an emulator of another architecture keeps
// the address space limit for itself. Each limit is set as both the soft
// and the hard limit, in bytes of MiB.
TEST(Batchrun, RefusesMemoryPastTheLimit) {
  if (const auto why = kit_test::WhyQemuCannotShow("an address space limit, which qemu-user does not pass on")) {
    GTEST_SKIP() << *why;
  }
  const std::string& take = kTakeMemory;
  const LimitCase cases[] = {
      {"asks for more memory than the limit", {"--memory-limit", "64"}, take + "128\n", "refused 128 MiB\n", "", 0, 0},
      {"ends by a signal after a refusal",
       {"--memory-limit", "64"},
       take + "128 abort\n",
       "",
       "batchrun: line 2: program.exe: ended by signal 6 (Aborted)\n",
       0,
       0},
      {"takes a stack within the limit",
       {"--memory-limit", "100"},
       take + "50 stack\n",
       "got 50 MiB of stack\n",
       "",
       0,
       0},
      {"takes a stack past the limit",
       {"--memory-limit", "100"},
       take + "150 stack\n",
       "",
       "batchrun: line 2: program.exe: ended by signal 11 (Segmentation fault)\n",
       0,
       0},
      {"reads its limits",
       {"--memory-limit", "64", "--output-limit", "3"},
       "grep -E '^Max (file size|address space)' /proc/self/limits | tr -s ' '\n",
       "Max file size 3145728 3145728 bytes \nMax address space 67108864 67108864 bytes \n",
       "",
       0,
       0},
  };
  for (const LimitCase& c : cases) CheckLimitedRun(c);
}

// A program stopped at the time limit makes the exit code 3, whatever the
// programs after it do; batchrun's own copies are not held to the output
// limit that ends a program writing past it.
TEST(Batchrun, KeepsTheStopAndTheOutputLimitToThePrograms) {
  Scratch scratch;
  scratch.Write("big.in", std::string(3 << 20, 'x'));
  WriteScript(scratch, "loops.exe", "exec sleep 20\n");
  WriteScript(scratch, "writes.exe", "exec head -c 3145728 big.in > big.out\n");
  WriteScript(scratch, "quick.exe", "echo quick\n");
  scratch.Write("script.bat", "loops.exe\r\nwrites.exe\r\nquick.exe\r\ncopy /y big.in big.copy\r\n");
  const Outcome outcome = scratch.Run(kBatchrun, {"--time-limit", "0.3", "--output-limit", "1", "script.bat"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.out, "quick\n" + kCopied);
  EXPECT_EQ(outcome.err,
            "batchrun: line 1: loops.exe: stopped at the time limit of 0.3 s\n"
            "batchrun: line 2: writes.exe: ended by signal 25 (File size limit exceeded)\n");
  EXPECT_EQ(scratch.Read("big.out").value_or("").size(), std::size_t{1} << 20);
  EXPECT_EQ(scratch.Read("big.copy").value_or("").size(), std::size_t{3} << 20);
}

// The report: a line for each program run, with its wall-clock time,
// processor time (user and system: dd spends its time in the kernel),
// peak memory and how it ended; time figures are checked against generous
// bounds only, the peak of a known allocation within 5 %.
TEST(Batchrun, ReportsEachRun) {
  Scratch scratch;
  WriteScript(scratch, "quick.exe", "exit 3\n");
  WriteScript(scratch, "busy.exe", "while :; do :; done\n");
  WriteScript(scratch, "calls.exe", "exec dd if=/dev/zero of=/dev/null bs=4M 2> /dev/null\n");
  WriteScript(scratch, "killed.exe", "kill -SEGV $$\n");
  WriteScript(scratch, "writes.exe", "exec head -c 2097152 /dev/zero > big.out\n");
  WriteScript(scratch, "takes.exe", kTakeMemory + "64\n");
  scratch.Write("script.bat", "quick.exe\r\n\r\nbusy.exe\r\ncalls.exe\r\nkilled.exe\r\nwrites.exe\r\ntakes.exe\r\n");
  const Outcome outcome =
      scratch.Run(kBatchrun, {"--report", "--time-limit", "1", "--output-limit", "1", "script.bat"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.out, "got 64 MiB\n");
  const struct {
    const char* start;
    const char* end;
    double wallAtLeast, wallBelow, cpuAtLeast, cpuBelow, mebibytesAtLeast, mebibytesBelow;
  } lines[] = {
      {"batchrun: line 1: quick.exe: ", "exit code 3", 0, 0.5, 0, 0.5, 0, 256},
      {"batchrun: line 3: busy.exe: ", "stopped at the time limit of 1 s", 1, 2, 0.1, 2, 0, 256},
      {"batchrun: line 4: calls.exe: ", "stopped at the time limit of 1 s", 1, 2, 0.3, 2, 0, 256},
      {"batchrun: line 5: killed.exe: ", "ended by signal 11 (Segmentation fault)", 0, 0.5, 0, 0.5, 0, 256},
      {"batchrun: line 6: writes.exe: ", "ended by signal 25 (File size limit exceeded)", 0, 0.5, 0, 0.5, 0, 256},
      {"batchrun: line 7: takes.exe: ", "exit code 0", 0, 1, 0, 1, 64, 64 * 1.05},
  };
  const std::regex shape(R"(([0-9]+\.[0-9]{3}) s, CPU ([0-9]+\.[0-9]{3}) s, peak ([0-9]+\.[0-9]) MiB, )");
  std::size_t at = 0;
  for (const auto& line : lines) {
    SCOPED_TRACE(line.start);
    const std::size_t end = outcome.err.find('\n', at);
    ASSERT_NE(end, std::string::npos) << outcome.err;
    const std::string text = outcome.err.substr(at, end - at);
    at = end + 1;
    ASSERT_TRUE(text.starts_with(line.start) && text.ends_with(line.end)) << text;
    const std::string figures = text.substr(std::string(line.start).size());
    std::smatch got;
    ASSERT_TRUE(std::regex_search(figures, got, shape) && got.position(0) == 0) << text;
    const double wall = std::stod(got[1]), cpu = std::stod(got[2]), mebibytes = std::stod(got[3]);
    EXPECT_GE(wall, line.wallAtLeast);
    EXPECT_LT(wall, line.wallBelow);
    EXPECT_GE(cpu, line.cpuAtLeast);
    EXPECT_LT(cpu, line.cpuBelow);
    EXPECT_GE(mebibytes, line.mebibytesAtLeast);
    EXPECT_GT(mebibytes, 0);
    EXPECT_LT(mebibytes, line.mebibytesBelow);
  }
  EXPECT_EQ(at, outcome.err.size()) << outcome.err;
}

// The report's peak is the program's own, whatever batchrun holds: here a
// script of 64 MiB. qemu-user keeps the memory of a program it runs as its
// own, which madvise does not reach.
TEST(Batchrun, ReportsTheProgramsOwnPeak) {
  if (const auto why = kit_test::WhyQemuCannotShow("the script's memory left out of a program: it keeps its own")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  WriteScript(scratch, "takes.exe", kTakeMemory + "32\n");
  std::string blanks(1000, ' ');
  blanks += "\r\n";
  std::string script;
  while (script.size() < std::size_t{64} << 20) script += blanks;
  scratch.Write("script.bat", script + "takes.exe\r\n");
  const Outcome outcome = scratch.Run(kBatchrun, {"--report", "script.bat"});
  EXPECT_EQ(outcome.out, "got 32 MiB\n");
  std::smatch got;
  ASSERT_TRUE(std::regex_search(outcome.err, got, std::regex("peak ([0-9.]+) MiB"))) << outcome.err;
  EXPECT_GE(std::stod(got[1]), 32);
  EXPECT_LT(std::stod(got[1]), 32 * 1.5);
}

// The signals that would end batchrun are passed on to the program it
// runs, with limits or without, as themselves, with the grace, and then
// end batchrun by the same signal (not by an exit code). The program's
// trap records which signal it got and takes 0.2 s to clean up, within
// the grace; one that ignores the signal is killed once the grace of half
// a second is over, well under two seconds. Started with a signal ignored
// (as by nohup), batchrun leaves it ignored and passes nothing on.
TEST(Batchrun, PassesItsSignalsOnToTheProgram) {
  const std::string traps =
      "for s in HUP INT QUIT TERM; do trap \"echo $s >> got.txt; sleep 0.2; echo clean >> got.txt; exit 7\" $s; done\n"
      "echo $$ > child.pid\nwhile :; do sleep 0.05; done\n";
  const std::string ignores = "trap '' HUP INT QUIT TERM\necho $$ > child.pid\nexec sleep 20\n";
  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGQUIT, "QUIT"}, {SIGTERM, "TERM"}};
  const std::vector<std::string> modes[] = {{}, {"--time-limit", "30"}};
  for (const auto& sent : signals) {
    for (const auto& options : modes) {
      for (const bool ignoring : {false, true}) {
        SCOPED_TRACE(std::string(sent.name) + (options.empty() ? " without limits" : " with a time limit") +
                     (ignoring ? ", ignored by the program" : ""));
        Scratch scratch;
        scratch.Write("from", "x");
        WriteScript(scratch, "program.exe", ignoring ? ignores : traps);
        scratch.Write("script.bat", "program.exe\r\ncopy /y from to\r\n");
        std::vector<std::string> arguments = options;
        arguments.push_back("script.bat");
        kit_test::Started batchrun(scratch, kBatchrun, arguments);
        const std::string program = PidIn(scratch);
        ASSERT_FALSE(program.empty());
        const auto start = std::chrono::steady_clock::now();
        batchrun.Signal(sent.number);
        const Outcome outcome = batchrun.Wait();
        const double seconds = SecondsSince(start);
        EXPECT_EQ(outcome.signal, sent.number);
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(scratch.Exists("to"));
        EXPECT_TRUE(Gone(program)) << "program " << program << " still runs";
        EXPECT_LT(seconds, 2);
        if (ignoring) {
          EXPECT_GE(seconds, 0.5);
        } else {
          EXPECT_EQ(scratch.Read("got.txt"), std::string(sent.name) + "\nclean\n");
        }
      }
    }
  }
  // Started with the hang-up signal ignored: it reaches neither batchrun
  // nor the program; a terminate signal after it still does.
  Scratch scratch;
  WriteScript(scratch, "program.exe", traps);
  scratch.Write("script.bat", "program.exe\r\n");
  kit_test::Started batchrun(scratch, kBatchrun, {"--time-limit", "30", "script.bat"}, {{SIGHUP}, {}});
  ASSERT_FALSE(PidIn(scratch).empty());
  batchrun.Signal(SIGHUP);
  EXPECT_TRUE(batchrun.SignalTaken(SIGHUP));
  usleep(300'000);  // time to pass it on, were it passed on
  batchrun.Signal(SIGTERM);
  const Outcome outcome = batchrun.Wait();
  EXPECT_EQ(outcome.signal, SIGTERM);
  EXPECT_EQ(scratch.Read("got.txt"), "TERM\nclean\n");
}

// Killed outright, batchrun takes the program it runs with it, with
// limits or without, also one that ignores SIGTERM. The program holds
// none of batchrun's output open, so that batchrun's end is seen at once.
TEST(Batchrun, TakesTheProgramWithItWhenKilled) {
  const std::vector<std::string> modes[] = {{}, {"--time-limit", "30"}};
  for (const auto& options : modes) {
    SCOPED_TRACE(options.empty() ? "without limits" : "with a time limit");
    Scratch scratch;
    WriteScript(scratch, "program.exe", "trap '' TERM\necho $$ > child.pid\nexec sleep 20 > /dev/null 2>&1\n");
    scratch.Write("script.bat", "program.exe\r\n");
    std::vector<std::string> arguments = options;
    arguments.push_back("script.bat");
    kit_test::Started batchrun(scratch, kBatchrun, arguments);
    const std::string program = PidIn(scratch);
    ASSERT_FALSE(program.empty());
    batchrun.Signal(SIGKILL);
    EXPECT_EQ(batchrun.Wait().signal, SIGKILL);
    EXPECT_TRUE(kit_test::WaitFor([&] { return Gone(program); })) << "program " << program << " still runs";
  }
}

// Killed outright, by its number or with its whole process group (as
// kill -9 %1 kills a job), batchrun takes with it all the program
// started, with --confine or without: also a child in a session of its
// own with its parent-death signal cleared, and the program itself with
// its own cleared. The same program killed itself, with no batchrun,
// leaves that child running, so that the try is seen to work.
TEST(Batchrun, TakesAllTheProgramStartedWithItWhenKilled) {
  if (const auto why = kit_test::WhyQemuCannotShow("the processes a program leaves taken over: it refuses "
                                                   "PR_SET_CHILD_SUBREAPER")) {
    GTEST_SKIP() << *why;
  }
  int row = 0;
  const auto markOf = [&row] { return "30." + std::to_string(getpid() % 100000) + std::to_string(++row); };
  for (const bool confined : ConfinedModes()) {
    for (const bool wholeGroup : {false, true}) {
      SCOPED_TRACE(ConfinedName(confined) + (wholeGroup ? ", its process group killed" : ", killed"));
      Scratch scratch;
      const std::string mark = markOf();
      WriteScript(scratch, "program.exe", Escaper(mark));
      scratch.Write("script.bat", "program.exe\r\n");
      std::vector<std::string> argv = kit_test::Command(kBatchrun);
      if (confined) argv.push_back("--confine");
      argv.push_back("script.bat");
      kit_test::Started batchrun(scratch, "setsid", argv);  // a process group of its own, as a job's
      ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("started.txt") && Running(mark) == 2; }))
          << Running(mark) << " running";
      if (wholeGroup) {
        kill(-batchrun.Pid(), SIGKILL);
      } else {
        batchrun.Signal(SIGKILL);
      }
      EXPECT_EQ(batchrun.Wait().signal, SIGKILL);
      EXPECT_TRUE(kit_test::WaitFor([&] { return Running(mark) == 0; })) << Running(mark) << " left";
      for (const pid_t left : Marked(mark)) kill(left, SIGKILL);
    }
  }
  Scratch scratch;
  const std::string mark = markOf();
  WriteScript(scratch, "program.exe", Escaper(mark));
  kit_test::Started program(scratch, scratch.Path("program.exe"));
  ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("started.txt") && Running(mark) == 2; }));
  program.Signal(SIGKILL);
  EXPECT_EQ(program.Wait().signal, SIGKILL);
  usleep(300'000);
  EXPECT_EQ(Running(mark), 1) << "the child did not outlive the program";
  for (const pid_t left : Marked(mark)) kill(left, SIGKILL);
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

// A plain program's guard killed by its number ends the run, not
// batchrun: the program, which cleared its parent-death signal, and what
// it left are killed, the report says the program ended by SIGKILL, and
// the script goes on.
TEST(Batchrun, EndsTheRunWhenTheGuardIsKilled) {
  if (const auto why = kit_test::WhyQemuCannotShow("the processes a program leaves taken over: it refuses "
                                                   "PR_SET_CHILD_SUBREAPER")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  const std::string mark = "31." + std::to_string(getpid() % 100000);
  WriteScript(scratch, "program.exe", Escaper(mark));
  WriteScript(scratch, "after.exe", "echo after\n");
  scratch.Write("script.bat", "program.exe\r\nafter.exe\r\n");
  kit_test::Started batchrun(scratch, kBatchrun, {"--report", "script.bat"});
  ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("started.txt") && Running(mark) == 2; }));
  const std::vector<std::string> below = DescendantsOf(std::to_string(batchrun.Pid()));
  ASSERT_FALSE(below.empty());
  kill(std::stoi(below.front()), SIGKILL);  // the guard, batchrun's one child
  const Outcome outcome = batchrun.Wait();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "after\n");
  EXPECT_TRUE(outcome.err.starts_with("batchrun: line 1: program.exe: ")) << outcome.err;
  EXPECT_NE(outcome.err.find(", ended by signal 9 (Killed)\nbatchrun: line 2: after.exe: "), std::string::npos)
      << outcome.err;
  EXPECT_TRUE(kit_test::WaitFor([&] { return Running(mark) == 0; })) << Running(mark) << " left";
  for (const pid_t left : Marked(mark)) kill(left, SIGKILL);
}

// Whatever batchrun was started with, SIGCHLD or SIGTERM ignored, signals
// held back: a quick program's end is seen at once, a program ended by a
// signal is named, a program past the limit is told by SIGTERM at once,
// and each program starts with no signal ignored or held back.
TEST(Batchrun, StartsEachProgramAfresh) {
  const kit_test::Inherited inherited[] = {
      {{SIGCHLD}, {}},
      {{SIGTERM}, {}},
      {{SIGCHLD, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGUSR1}, {}},
      {{}, {SIGCHLD, SIGTERM, SIGINT, SIGALRM, SIGUSR1}},
  };
  for (const auto& given : inherited) {
    SCOPED_TRACE(testing::PrintToString(given.ignored) + " ignored, " + testing::PrintToString(given.blocked) +
                 " held back");
    Scratch scratch;
    WriteScript(scratch, "mask.exe", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status\n");
    WriteScript(scratch, "killed.exe", "kill -TERM $$\n");
    WriteScript(scratch, "told.exe",
                "exec 2>/dev/null\ntrap 'echo told > told.txt; exit' TERM\nwhile :; do sleep 0.05; done\n");
    scratch.Write("script.bat", "mask.exe\r\nkilled.exe\r\nmask.exe\r\ntold.exe\r\n");
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = scratch.RunInheriting(kBatchrun, {"--time-limit", "1", "script.bat"}, given);
    const double seconds = SecondsSince(start);
    const std::string clear = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.out, clear + clear);
    EXPECT_EQ(outcome.err,
              "batchrun: line 2: killed.exe: ended by signal 15 (Terminated)\n"
              "batchrun: line 4: told.exe: stopped at the time limit of 1 s\n");
    EXPECT_EQ(scratch.Read("told.txt"), "told\n");
    EXPECT_LT(seconds, 1.9);  // the quick ones at once, the last at its limit, within the grace
  }
}

// Every signal that batchrun's parent may leave ignored, from the first to
// the highest, is at its default in the program; qemu-user keeps some of
// the highest for itself, out of the reach of the programs it runs.
TEST(Batchrun, StartsEachProgramWithNoSignalIgnored) {
  if (const auto why = kit_test::WhyQemuCannotShow("every signal: it keeps some of the highest for itself")) {
    GTEST_SKIP() << *why;
  }
  kit_test::Inherited every;
  for (int number = 1; number <= SIGRTMAX; ++number) {
    if (number != SIGKILL && number != SIGSTOP) every.ignored.push_back(number);
  }
  Scratch scratch;
  WriteScript(scratch, "mask.exe", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status\n");
  scratch.Write("script.bat", "mask.exe\r\n");
  const Outcome outcome = scratch.RunInheriting(kBatchrun, {"script.bat"}, every);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// A fractional time limit, or the longest one, is waited out without
// spinning: batchrun's own processor time stays small.
TEST(Batchrun, WaitsWithoutSpinning) {
  const struct {
    const char* limit;
    const char* program;
    int exitCode;
  } cases[] = {{"0.6", "exec sleep 20\n", 3}, {"1000000000", "sleep 0.6\n", 0}, {"2.7", "sleep 0.6\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    Scratch scratch;
    WriteScript(scratch, "program.exe", c.program);
    scratch.Write("script.bat", "program.exe\r\n");
    const Outcome outcome = scratch.Run(kBatchrun, {"--time-limit", c.limit, "script.bat"});
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_LT(outcome.cpuSeconds, 0.25);  // a spin through the 0.6 s or more would cost it all
  }
}

}  // namespace

// Without the lists of children in /proc (a tmpfs over those of
// batchrun's own process, which the shell execs, in a mount namespace of
// the test's own) batchrun cannot find what a program leaves running: it
// says so and runs nothing, not even the copy before the program; a
// script without a program is still carried out.
TEST(Batchrun, RunsNothingWithoutProc) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs in /proc needs root";
  const struct {
    const char* what;
    const char* script;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {"a program", "copy /y from to\r\nprogram.exe\r\n", 5, "",
       "batchrun: /proc is not the system's process file system, with each process's children, so what a program "
       "leaves running cannot be found; nothing was run\n"},
      {"copies alone", "copy /y from to\r\n", 0, kCopied, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    scratch.Write("from", "x");
    WriteProgram(scratch, "program.exe");
    scratch.Write("script.bat", c.script);
    // Without leak checks, which a build with the sanitizers makes through
    // the same lists.
    std::vector<std::string> argv = {"unshare", "-m",  "--propagation",
                                     "private", "env", "ASAN_OPTIONS=detect_leaks=0",
                                     "sh",      "-c",  "mount -t tmpfs none /proc/$$/task && exec \"$@\"",
                                     "sh"};
    for (const std::string& word : kit_test::Command(kBatchrun)) argv.push_back(word);
    argv.push_back("script.bat");
    const Outcome outcome = scratch.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(scratch.Exists("to"), c.exitCode == 0);
    EXPECT_FALSE(scratch.Exists("ran.txt"));
  }
}

// The output limit holds the files a program writes, never batchrun's own
// standard output and error: sent to files already past the limit, apart
// or as one, they take what a program writes to them, in order among
// batchrun's own lines, while a program that writes a file of its own
// past the limit is still ended.
TEST(Batchrun, KeepsTheOutputLimitOffItsOwnStreams) {
  const std::string past(2 << 20, 'l');
  const std::string ended = "batchrun: line 3: writes.exe: ended by signal 25 (File size limit exceeded)\n";
  for (const bool oneFile : {false, true}) {
    SCOPED_TRACE(oneFile ? "one file" : "two files");
    Scratch scratch;
    scratch.Write("from", "x");
    scratch.Write("out.log", past);
    scratch.Write("err.log", past);
    WriteScript(scratch, "prints.exe", "echo printed\necho said >&2\n");
    WriteScript(scratch, "writes.exe", "exec head -c 2097152 /dev/zero > big.out\n");
    scratch.Write("script.bat", "prints.exe\r\ncopy /y from to\r\nwrites.exe\r\nprints.exe\r\n");
    std::vector<std::string> argv = {
        "sh", "-c", oneFile ? "exec \"$@\" >> out.log 2>&1" : "exec \"$@\" >> out.log 2>> err.log", "sh"};
    for (const std::string& word : kit_test::Command(kBatchrun)) argv.push_back(word);
    argv.insert(argv.end(), {"--output-limit", "1", "script.bat"});
    const Outcome outcome = scratch.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, 3);  // writes.exe ended at the output limit
    if (oneFile) {
      EXPECT_EQ(scratch.Read("out.log"), past + "printed\nsaid\n" + kCopied + ended + "printed\nsaid\n");
    } else {
      EXPECT_EQ(scratch.Read("out.log"), past + "printed\n" + kCopied + "printed\n");
      EXPECT_EQ(scratch.Read("err.log"), past + "said\n" + ended + "said\n");
    }
    EXPECT_EQ(scratch.Read("big.out").value_or("").size(), std::size_t{1} << 20);
  }
}

// A program that cannot be started because the system refuses batchrun a
// process is named with the system's reason, and the script goes on.
TEST(Batchrun, SaysWhyNoProcessCouldBeMade) {
  if (const auto why = kit_test::WhyQemuCannotShow("batchrun's system calls to strace, which sees qemu-user's")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  if (scratch.RunCommand({"strace", "-V"}).exitCode != 0) GTEST_SKIP() << "strace, which fails the fork, is missing";
  scratch.Write("from", "x");
  WriteProgram(scratch, "program.exe");
  scratch.Write("script.bat", "program.exe\r\ncopy /y from to\r\n");
  const Outcome outcome =
      scratch.RunCommand({"strace", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=clone,clone3",
                          "-e", "inject=clone,clone3:error=EAGAIN", kBatchrun, "script.bat"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "Cannot run - program.exe: Resource temporarily unavailable\r\n" + kCopied);
  EXPECT_FALSE(scratch.Exists("ran.txt"));
}

namespace {

// Whether a signal's default action ends a process.
bool EndsAProcess(int number) {
  return number != SIGKILL && number != SIGSTOP && number != SIGCHLD && number != SIGCONT && number != SIGTSTP &&
         number != SIGTTIN && number != SIGTTOU && number != SIGURG && number != SIGWINCH;
}

}  // namespace

// Every signal that would end batchrun, from 1 to 64 with the C library's
// own 32 and 33 (not SIGPIPE, which it ignores for its own writes), sent
// to it while a program runs, with --confine and
// without: the program's own handler gets it once and finishes its 0.2 s
// of cleaning within the grace, batchrun says the run's --report line and
// then ends by the same signal, and the script goes no further. All the
// runs go at once.
TEST(Batchrun, PassesEverySignalOnOnceInBothModes) {
  if (const auto why = kit_test::WhyQemuCannotShow("every signal: it keeps some of the highest for itself")) {
    GTEST_SKIP() << *why;
  }
  struct One {
    int number;
    bool confined;
    std::unique_ptr<Scratch> scratch;
    std::unique_ptr<kit_test::Started> batchrun;
  };
  std::vector<One> runs;
  for (const bool confined : ConfinedModes()) {
    for (int number = 1; number <= 64; ++number) {
      if (!EndsAProcess(number) || number == SIGPIPE) continue;
      One one{number, confined, std::make_unique<Scratch>(), nullptr};
      one.scratch->Write("from", "x");
      std::filesystem::copy_file(KIT_CATCH_SIGNALS, one.scratch->Path("program.exe"));
      one.scratch->Write("script.bat", "program.exe\r\ncopy /y from to\r\n");
      one.batchrun = std::make_unique<kit_test::Started>(*one.scratch, kBatchrun,
                                                         ConfinedIf(confined, {"--report", "script.bat"}));
      runs.push_back(std::move(one));
    }
  }
  for (One& one : runs) {
    ASSERT_FALSE(PidIn(*one.scratch).empty()) << one.number;
    one.batchrun->Signal(one.number);
  }
  for (One& one : runs) {
    SCOPED_TRACE("signal " + std::to_string(one.number) + ", " + ConfinedName(one.confined));
    const Outcome outcome = one.batchrun->Wait();
    EXPECT_EQ(outcome.signal, one.number);
    EXPECT_EQ(one.scratch->Read("got.txt"), std::to_string(one.number) + "\nclean\n");
    EXPECT_TRUE(outcome.err.starts_with("batchrun: line 1: program.exe: ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(", exit code 7\n")) << outcome.err;
    EXPECT_FALSE(one.scratch->Exists("to"));
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

namespace {

// batchrun run in the folder on script.bat, with its errors to err.log
// and its standard output a pipe, made non-blocking when asked (as some
// parents leave one), that this test reads: after a pause, to its end, or
// only its first byte, closing it then. What was read, and batchrun's
// exit code, or 128 and the signal that ended it.
struct PipedRun {
  std::string read;
  int exitCode = -1;
};
PipedRun RunIntoAPipe(const Scratch& scratch, bool confined, bool nonBlocking, bool firstByteOnly, double pause) {
  std::vector<std::string> argv = kit_test::Command(kBatchrun);
  if (confined) argv.push_back("--confine");
  argv.insert(argv.end(), {"--report", "--time-limit", "10", "script.bat"});
  std::vector<char*> args;
  for (std::string& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  const std::string errors = scratch.Path("err.log");
  const pid_t pid = fork();
  if (pid == 0) {
    const int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(scratch.Dir().c_str()) != 0 || dup2(ends[1], 1) != 1 || log < 0 || dup2(log, 2) != 2) _exit(126);
    if (nonBlocking) fcntl(1, F_SETFL, O_NONBLOCK);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(ends[1]);
  usleep(static_cast<useconds_t>(pause * 1e6));
  PipedRun run;
  char chunk[4096];
  for (ssize_t got = 0; (got = read(ends[0], chunk, firstByteOnly ? 1 : sizeof chunk)) > 0;) {
    run.read.append(chunk, static_cast<std::size_t>(got));
    if (firstByteOnly) break;
  }
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace

// Nothing between the program and batchrun's own output dies, stalls or
// loses what the program wrote, with --confine and without: a program
// that ignores SIGPIPE runs to its end once the reader of batchrun's
// output has gone (its writes fail); a non-blocking output read late
// gets all a confined program wrote, where a program without the option
// writes to it itself and sees it full; the run ends well within its
// time limit either way.
TEST(Batchrun, NeitherDiesNorStallsOnItsOutput) {
  for (const bool confined : ConfinedModes()) {
    for (const bool nonBlocking : {false, true}) {
      SCOPED_TRACE(ConfinedName(confined) +
                   (nonBlocking ? ", a non-blocking output read late" : ", a reader that goes"));
      Scratch scratch;
      scratch.Write("big.txt", std::string(200 * 1024, 'x'));
      WriteScript(scratch, "program.exe",
                  nonBlocking ? "head -c 204800 big.txt 2> /dev/null\necho done > done.txt\n"
                              : "trap '' PIPE\ni=0\nwhile [ $i -lt 3000 ]; do echo line $i; i=$((i+1)); done "
                                "2> /dev/null\necho done > done.txt\n");
      scratch.Write("script.bat", "program.exe\r\n");
      const auto start = std::chrono::steady_clock::now();
      const PipedRun run = RunIntoAPipe(scratch, confined, nonBlocking, !nonBlocking, nonBlocking ? 0.3 : 0);
      EXPECT_LT(SecondsSince(start), 5);
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(scratch.Read("done.txt"), "done\n");
      const std::string errors = scratch.Read("err.log").value_or("");
      EXPECT_TRUE(errors.starts_with("batchrun: line 1: program.exe: ") && errors.ends_with(", exit code 0\n"))
          << errors;
      if (!nonBlocking) {
        EXPECT_EQ(run.read, "l");
      } else if (confined) {
        EXPECT_EQ(run.read, std::string(200 * 1024, 'x'));
      }
    }
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

// A program's output and errors sent to one log, a file or a pipe, keep
// the order it wrote them in, with --confine and without; apart, each
// gets its own.
TEST(Batchrun, KeepsTheOrderOfOutputAndErrors) {
  std::string program, both, out, err;
  for (int line = 0; line < 20; ++line) {
    const bool toErrors = line % 2 == 1;
    const std::string text = (toErrors ? "err " : "out ") + std::to_string(line) + "\n";
    program += "echo " + text.substr(0, text.size() - 1) + (toErrors ? " >&2\n" : "\n");
    both += text;
    (toErrors ? err : out) += text;
  }
  const struct {
    const char* what;
    const char* redirection;
    std::string log, errors;
  } cases[] = {
      {"one file", "> log.txt 2>&1", both, ""},
      {"one pipe", "2>&1 | cat > log.txt", both, ""},
      {"apart", "> log.txt 2> err.txt", out, err},
  };
  for (const bool confined : ConfinedModes()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(ConfinedName(confined) + ", " + c.what);
      Scratch scratch;
      WriteScript(scratch, "program.exe", program);
      scratch.Write("script.bat", "program.exe\r\n");
      std::vector<std::string> argv = {"sh", "-c", "\"$@\" " + std::string(c.redirection), "sh"};
      for (const std::string& word : kit_test::Command(kBatchrun)) argv.push_back(word);
      if (confined) argv.push_back("--confine");
      argv.push_back("script.bat");
      EXPECT_EQ(scratch.RunCommand(argv).exitCode, 0);
      EXPECT_EQ(scratch.Read("log.txt"), c.log);
      EXPECT_EQ(scratch.Read("err.txt").value_or(""), c.errors);
    }
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

namespace {

// The figures of each --report line: wall-clock and processor seconds,
// and peak MiB, in the order of the lines.
struct Figures {
  double wall, cpu, mebibytes;
};
std::vector<Figures> ReportedFigures(const std::string& err) {
  std::vector<Figures> found;
  const std::regex shape(R"(: ([0-9]+\.[0-9]{3}) s, CPU ([0-9]+\.[0-9]{3}) s, peak ([0-9]+\.[0-9]) MiB, )");
  for (auto at = std::sregex_iterator(err.begin(), err.end(), shape); at != std::sregex_iterator(); ++at) {
    found.push_back({std::stod((*at)[1]), std::stod((*at)[2]), std::stod((*at)[3])});
  }
  return found;
}

}  // namespace

// A run's figures are the program's own, from its exec on, with --confine
// as without: a program that spins while a process it left (its parent
// gone) spins as long reports the processor time of both, about twice
// that of the same spin alone; and the processor time of a confined run
// is that of the same program plain, in the same test, within a quarter,
// the peak of one that takes 32 MiB within half a MiB.
TEST(Batchrun, ReportsTheProgramsOwnFiguresConfinedOrNot) {
  if (const auto why = kit_test::WhyQemuCannotShow("the processes a program leaves taken over, with their figures: it "
                                                   "refuses PR_SET_CHILD_SUBREAPER")) {
    GTEST_SKIP() << *why;
  }
  const std::string spin = "spin() { i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done; }\n";
  std::vector<std::vector<Figures>> modes;
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    WriteScript(scratch, "one.exe", spin + "spin\n");
    WriteScript(scratch, "two.exe",
                spin + "( (spin; echo spun > left.txt) & )\nspin\nwhile [ ! -s left.txt ]; do sleep 0.01; done\n");
    // In the folder, which a confined program reaches.
    std::filesystem::copy_file(KIT_TAKE_MEMORY, scratch.Path("take_memory"));
    WriteScript(scratch, "takes.exe", "exec ./take_memory 32\n");
    scratch.Write("script.bat", "one.exe\r\ntwo.exe\r\ntakes.exe\r\n");
    const Outcome outcome = scratch.Run(kBatchrun, ConfinedIf(confined, {"--report", "script.bat"}));
    EXPECT_EQ(outcome.exitCode, 0);
    const std::vector<Figures> figures = ReportedFigures(outcome.err);
    ASSERT_EQ(figures.size(), 3u) << outcome.err;
    EXPECT_GT(figures[0].cpu, 0.05) << outcome.err;
    EXPECT_GT(figures[1].cpu, 1.6 * figures[0].cpu) << outcome.err;
    modes.push_back(figures);
  }
  if (modes.size() == 2) {
    for (std::size_t line = 0; line < 2; ++line) {
      SCOPED_TRACE("line " + std::to_string(line + 1));
      // The machine's load moves a spin's processor time by a tenth or so.
      EXPECT_NEAR(modes[1][line].cpu, modes[0][line].cpu, 0.25 * modes[0][line].cpu);
    }
    // The peak of a program that takes memory; a shell's is within what
    // the process it starts in held before its exec, which the kernel
    // counts in its peak, and which the sanitizers' start makes larger.
    EXPECT_GE(modes[0][2].mebibytes, 32);
    EXPECT_NEAR(modes[1][2].mebibytes, modes[0][2].mebibytes, 0.5);
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

namespace {

// The processes that descend from this one that have ended and are not
// yet reaped.
int ZombiesBelow(pid_t top) {
  const std::vector<std::string> below = DescendantsOf(std::to_string(top));
  return static_cast<int>(std::ranges::count_if(below, [](const std::string& pid) { return Gone(pid); }));
}

}  // namespace

// What a program leaves is reaped as it ends, not when the program ends,
// with --confine and without: a program that made 300 processes whose
// parents ended at once leaves no pile of ended processes while it runs.
TEST(Batchrun, ReapsWhatAProgramLeavesAsItEnds) {
  if (const auto why = kit_test::WhyQemuCannotShow("the processes a program leaves taken over: it refuses "
                                                   "PR_SET_CHILD_SUBREAPER")) {
    GTEST_SKIP() << *why;
  }
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    WriteScript(scratch, "program.exe",
                "i=0\nwhile [ $i -lt 300 ]; do ( true & ); i=$((i+1)); done\necho made > made.txt\n"
                "while [ ! -e looked.txt ]; do sleep 0.01; done\n");
    scratch.Write("script.bat", "program.exe\r\n");
    kit_test::Started batchrun(scratch, kBatchrun, ConfinedIf(confined, {"script.bat"}));
    ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("made.txt"); }));
    usleep(100'000);  // time for the last of them to end and be reaped
    EXPECT_LT(ZombiesBelow(batchrun.Pid()), 10);
    scratch.Write("looked.txt", "");
    EXPECT_EQ(batchrun.Wait().exitCode, 0);
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

// batchrun ended by the quit signal it passed on leaves no core file of
// its own: the one in the folder is the program's, which the signal
// ended, with --confine and without.
TEST(Batchrun, LeavesTheProgramsCoreFile) {
  if (const auto why = kit_test::WhyQemuCannotShow("batchrun's own end by a signal: qemu-user ends so itself")) {
    GTEST_SKIP() << *why;
  }
  std::ifstream pattern("/proc/sys/kernel/core_pattern");
  std::string where;
  if (!std::getline(pattern, where) || where != "core") {
    GTEST_SKIP() << "the kernel writes core files as \"" << where << "\", not as \"core\" in the current folder";
  }
  Scratch probe;
  if (probe.RunCommand({"file", "--version"}).exitCode != 0)
    GTEST_SKIP() << "file, which names a core's process, is missing";
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    WriteScript(scratch, "program.exe", "ulimit -c unlimited\necho $$ > child.pid\nexec sleep 20\n");
    scratch.Write("script.bat", "program.exe\r\n");
    std::vector<std::string> arguments = {"sh", "-c", "ulimit -c unlimited && exec \"$@\"", "sh"};
    for (const std::string& word : kit_test::Command(kBatchrun)) arguments.push_back(word);
    if (confined) arguments.push_back("--confine");
    arguments.push_back("script.bat");
    kit_test::Started batchrun(scratch, arguments[0], {arguments.begin() + 1, arguments.end()});
    ASSERT_FALSE(PidIn(scratch).empty());
    batchrun.Signal(SIGQUIT);
    EXPECT_EQ(batchrun.Wait().signal, SIGQUIT);
    const Outcome named = scratch.RunCommand({"file", "-b", scratch.Path("core")});
    EXPECT_NE(named.out.find("from 'sleep 20'"), std::string::npos) << named.out;
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

namespace {

using kit_test::Outcome;
using kit_test::Scratch;
using namespace batchrun_test;

// batchrun's options, with --confine first when confined, and the script.
std::vector<std::string> WithScript(bool confined, std::vector<std::string> options) {
  options.push_back("script.bat");
  return ConfinedIf(confined, std::move(options));
}

// What the program writes reaches batchrun's output and errors, regular
// files here, whole, when it writes, pauses and writes again; a process it
// leaves holding them open, and a program that writes while it runs past
// its time limit, hold nothing up. Each run, with an output limit or
// without (which puts batchrun's own copying between the program and the
// files) and confined or not (which puts batchrun's relays between the
// program and its output), ends well within
// two seconds, and the line after the program's is carried out.
TEST(Batchrun, PassesOnWhatTheProgramWritesWhateverItsPace) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string program;
    std::string out;  // what out.log holds, or, ending in "...", starts with
    std::string err;
    int exitCode;
  } cases[] = {
      {"writes, pauses and writes again",
       {},
       "echo one\nsleep 0.3\necho two >&2\nsleep 0.3\necho three\n",
       "one\nthree\n",
       "two\n",
       0},
      {"leaves a process holding its output open", {}, "sleep 20 &\necho left\n", "left\n", "", 0},
      {"prints every 0.1 s past its time limit",
       {"--time-limit", "0.5"},
       "while :; do echo tick; sleep 0.1; done\n",
       "tick\ntick\n...",
       "batchrun: line 1: program.exe: stopped at the time limit of 0.5 s\n",
       3},
  };
  for (const auto& c : cases) {
    for (const bool limited : {false, true}) {
      for (const bool confined : ConfinedModes()) {
        SCOPED_TRACE(std::string(c.what) + (limited ? ", with an output limit, " : ", without an output limit, ") +
                     ConfinedName(confined));
        Scratch scratch;
        scratch.Write("from", "x");
        WriteScript(scratch, "program.exe", c.program);
        scratch.Write("script.bat", "program.exe\r\ncopy /y from to\r\n");
        std::vector<std::string> options = c.options;
        if (limited) options.insert(options.end(), {"--output-limit", "1"});
        std::vector<std::string> argv = {"timeout", "-s", "KILL", "10", "sh", "-c", "exec \"$@\" > out.log 2> err.log",
                                         "sh"};
        for (const std::string& word : kit_test::Command(kBatchrun)) argv.push_back(word);
        for (const std::string& word : WithScript(confined, options)) argv.push_back(word);
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = scratch.RunCommand(argv);
        EXPECT_LT(SecondsSince(start), 2);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        const std::string out = scratch.Read("out.log").value_or("");
        if (c.out.ends_with("...")) {
          EXPECT_TRUE(out.starts_with(c.out.substr(0, c.out.size() - 3))) << out;
          EXPECT_TRUE(out.ends_with("tick\n" + kCopied)) << out;
        } else {
          EXPECT_EQ(out, c.out + kCopied);
        }
        const std::string err = scratch.Read("err.log").value_or("");
        EXPECT_EQ(confined ? WithoutLandlockNotice(err) : err, c.err);
        EXPECT_EQ(scratch.Read("to"), "x");
      }
    }
  }
}

// A program that stopped itself, away from a terminal, where it stays
// stopped, is continued to take a signal passed on to it: its trap runs
// within the grace, and batchrun then ends by the signal, confined or not.
TEST(Batchrun, ContinuesAStoppedProgramToPassASignalOn) {
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    WriteScript(scratch, "program.exe",
                "trap 'echo told > told.txt; exit 0' TERM\necho $$ > child.pid\nkill -STOP $$\necho went on\n");
    scratch.Write("script.bat", "program.exe\r\n");
    kit_test::Started batchrun(scratch, kBatchrun, WithScript(confined, {"--time-limit", "30"}));
    ASSERT_FALSE(PidIn(scratch).empty());
    usleep(200'000);  // time for it to stop
    batchrun.Signal(SIGTERM);
    const Outcome outcome = batchrun.Wait();
    EXPECT_EQ(outcome.signal, SIGTERM);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(scratch.Read("told.txt"), "told\n");
  }
}

// A confined program's exit code and the signal that ended it reach the
// report, through the start that made it in its own world, as they do
// unconfined.
TEST(Batchrun, ReportsHowAConfinedProgramEnded) {
  const struct {
    const char* program;
    const char* ended;
  } cases[] = {
      {"exit 3\n", ", exit code 3\n"},
      {"exit 0\n", ", exit code 0\n"},
      {"kill -USR1 $$\n", ", ended by signal 10 (User defined signal 1)\n"},
  };
  for (const auto& c : cases) {
    for (const bool confined : ConfinedModes()) {
      SCOPED_TRACE(std::string(c.program) + ConfinedName(confined));
      Scratch scratch;
      WriteScript(scratch, "program.exe", c.program);
      scratch.Write("script.bat", "program.exe\r\n");
      const Outcome outcome = scratch.Run(kBatchrun, WithScript(confined, {"--report"}));
      EXPECT_EQ(outcome.exitCode, 0);
      const std::string err = confined ? WithoutLandlockNotice(outcome.err) : outcome.err;
      EXPECT_TRUE(err.starts_with("batchrun: line 1: program.exe: ")) << err;
      EXPECT_TRUE(err.ends_with(c.ended)) << err;
    }
  }
}

// A program that stops itself, away from a terminal, stops neither
// batchrun nor its job: it stays stopped until the time limit, which ends
// it, and the script goes on, confined or not. batchrun runs in a session
// of its own, with no terminal.
TEST(Batchrun, LeavesAProgramThatStopsItselfStoppedAwayFromATerminal) {
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    WriteScript(scratch, "program.exe", "kill -STOP $$\necho went on\n");
    WriteScript(scratch, "after.exe", "echo after\n");
    scratch.Write("script.bat", "program.exe\r\nafter.exe\r\n");
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "10", "setsid"};
    for (const std::string& word : kit_test::Command(kBatchrun)) argv.push_back(word);
    for (const std::string& word : WithScript(confined, {"--time-limit", "0.5"})) argv.push_back(word);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = scratch.RunCommand(argv);
    EXPECT_LT(SecondsSince(start), 2);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.out, "after\n");
    EXPECT_EQ(confined ? WithoutLandlockNotice(outcome.err) : outcome.err,
              "batchrun: line 1: program.exe: stopped at the time limit of 0.5 s\n");
  }
}

// A child that a second thread of the program started, in a session of
// its own, is told at the time limit as one the first thread started is,
// and ended, confined or not.
TEST(Batchrun, EndsWhatASecondThreadStarted) {
  if (const auto why = kit_test::WhyQemuCannotShow("the processes a program leaves taken over: it refuses "
                                                   "PR_SET_CHILD_SUBREAPER")) {
    GTEST_SKIP() << *why;
  }
  const std::string program =
      "exec 2> /dev/null\n"
      "exec perl -Mthreads -e '$SIG{TERM} = sub { sleep 5; exit }; threads->create(sub { "
      "if (fork == 0) { open(STDOUT, \">\", \"/dev/null\"); exec \"setsid\", \"sh\", \"-c\", "
      "q{trap \"echo told > told.txt; exit\" TERM; echo $$ > child.pid; while :; do sleep 0.05; done} } "
      "sleep 20 })->detach; sleep 20'\n";
  for (const bool confined : ConfinedModes()) {
    CheckLimitedRun({confined ? "confined" : "not confined", ConfinedIf(confined, {"--time-limit", "0.3"}), program, "",
                     "batchrun: line 2: program.exe: stopped at the time limit of 0.3 s\n", 3, 0.3});
  }
}

// In a process namespace of its own whose /proc is still the outer one's,
// where batchrun's own process is not the one /proc calls "self", it
// cannot find what a program leaves: it says so and runs nothing. The
// namespace is made by unshare; as root, batchrun runs there as nobody.
TEST(Batchrun, RunsNothingWithTheProcOfAnotherProcessNamespace) {
  if (const auto why = kit_test::WhyQemuCannotShow("batchrun's own /proc: it answers /proc/self itself")) {
    GTEST_SKIP() << *why;
  }
  Scratch scratch;
  std::vector<std::string> argv;
  if (geteuid() == 0) {
    std::filesystem::copy_file(kBatchrun, scratch.Path("batchrun"));
    std::filesystem::permissions(scratch.Dir(), std::filesystem::perms::all);
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  for (const char* word : {"unshare", "--user", "--pid", "--fork"}) argv.push_back(word);
  std::vector<std::string> trial = argv;
  trial.push_back("true");
  if (scratch.RunCommand(trial).exitCode != 0) GTEST_SKIP() << "unshare cannot make a process namespace here";
  scratch.Write("from", "x");
  WriteProgram(scratch, "program.exe");
  std::filesystem::permissions(scratch.Path("program.exe"), std::filesystem::perms::all);
  scratch.Write("script.bat", "copy /y from to\r\nprogram.exe\r\n");
  // Without leak checks, which a build with the sanitizers makes through
  // /proc.
  argv.insert(argv.end(), {"env", "ASAN_OPTIONS=detect_leaks=0"});
  if (geteuid() == 0) {
    argv.push_back(scratch.Path("batchrun"));
  } else {
    for (const std::string& word : kit_test::Command(kBatchrun)) argv.push_back(word);
  }
  argv.push_back("script.bat");
  const Outcome outcome = scratch.RunCommand(argv);
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "batchrun: /proc is not the system's process file system, with each process's children, so what a "
            "program leaves running cannot be found; nothing was run\n");
  EXPECT_FALSE(scratch.Exists("to"));
  EXPECT_FALSE(scratch.Exists("ran.txt"));
}

}  // namespace
