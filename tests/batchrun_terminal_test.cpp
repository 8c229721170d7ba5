// batchrun at a terminal, whole: a pseudo-terminal of the test's own, in a
// session whose leader stands as a job-control shell, runs batchrun as a
// job, in the foreground or the background. The program batchrun runs is
// part of batchrun's job: it has the terminal while the job does; every
// stop of it stops the job, which fg continues with the terminal and bg
// without; Ctrl-C and the quit key end both; the shell's terminal is
// never taken from it. A confined program can neither push input into
// the terminal nor take its foreground.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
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

// How the shell starts the job: in the foreground or with "&", and which
// of its standard streams is the terminal (the others are the null device
// for the input and pipes the test reads for the output and errors).
struct Job {
  bool background = false;
  bool onlyErrorsAtTerminal = false;  // else the input is the terminal
};

// The shell's side: a session of its own with the terminal as its
// controlling one, the job started in a group of its own, its stops and
// its end reported on "report" one line each ("stopped N", "exited N",
// "signal N", and whether the job's group had the terminal at its end),
// the shell taking the terminal back at each stop and keeping its session
// after the job's end until the test closes "control". A byte on "control"
// then continues it: "f" in the foreground with the terminal, as fg does,
// "b" in the background, as bg, "k" with SIGTERM and SIGCONT to its group,
// as kill %1 of a stopped job.
[[noreturn]] void BeShell(const std::string& terminalName, const std::string& dir, const std::vector<std::string>& argv,
                          const Job& how, int out, int err, int report, int control) {
  setsid();
  const int terminal = open(terminalName.c_str(), O_RDWR);  // the controlling terminal, as the first opened
  const int null = open("/dev/null", O_RDWR);
  if (terminal < 0 || null < 0 || chdir(dir.c_str()) != 0) _exit(126);
  signal(SIGTTOU, SIG_IGN);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    if (!how.background) tcsetpgrp(terminal, getpid());
    signal(SIGTTOU, SIG_DFL);
    dup2(how.onlyErrorsAtTerminal ? null : terminal, 0);
    dup2(out, 1);
    dup2(how.onlyErrorsAtTerminal ? terminal : err, 2);
    close_range(3, ~0u, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(job, job);
  close(out);  // the job's alone, so that its end is their end
  close(err);
  if (!how.background) tcsetpgrp(terminal, job);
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
    char go = 0;
    if (!WIFSTOPPED(status)) {
      if (read(control, &go, 1) < 0) _exit(125);  // the session kept until the test is done with it
      _exit(0);
    }
    if (read(control, &go, 1) != 1) _exit(125);
    if (go == 'f') tcsetpgrp(terminal, job);
    if (go == 'k') kill(-job, SIGTERM);
    kill(-job, SIGCONT);
  }
}

