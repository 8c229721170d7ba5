// batchrun at a terminal, whole: a pseudo-terminal of the test's own, in a
// session whose leader stands as the shell, runs batchrun as a job in the
// foreground. The program batchrun runs has the terminal; Ctrl-Z stops it
// and batchrun together and both go on together; Ctrl-C ends both.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/batchrun_programs.h"
#include "tests/program.h"

namespace {

using kit_test::Scratch;
using namespace batchrun_test;

std::string ReadAll(int from) {
  std::string got;
  char chunk[4096];
  ssize_t count = 0;
  while ((count = read(from, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(count));
  close(from);
  return got;
}

// A line from the shell, or "" once it has said all it will or has said
// nothing for ten seconds.
std::string ReadLine(int from) {
  std::string line;
  char c = 0;
  pollfd ready{from, POLLIN, 0};
  while (poll(&ready, 1, 10'000) == 1 && read(from, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// The shell's side: a session of its own with the terminal as its
// controlling one, batchrun started as a job in a group of its own and put
// in the foreground, its stops and its end reported on "report" one line
// each ("stopped N", "exited N", "signal N", and whether batchrun's group
// had the terminal back at its end), and a byte on "control" continuing it
// in the foreground after a stop, as fg does.
[[noreturn]] void BeShell(const std::string& terminalName, const std::string& dir,
                          const std::vector<std::string>& argv, int out, int err, int report, int control) {
  setsid();
  const int terminal = open(terminalName.c_str(), O_RDWR);  // the controlling terminal, as the first opened
  if (terminal < 0 || chdir(dir.c_str()) != 0) _exit(126);
  signal(SIGTTOU, SIG_IGN);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(terminal, getpid());
    signal(SIGTTOU, SIG_DFL);
    dup2(terminal, 0);
    dup2(out, 1);
    dup2(err, 2);
    close_range(3, ~0u, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(terminal, job);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) _exit(125);
    std::string line;
    if (WIFSTOPPED(status)) {
      tcsetpgrp(terminal, getpgrp());
      line = "stopped " + std::to_string(WSTOPSIG(status)) + "\n";
    } else {
      const bool back = tcgetpgrp(terminal) == job;
      line = (WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status))) +
             (back ? " with the terminal\n" : " without the terminal\n");
    }
    if (write(report, line.data(), line.size()) < 0) _exit(125);
    if (!WIFSTOPPED(status)) _exit(0);
    char go = 0;
    if (read(control, &go, 1) != 1) _exit(125);
    tcsetpgrp(terminal, job);
    kill(-job, SIGCONT);
  }
}

// One batchrun run at a pseudo-terminal, with the options given and the
// script "script.bat": keys typed at it, the shell's reports, and
// batchrun's own output and errors.
class AtTerminal {
 public:
  AtTerminal(const Scratch& scratch, const std::vector<std::string>& options) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string name = ptsname(master_);
    int out[2], err[2], report[2], control[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(report) != 0 || pipe(control) != 0) return;
    std::vector<std::string> argv = kit_test::Command(kBatchrun);
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("script.bat");
    shell_ = fork();
    if (shell_ == 0) {
      close(master_);
      BeShell(name, scratch.Dir(), argv, out[1], err[1], report[1], control[0]);
    }
    for (const int end : {out[1], err[1], report[1], control[0]}) close(end);
    out_ = out[0];
    err_ = err[0];
    report_ = report[0];
    control_ = control[1];
  }
  // The shell is killed, should it still wait; its job is then hung up.
  ~AtTerminal() {
    if (shell_ > 0) kill(shell_, SIGKILL);
    for (const int end : {master_, out_, err_, report_, control_}) {
      if (end >= 0) close(end);
    }
    if (shell_ > 0) waitpid(shell_, nullptr, 0);
  }
  AtTerminal(const AtTerminal&) = delete;
  AtTerminal& operator=(const AtTerminal&) = delete;

  bool Opened() const { return shell_ > 0; }
  void Type(std::string_view keys) const {
    if (write(master_, keys.data(), keys.size()) < 0) ADD_FAILURE() << "cannot type at the terminal";
  }
  std::string Report() const { return ReadLine(report_); }
  void Continue() const {
    if (write(control_, "c", 1) != 1) ADD_FAILURE() << "cannot continue the job";
  }
  // batchrun's output and errors, once the shell has reported its end.
  std::string Out() { return Take(out_); }
  std::string Err() { return Take(err_); }

 private:
  static std::string Take(int& from) {
    const std::string got = ReadAll(from);
    from = -1;
    return got;
  }
  int master_ = -1;
  pid_t shell_ = -1;
  int out_ = -1, err_ = -1, report_ = -1, control_ = -1;
};

// The state of the process of that number, as /proc gives it ('T' stopped).
char State(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string stat;
  std::getline(file, stat);
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

constexpr const char* kNoTerminal = "this machine gives no pseudo-terminal (posix_openpt)";

const std::vector<std::string> kModes[] = {{}, {"--time-limit", "20"}};

std::string ModeName(const std::vector<std::string>& options) {
  return options.empty() ? "without limits" : "with a time limit";
}

// A program that sets the terminal's modes, writes to it with tostop set,
// and reads it, ends as it would under a shell, and batchrun has the
// terminal back before the next line and at its end.
TEST(BatchrunAtTerminal, GivesTheProgramTheTerminal) {
  for (const auto& options : kModes) {
    SCOPED_TRACE(ModeName(options));
    Scratch scratch;
    WriteScript(scratch, "program.exe",
                "stty tostop -echo && stty echo && echo written > /dev/tty && read line && echo \"read $line\"\n");
    WriteScript(scratch, "after.exe", "stty -tostop && echo after\n");
    scratch.Write("script.bat", "program.exe\r\nafter.exe\r\n");
    AtTerminal terminal(scratch, options);
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    terminal.Type("typed\n");
    ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
    EXPECT_EQ(terminal.Out(), "read typed\nafter\n");
    EXPECT_EQ(terminal.Err(), "");
  }
}

// A program ended at the time limit or by a signal, rather than exiting,
// had no chance to set the terminal's modes back: batchrun sets them as
// they were before it, as a shell does. One that exits leaves them as it
// set them.
TEST(BatchrunAtTerminal, SetsTheModesBackAfterAProgramThatDidNotExit) {
  struct Case {
    const char* ending;
    const char* program;
    bool setBack;
  };
  const Case cases[] = {
      {"at the time limit", "stty raw -echo && exec sleep 20\n", true},
      {"by a signal", "stty raw -echo && kill -KILL $$\n", true},
      {"exiting", "stty raw -echo\n", false},
  };
  for (const Case& ending : cases) {
    SCOPED_TRACE(ending.ending);
    Scratch scratch;
    WriteScript(scratch, "before.exe", "stty -g > before.txt\n");
    WriteScript(scratch, "program.exe", ending.program);
    WriteScript(scratch, "after.exe", "stty -g > after.txt\n");
    scratch.Write("script.bat", "before.exe\r\nprogram.exe\r\nafter.exe\r\n");
    AtTerminal terminal(scratch, {"--time-limit", "1"});
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_TRUE(terminal.Report().starts_with("exited "));
    const std::optional<std::string> before = scratch.Read("before.txt"), after = scratch.Read("after.txt");
    ASSERT_TRUE(before && after);
    ASSERT_FALSE(before->empty());
    EXPECT_EQ(*before == *after, ending.setBack) << "before " << *before << "after " << *after;
  }
}

// Ctrl-Z stops the program and batchrun together; once continued, both go
// on, and the time stopped does not count against the time limit: here
// the program, which needs 0.5 s, is stopped for longer than the limit.
TEST(BatchrunAtTerminal, StopsAndGoesOnWithTheProgram) {
  const std::vector<std::string> modes[] = {{}, {"--time-limit", "1"}};
  for (const auto& options : modes) {
    SCOPED_TRACE(ModeName(options));
    Scratch scratch;
    WriteScript(scratch, "program.exe", "echo $$ > child.pid\nsleep 0.5\necho done\n");
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, options);
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    const std::string program = PidIn(scratch);
    ASSERT_FALSE(program.empty());
    terminal.Type("\x1a");  // Ctrl-Z
    ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(SIGTSTP));
    EXPECT_EQ(State(program), 'T');
    usleep(1'200'000);  // longer than the limit
    EXPECT_EQ(State(program), 'T');
    terminal.Continue();
    ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
    EXPECT_EQ(terminal.Out(), "done\n");
    EXPECT_EQ(terminal.Err(), "");
  }
}

// Ctrl-C, which reaches the program's group, ends the program and then
// batchrun by the interrupt, and the rest of the script is not carried out.
TEST(BatchrunAtTerminal, EndsWithTheProgramAtCtrlC) {
  for (const auto& options : kModes) {
    SCOPED_TRACE(ModeName(options));
    Scratch scratch;
    scratch.Write("from", "x");
    WriteScript(scratch, "program.exe", "echo $$ > child.pid\nexec sleep 20\n");
    scratch.Write("script.bat", "program.exe\r\ncopy /y from to\r\n");
    AtTerminal terminal(scratch, options);
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    const std::string program = PidIn(scratch);
    ASSERT_FALSE(program.empty());
    terminal.Type("\x03");  // Ctrl-C
    ASSERT_EQ(terminal.Report(), "signal " + std::to_string(SIGINT) + " with the terminal");
    EXPECT_TRUE(kit_test::WaitFor([&] { return Gone(program); }));
    EXPECT_EQ(terminal.Out(), "");
    EXPECT_FALSE(scratch.Exists("to"));
  }
}

}  // namespace