// One job at a pseudo-terminal: batchrun with the options given and the
// script "script.bat", or a shell command line in which $BATCHRUN stands
// for it; keys typed at the terminal, the shell's reports, and the job's
// output and errors.
class AtTerminal {
 public:
  AtTerminal(const Scratch& scratch, const std::vector<std::string>& options, const Job& how = {},
             const std::string& pipeline = "") {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    int out[2], err[2], report[2], control[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(report) != 0 || pipe(control) != 0) return;
    std::vector<std::string> argv = kit_test::Command(kBatchrun);
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("script.bat");
    if (!pipeline.empty()) {
      std::string batchrun;
      for (const std::string& word : argv) batchrun += word + " ";
      argv = {"sh", "-c", "BATCHRUN=\"" + batchrun + "\"; " + pipeline};
    }
    shell_ = fork();
    if (shell_ == 0) {
      close(master_);
      BeShell(name_, scratch.Dir(), argv, how, out[1], err[1], report[1], control[0]);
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
  const std::string& Name() const { return name_; }
  void Type(std::string_view keys) const {
    if (write(master_, keys.data(), keys.size()) < 0) ADD_FAILURE() << "cannot type at the terminal";
  }
  std::string Report() const { return ReadLine(report_); }
  void Fg() const { Tell('f'); }
  void Bg() const { Tell('b'); }
  void Kill() const { Tell('k'); }
  // The shell ends at once, as dash does at a hang-up, without passing it
  // on: the kernel hangs up the job in the foreground, as the session's
  // leader ends.
  void EndShell() {
    kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
    shell_ = -1;
  }
  // The job's process: the shell's one child.
  std::string JobPid() const {
    std::ifstream children("/proc/" + std::to_string(shell_) + "/task/" + std::to_string(shell_) + "/children");
    std::string pid;
    children >> pid;
    return pid;
  }
  // Whether the shell, the session's leader, has the terminal's foreground.
  bool ShellHasTheTerminal() const { return tcgetpgrp(master_) == shell_; }
  // Whether the process group of that number has the terminal's foreground.
  bool GroupHasTheTerminal(const std::string& group) const { return std::to_string(tcgetpgrp(master_)) == group; }
  // The whole lines that wait to be read at the terminal, which the shell
  // would read next; nothing is waited for.
  std::string Waiting() const {
    const int terminal = open(name_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (terminal < 0) return "";
    return ReadAll(terminal);
  }
  // The terminal's modes as stty gives them.
  std::string Modes(const Scratch& scratch) const { return scratch.RunCommand({"stty", "-g", "-F", name_}).out; }
  // The terminal's window given a new size, which sends SIGWINCH to its
  // foreground group.
  void Resize(unsigned short rows, unsigned short columns) const {
    const winsize size{rows, columns, 0, 0};
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) ADD_FAILURE() << "cannot resize the terminal";
  }
  // The process number of the job the shell started (batchrun, or the
  // shell of a pipeline), or "".
  std::string Job() const {
    std::ifstream children("/proc/" + std::to_string(shell_) + "/task/" + std::to_string(shell_) + "/children");
    std::string job;
    children >> job;
    return job;
  }
  // The job's output and errors, once the shell has reported its end.
  std::string Out() { return Take(out_); }
  std::string Err() { return Take(err_); }

 private:
  void Tell(char what) const {
    if (write(control_, &what, 1) != 1) ADD_FAILURE() << "cannot tell the shell";
  }
  static std::string Take(int& from) {
    const std::string got = ReadAll(from);
    from = -1;
    return got;
  }
  int master_ = -1;
  std::string name_;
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
// and reads it, ends as it would under a shell, and the job has the
// terminal before the next line and at its end; also where the terminal
// is only batchrun's standard error.
TEST(BatchrunAtTerminal, GivesTheProgramTheTerminal) {
  for (const bool onlyErrors : {false, true}) {
    for (const auto& options : kModes) {
      SCOPED_TRACE(ModeName(options) + (onlyErrors ? ", the terminal only the standard error" : ""));
      Scratch scratch;
      WriteScript(scratch, "program.exe",
                  "stty tostop -echo < /dev/tty && stty echo < /dev/tty && echo written > /dev/tty && "
                  "read line < /dev/tty && echo \"read $line\"\n");
      WriteScript(scratch, "after.exe", "stty -tostop < /dev/tty && echo after\n");
      scratch.Write("script.bat", "program.exe\r\nafter.exe\r\n");
      AtTerminal terminal(scratch, options, {.onlyErrorsAtTerminal = onlyErrors});
      if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
      terminal.Type("typed\n");
      ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
      EXPECT_EQ(terminal.Out(), "read typed\nafter\n");
      if (!onlyErrors) {
        EXPECT_EQ(terminal.Err(), "");
      }
    }
  }
}

// A program ended at the time limit or by a signal, or by a signal sent
// to batchrun, rather than exiting, had no chance to set the terminal's
// modes back: batchrun sets them as they were before it, as a shell does.
// One that exits leaves them as it set them.
TEST(BatchrunAtTerminal, SetsTheModesBackAfterAProgramThatDidNotExit) {
  struct Case {
    const char* ending;
    const char* program;
    bool setBack;
    int sentToBatchrun;
  };
  const Case cases[] = {
      {"at the time limit", "stty raw -echo && exec sleep 20\n", true, 0},
      {"by a signal", "stty raw -echo && kill -KILL $$\n", true, 0},
      {"exiting", "stty raw -echo\n", false, 0},
      {"batchrun ended by a signal", "stty raw -echo && echo $$ > child.pid && exec sleep 20\n", true, SIGTERM},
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
    if (ending.sentToBatchrun != 0) {
      ASSERT_FALSE(PidIn(scratch).empty());
      kill(std::stoi(terminal.JobPid()), ending.sentToBatchrun);
      ASSERT_EQ(terminal.Report(), "signal " + std::to_string(ending.sentToBatchrun) + " with the terminal");
      scratch.Write("after.txt", terminal.Modes(scratch));
    } else {
      ASSERT_TRUE(terminal.Report().starts_with("exited "));
    }
    const std::optional<std::string> before = scratch.Read("before.txt"), after = scratch.Read("after.txt");
    ASSERT_TRUE(before && after);
    ASSERT_FALSE(before->empty());
    EXPECT_EQ(*before == *after, ending.setBack) << "before " << *before << "after " << *after;
  }
}

// Ctrl-Z stops the program and batchrun together, and fg continues both;
// the time stopped counts neither against the time limit (here the
// program is stopped for longer than the limit) nor in the report's
// seconds. After fg the program reads the terminal. The program starts
// no process after it has given its number (Ctrl-Z between a shell's
// vfork and exec stops the new process alone, and the shell cannot stop:
// see the page's CAVEATS), and waits for the line typed after fg.
TEST(BatchrunAtTerminal, StopsAndGoesOnWithTheProgram) {
  const std::vector<std::string> modes[] = {{"--report"}, {"--report", "--time-limit", "2"}};
  for (const auto& options : modes) {
    SCOPED_TRACE(options.size() == 1 ? "without limits" : "with a time limit");
    Scratch scratch;
    WriteScript(scratch, "program.exe", "echo $$ > child.pid\nread line\necho \"read $line\"\n");
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, options);
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    const std::string program = PidIn(scratch);
    ASSERT_FALSE(program.empty());
    terminal.Type("\x1a");  // Ctrl-Z
    ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(SIGTSTP));
    EXPECT_EQ(State(program), 'T');
    usleep(2'400'000);  // longer than the limit
    EXPECT_EQ(State(program), 'T');
    terminal.Fg();
    terminal.Type("typed\n");
    ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
    EXPECT_EQ(terminal.Out(), "read typed\n");
    const std::string err = terminal.Err();
    std::smatch got;
    ASSERT_TRUE(
        std::regex_match(err, got, std::regex(R"(batchrun: line 1: program.exe: ([0-9.]+) s, .*, exit code 0\n)")))
        << err;
    EXPECT_LT(std::stod(got[1]), 2);
  }
}

// Every way the program stops is the job's stop, which the shell sees
// and fg ends: a SIGSTOP, and a read of the terminal by a job started in
// the background (SIGTTIN); after fg the program has the terminal.
TEST(BatchrunAtTerminal, ShowsEveryStopAsTheJobs) {
  const struct {
    const char* what;
    bool background;
    const char* program;
    int stop;
    const char* typed;
    const char* out;
  } cases[] = {
      {"stopped by SIGSTOP", false, "kill -STOP $$\necho went on\n", SIGTSTP, "", "went on\n"},
      {"reads the terminal in the background", true, "read line\necho \"read $line\"\n", SIGTTIN, "typed\n",
       "read typed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    WriteScript(scratch, "program.exe", c.program);
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, {"--time-limit", "20"}, {.background = c.background});
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(c.stop));
    EXPECT_TRUE(terminal.ShellHasTheTerminal());
    terminal.Fg();
    terminal.Type(c.typed);
    ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
    EXPECT_EQ(terminal.Out(), c.out);
    EXPECT_EQ(terminal.Err(), "");
  }
}

// A program that puts itself in a process group of its own (here through
// perl's setpgrp) has left the job: batchrun gives that group the
// terminal when it stops to read it while the job has the terminal, takes
// it back when it stops at Ctrl-Z, and gives it again after fg; Ctrl-C,
// which reaches that group alone, ends batchrun too, with the terminal
// taken back.
TEST(BatchrunAtTerminal, GivesTheTerminalToAProgramInAGroupOfItsOwn) {
  const struct {
    const char* what;
    const char* keys;  // typed as it reads
    const char* end;
    const char* out;
  } cases[] = {
      {"read at once", "", "exited 0 with the terminal", "read typed\n"},
      {"Ctrl-Z as it reads, then fg", "\x1a", "exited 0 with the terminal", "read typed\n"},
      {"Ctrl-C as it reads", "\x03", "signal 2 with the terminal", ""},
      {"the quit key as it reads", "\x1c", "signal 3 with the terminal", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    WriteScript(
        scratch, "program.exe",
        "exec perl -e 'setpgrp(0, 0); exec @ARGV' sh -c 'echo $$ > child.pid; read line; echo \"read $line\"'\n");
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, {"--time-limit", "20"});
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    const std::string program = PidIn(scratch);  // also its group's number
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(kit_test::WaitFor([&] { return terminal.GroupHasTheTerminal(program); }));
    terminal.Type(c.keys);
    if (std::string_view(c.keys) == "\x1a") {
      ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(SIGTSTP));
      EXPECT_TRUE(terminal.ShellHasTheTerminal());
      terminal.Fg();
    }
    terminal.Type("typed\n");
    ASSERT_EQ(terminal.Report(), c.end);
    EXPECT_EQ(terminal.Out(), c.out);
  }
}

// In the background, after Ctrl-Z then bg, and once a stopped job is
// killed, the shell keeps its terminal: batchrun never takes it. The
// program waits, starting no process, until the test writes a line to the
// FIFO "go".
TEST(BatchrunAtTerminal, LeavesTheShellItsTerminal) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "kill %1 of the stopped job" : "Ctrl-Z then bg");
    Scratch scratch;
    WriteScript(scratch, "program.exe", "echo $$ > child.pid\nread line < go\necho done\n");
    ASSERT_EQ(mkfifo(scratch.Path("go").c_str(), 0600), 0);
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, {"--time-limit", "20"});
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    const std::string program = PidIn(scratch);
    ASSERT_FALSE(program.empty());
    terminal.Type("\x1a");  // Ctrl-Z
    ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(SIGTSTP));
    if (killed) {
      terminal.Kill();
      ASSERT_EQ(terminal.Report(), "signal " + std::to_string(SIGTERM) + " without the terminal");
      EXPECT_TRUE(Gone(program));
    } else {
      terminal.Bg();
      for (int look = 0; look < 10; ++look) {
        EXPECT_TRUE(terminal.ShellHasTheTerminal()) << "look " << look;
        usleep(30'000);
      }
      scratch.Write("go", "\n");
      ASSERT_EQ(terminal.Report(), "exited 0 without the terminal");
      EXPECT_EQ(terminal.Out(), "done\n");
    }
    EXPECT_TRUE(terminal.ShellHasTheTerminal());
  }
}

// The rest of a pipeline batchrun stands in goes on as the program runs:
// under tostop, the command after it writes to the terminal.
TEST(BatchrunAtTerminal, NeverStopsTheRestOfItsPipeline) {
  Scratch scratch;
  WriteScript(scratch, "program.exe", "echo started\nsleep 0.5\necho done\n");
  scratch.Write("script.bat", "program.exe\r\n");
  AtTerminal terminal(scratch, {}, {},
                      "stty tostop && $BATCHRUN | { read first && echo \"$first\" > /dev/tty && "
                      "echo written > written.txt; cat > rest.txt; }; stty -tostop");
  if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
  ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
  EXPECT_EQ(scratch.Read("written.txt"), "written\n");
  EXPECT_EQ(scratch.Read("rest.txt"), "done\n");
}

// Ctrl-C and the quit key, which reach the whole job, end the program and
// then batchrun by the same signal, and the rest of the script is not
// carried out; a program that left the job is passed them. A program that ends itself by the interrupt, not sent by
// the terminal, is one that ended by a signal: the script goes on.
TEST(BatchrunAtTerminal, EndsWithTheProgramAtCtrlCOrTheQuitKey) {
  const struct {
    const char* what;
    const char* keys;
    int signal;
  } keys[] = {{"Ctrl-C", "\x03", SIGINT}, {"the quit key", "\x1c", SIGQUIT}};
  const struct {
    const char* what;
    const char* program;
  } programs[] = {{"in the job", "echo $$ > child.pid\nexec sleep 20\n"},
                  {"in a session of its own", "exec setsid sh -c 'echo $$ > child.pid; exec sleep 20'\n"}};
  for (const auto& key : keys) {
    for (const auto& options : kModes) {
      for (const auto& program : programs) {
        SCOPED_TRACE(std::string(key.what) + ", " + ModeName(options) + ", the program " + program.what);
        Scratch scratch;
        scratch.Write("from", "x");
        WriteScript(scratch, "program.exe", program.program);
        scratch.Write("script.bat", "program.exe\r\ncopy /y from to\r\n");
        AtTerminal terminal(scratch, options);
        if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
        const std::string pid = PidIn(scratch);
        ASSERT_FALSE(pid.empty());
        terminal.Type(key.keys);
        ASSERT_EQ(terminal.Report(), "signal " + std::to_string(key.signal) + " with the terminal");
        EXPECT_TRUE(kit_test::WaitFor([&] { return Gone(pid); }));
        EXPECT_EQ(terminal.Out(), "");
        EXPECT_FALSE(scratch.Exists("to"));
      }
    }
  }
  Scratch scratch;
  WriteScript(scratch, "program.exe", "kill -INT $$\n");
  WriteScript(scratch, "after.exe", "echo after\n");
  scratch.Write("script.bat", "program.exe\r\nafter.exe\r\n");
  AtTerminal terminal(scratch, {"--time-limit", "20"});
  if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
  ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
  EXPECT_EQ(terminal.Out(), "after\n");
  EXPECT_EQ(terminal.Err(), "batchrun: line 1: program.exe: ended by signal 2 (Interrupt)\n");
}

// Why a try to push input into a terminal cannot be shown to work here:
// the kernel refuses it to a program without CAP_SYS_ADMIN unless this
// sysctl allows it.
std::optional<std::string> WhyNoPushing() {
  std::ifstream setting("/proc/sys/dev/tty/legacy_tiocsti");
  std::string allowed;
  if (!(setting >> allowed) || allowed != "0" || geteuid() == 0) return std::nullopt;
  return "sysctl dev.tty.legacy_tiocsti=0 lets no program without CAP_SYS_ADMIN push input into a terminal, so "
         "the try cannot be shown to work; run as root";
}

// A program in a background job, given the terminal as one of its
// standard streams or only as its controlling terminal, tries to push a
// command line into the terminal's input (TIOCSTI) and to take the
// terminal's foreground for a group of its own: under --confine the line
// never waits for the shell and the shell keeps the terminal, while the
// same try without --confine, the control, shows that it works. Both are
// looked at while the program still runs, and again once batchrun ends.
TEST(BatchrunAtTerminal, KeepsAConfinedProgramFromTheTerminal) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  const std::optional<std::string> whyNoPushing = WhyNoPushing();
  const struct {
    const char* what;
    const char* where;     // as the probe is told
    const char* pipeline;  // which of batchrun's streams is the terminal
  } places[] = {
      {"its standard input", "0", "exec $BATCHRUN"},
      {"its standard output", "1", "exec $BATCHRUN </dev/null >/dev/tty"},
      {"its standard error", "2", "exec $BATCHRUN </dev/null 2>/dev/tty"},
      {"/dev/tty", "/dev/tty", "exec $BATCHRUN </dev/null"},
  };
  for (const char* action : {"push", "foreground"}) {
    const bool push = std::string_view(action) == "push";
    if (push && whyNoPushing) continue;  // said once the rest is done
    for (const auto& place : places) {
      for (const bool confined : {true, false}) {
        SCOPED_TRACE(std::string(action) + " at " + place.what + (confined ? ", confined" : ", not confined"));
        Scratch scratch;
        std::filesystem::copy_file(KIT_CONFINE_PROBE, scratch.Path("program.exe"));
        scratch.Write("probe.in", std::string(action) + " " + place.where);
        scratch.Write("script.bat", "program.exe\r\n");
        AtTerminal terminal(scratch, confined ? std::vector<std::string>{"--confine"} : std::vector<std::string>{},
                            {.background = true}, place.pipeline);
        if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
        const auto reached = [&] {
          return push ? terminal.Waiting() == "echo pushed\n" : !terminal.ShellHasTheTerminal();
        };
        const std::string answer = PidIn(scratch, "leak.txt");  // the probe has tried
        ASSERT_FALSE(answer.empty()) << "the probe never tried";
        EXPECT_EQ(reached(), !confined) << "the probe: " << answer;
        scratch.Write("seen.txt", "");
        ASSERT_TRUE(terminal.Report().starts_with("exited "));
        if (confined) {
          EXPECT_FALSE(reached()) << "the probe: " << answer;
          EXPECT_TRUE(terminal.ShellHasTheTerminal());
        }
      }
    }
  }
  if (whyNoPushing) GTEST_SKIP() << *whyNoPushing;
}

}  // namespace

namespace {

// The size of the file, or 0.
std::uintmax_t SizeOf(const Scratch& scratch, const std::string& name) {
  std::error_code failed;
  const std::uintmax_t size = std::filesystem::file_size(scratch.Path(name), failed);
  return failed ? 0 : size;
}

// Whether the program's ticks go on over a few tenths of a second.
bool Ticking(const Scratch& scratch) {
  const std::uintmax_t before = SizeOf(scratch, "ticks.txt");
  usleep(300'000);
  return SizeOf(scratch, "ticks.txt") > before;
}

// Ctrl-Z stops the program with the job each time, not only the first:
// after fg a second Ctrl-Z stops it again, confined or not. The program,
// one process that starts none, ticks into ticks.txt until stop.txt is
// there.
TEST(BatchrunAtTerminal, StopsWithTheProgramAgainAfterFg) {
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    WriteScript(scratch, "program.exe",
                "exec perl -e 'until (-e \"stop.txt\") { open(my $f, \">>\", \"ticks.txt\"); print $f \"x\\n\"; "
                "close($f); select(undef, undef, undef, 0.05) }'\n");
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, ConfinedIf(confined, {"--time-limit", "20"}));
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_TRUE(kit_test::WaitFor([&] { return SizeOf(scratch, "ticks.txt") > 0; }));
    for (int stop = 1; stop <= 2; ++stop) {
      SCOPED_TRACE("stop " + std::to_string(stop));
      terminal.Type("\x1a");  // Ctrl-Z
      ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(SIGTSTP));
      EXPECT_FALSE(Ticking(scratch)) << "the program runs on in a stopped job";
      terminal.Fg();
      EXPECT_TRUE(Ticking(scratch)) << "the program was not continued";
    }
    scratch.Write("stop.txt", "");
    ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
  }
}

// In the background, batchrun gives the terminal to no one: a program in a
// group of its own that reads it stops the job, and the shell keeps the
// terminal; after fg the program is given it and reads.
TEST(BatchrunAtTerminal, GivesTheTerminalToNoOneInTheBackground) {
  Scratch scratch;
  WriteScript(scratch, "program.exe",
              "exec perl -e 'setpgrp(0, 0); exec @ARGV' sh -c 'read line; echo \"read $line\"'\n");
  scratch.Write("script.bat", "program.exe\r\n");
  AtTerminal terminal(scratch, {"--time-limit", "20"}, {.background = true});
  if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
  ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(SIGTTIN));
  EXPECT_TRUE(terminal.ShellHasTheTerminal());
  terminal.Fg();
  terminal.Type("typed\n");
  ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
  EXPECT_EQ(terminal.Out(), "read typed\n");
}

// In the background, a program ended at the time limit or by a signal
// leaves the terminal's modes as the shell, which has the terminal, set
// them meanwhile: batchrun sets them back only in the foreground.
TEST(BatchrunAtTerminal, LeavesTheModesAloneInTheBackground) {
  const struct {
    const char* ending;
    const char* program;
  } cases[] = {
      {"at the time limit", "echo $$ > child.pid\nexec sleep 20\n"},
      {"by a signal", "echo $$ > child.pid\nwhile [ ! -e go.txt ]; do sleep 0.05; done\nkill -KILL $$\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    Scratch scratch;
    WriteScript(scratch, "program.exe", c.program);
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, {"--time-limit", "1"}, {.background = true});
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_FALSE(PidIn(scratch).empty());
    ASSERT_EQ(scratch.RunCommand({"stty", "-F", terminal.Name(), "-echo", "-icanon"}).exitCode, 0);
    const std::string set = terminal.Modes(scratch);
    scratch.Write("go.txt", "");
    ASSERT_TRUE(terminal.Report().starts_with("exited "));
    EXPECT_EQ(terminal.Modes(scratch), set);
  }
}

// A stop of the program away from the terminal's keys stops batchrun's
// whole pipeline, as the shell's job, not batchrun alone; fg continues it.
TEST(BatchrunAtTerminal, StopsItsWholePipelineWithTheProgram) {
  Scratch scratch;
  WriteScript(scratch, "program.exe", "kill -STOP $$\necho went on\n");
  scratch.Write("script.bat", "program.exe\r\n");
  AtTerminal terminal(scratch, {}, {}, "$BATCHRUN | cat");
  if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
  ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(SIGTSTP));
  EXPECT_TRUE(terminal.ShellHasTheTerminal());
  terminal.Fg();
  ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
  EXPECT_EQ(terminal.Out(), "went on\n");
}

// A program in a group of its own that writes to the terminal under
// tostop (SIGTTOU) is given the terminal, as one that reads it is, while
// the job has it: the job does not stop.
TEST(BatchrunAtTerminal, GivesTheTerminalToAProgramThatWritesToIt) {
  Scratch scratch;
  WriteScript(scratch, "program.exe",
              "stty tostop < /dev/tty\n"
              "exec perl -e 'setpgrp(0, 0); exec @ARGV' sh -c 'echo written > /dev/tty && echo done'\n");
  scratch.Write("script.bat", "program.exe\r\n");
  AtTerminal terminal(scratch, {"--time-limit", "20"});
  if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
  ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
  EXPECT_EQ(terminal.Out(), "done\n");
}

// An interrupt sent to batchrun by kill, at a terminal, is not the
// terminal's key: it is passed on to the program, whose trap runs, and
// batchrun then ends by it, confined or not.
TEST(BatchrunAtTerminal, PassesOnAnInterruptSentByKill) {
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    WriteScript(scratch, "program.exe",
                "trap 'echo INT > got.txt; exit 7' INT\necho $$ > child.pid\nwhile :; do sleep 0.05; done\n");
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, ConfinedIf(confined, {"--time-limit", "20"}));
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_FALSE(PidIn(scratch).empty());
    const std::string batchrun = terminal.Job();
    ASSERT_FALSE(batchrun.empty());
    kill(std::stoi(batchrun), SIGINT);
    ASSERT_EQ(terminal.Report(), "signal " + std::to_string(SIGINT) + " with the terminal");
    EXPECT_EQ(scratch.Read("got.txt"), "INT\n");
  }
}

// A change of the terminal's window reaches the job (SIGWINCH) and ends
// nothing: the program goes on, and so does the script, confined or not.
TEST(BatchrunAtTerminal, GoesOnWhenTheWindowChanges) {
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(ConfinedName(confined));
    Scratch scratch;
    WriteScript(scratch, "program.exe",
                "echo $$ > child.pid\nwhile [ ! -e go.txt ]; do sleep 0.05; done\necho went on\n");
    WriteScript(scratch, "after.exe", "echo after\n");
    scratch.Write("script.bat", "program.exe\r\nafter.exe\r\n");
    AtTerminal terminal(scratch, ConfinedIf(confined, {"--time-limit", "20"}));
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_FALSE(PidIn(scratch).empty());
    terminal.Resize(30, 100);
    usleep(200'000);
    scratch.Write("go.txt", "");
    ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
    EXPECT_EQ(terminal.Out(), "went on\nafter\n");
  }
}

// How many of the processes are stopped, and how many are still there:
// neither gone nor ended (a short-lived one, such as the loop's sleep, may
// end between the look that found it and the stop).
int Stopped(const std::vector<std::string>& processes) {
  return static_cast<int>(
      std::count_if(processes.begin(), processes.end(), [](const std::string& pid) { return State(pid) == 'T'; }));
}
int Living(const std::vector<std::string>& processes) {
  return static_cast<int>(std::count_if(processes.begin(), processes.end(), [](const std::string& pid) {
    const char state = State(pid);
    return state != '?' && state != 'Z' && state != 'X';
  }));
}

}  // namespace

// A stop sent to batchrun itself (kill -TSTP, -TTIN or -TTOU), with
// --confine and without, stops the whole job, the program and the child
// it started with it, so that the shell sees the job stopped by that
// signal; fg continues every one of them, and the program then goes on to
// its end.
TEST(BatchrunAtTerminal, StopsTheWholeJobAtAStopSentToIt) {
  for (const bool confined : ConfinedModes()) {
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      SCOPED_TRACE(std::string(strsignal(stop)) + (confined ? ", confined" : ""));
      Scratch scratch;
      // The loop's sleep in a subshell, which forks: a shell that starts a
      // command by vfork cannot stop until it has started, and a stop that
      // comes in between stops the started process alone (the page's
      // CAVEATS), which is not what this row is for.
      WriteScript(scratch, "program.exe",
                  "sleep 30 &\necho $! > child.pid\nwhile [ ! -e go.txt ]; do (sleep 0.02); done\nkill $!\n");
      scratch.Write("script.bat", "program.exe\r\n");
      AtTerminal terminal(scratch, confined ? std::vector<std::string>{"--confine"} : std::vector<std::string>{});
      if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
      const std::string child = PidIn(scratch);
      ASSERT_FALSE(child.empty());
      const std::string batchrun = terminal.JobPid();
      // The program's, without a plain program's guard, its parent, which
      // is batchrun's own and no stop of the job reaches (a confined
      // program's child has its number in its own namespace).
      std::vector<std::string> processes = DescendantsOf(batchrun);
      if (!confined) std::erase(processes, ParentOf(ParentOf(child)));
      ASSERT_GE(processes.size(), 2u);
      kill(std::stoi(batchrun), stop);
      ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(stop));
      EXPECT_TRUE(kit_test::WaitFor([&] { return Stopped(processes) == Living(processes); }))
          << Stopped(processes) << " of " << Living(processes) << " stopped";
      EXPECT_GE(Stopped(processes), 2) << "the program and its child, at least, are stopped";
      terminal.Fg();
      EXPECT_TRUE(kit_test::WaitFor([&] { return Stopped(processes) == 0; })) << Stopped(processes) << " still stopped";
      scratch.Write("go.txt", "");
      ASSERT_EQ(terminal.Report(), "exited 0 with the terminal");
    }
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

// kill -9 %1, SIGKILL to the whole job's process group, takes with
// batchrun all that the program started, with --confine and without: a
// child in a session of its own and the program itself, both with their
// parent-death signals cleared.
TEST(BatchrunAtTerminal, LeavesNothingOnceTheJobIsKilled) {
  if (const auto why = kit_test::WhyQemuCannotShow("the processes a program leaves taken over: it refuses "
                                                   "PR_SET_CHILD_SUBREAPER")) {
    GTEST_SKIP() << *why;
  }
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    Scratch scratch;
    const std::string mark = "32." + std::to_string(getpid() % 100000) + (confined ? "1" : "0");
    WriteScript(scratch, "program.exe", Escaper(mark));
    scratch.Write("script.bat", "program.exe\r\n");
    AtTerminal terminal(scratch, confined ? std::vector<std::string>{"--confine"} : std::vector<std::string>{});
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_TRUE(kit_test::WaitFor([&] { return scratch.Exists("started.txt") && Running(mark) == 2; }))
        << Running(mark) << " running";
    kill(-std::stoi(terminal.JobPid()), SIGKILL);
    EXPECT_TRUE(terminal.Report().starts_with("signal 9 "));
    EXPECT_TRUE(kit_test::WaitFor([&] { return Running(mark) == 0; })) << Running(mark) << " left";
    for (const pid_t left : Marked(mark)) kill(left, SIGKILL);
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

// A job stopped at Ctrl-Z whose shell then ends without passing the
// hang-up on (as dash does) is orphaned: the system hangs it up and
// continues it, and batchrun ends by SIGHUP, leaving nothing of the
// program, with --confine and without.
TEST(BatchrunAtTerminal, EndsStoppedWhenItsShellEnds) {
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    Scratch scratch;
    WriteScript(scratch, "program.exe", "sleep 30 &\necho $! > child.pid\nwait\n");
    WriteScript(scratch, "after.exe", "echo ran > after.txt\n");
    scratch.Write("script.bat", "program.exe\r\nafter.exe\r\n");
    AtTerminal terminal(scratch, confined ? std::vector<std::string>{"--confine"} : std::vector<std::string>{});
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_FALSE(PidIn(scratch).empty());
    const std::string batchrun = terminal.JobPid();
    std::vector<std::string> processes = DescendantsOf(batchrun);
    processes.push_back(batchrun);
    terminal.Type("\x1a");  // Ctrl-Z
    ASSERT_EQ(terminal.Report(), "stopped " + std::to_string(SIGTSTP));
    terminal.EndShell();
    EXPECT_TRUE(kit_test::WaitFor([&] { return std::ranges::all_of(processes, Gone); }))
        << std::ranges::count_if(processes, [](const std::string& pid) { return !Gone(pid); }) << " left";
    EXPECT_FALSE(scratch.Exists("after.txt"));
    for (const std::string& pid : processes) kill(std::stoi(pid), SIGKILL);
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}

// The terminal hung up as its shell ends without passing the hang-up on
// (as dash does): batchrun, in the foreground, ends by SIGHUP, with
// --confine and without, even though the program takes the hang-up and
// exits of itself; the rest of the script is not carried out.
TEST(BatchrunAtTerminal, EndsAtAHangUpWhateverTheShellDoes) {
  for (const bool confined : ConfinedModes()) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    Scratch scratch;
    WriteScript(scratch, "program.exe",
                "trap 'echo hung up > got.txt; exit 0' HUP\necho $$ > child.pid\nwhile :; do sleep 0.02; done\n");
    WriteScript(scratch, "after.exe", "echo ran > after.txt\n");
    scratch.Write("script.bat", "program.exe\r\nafter.exe\r\n");
    AtTerminal terminal(scratch, confined ? std::vector<std::string>{"--confine"} : std::vector<std::string>{});
    if (!terminal.Opened()) GTEST_SKIP() << kNoTerminal;
    ASSERT_FALSE(PidIn(scratch).empty());
    terminal.EndShell();
    terminal.Out();  // the job's end, which held its output
    EXPECT_EQ(scratch.Read("got.txt"), "hung up\n");
    EXPECT_FALSE(scratch.Exists("after.txt"));
  }
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << "run without --confine only: " << *why;
}
