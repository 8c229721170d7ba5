// The harness of the whole-program tests: the kit's real programs run in
// scratch directories through the host's launcher (none, Wine or
// qemu-user), files in, bytes out, exit codes and reports; the breaks and
// failures timed into a run (by ptrace or strace), a program started in the
// background, a small tmpfs to fill; and why a test cannot run where it is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit_test {

// A program in the folder the programs were built into; chunk builds sit in
// sub-folders of it.
std::string ProgramPath(std::string_view program);
// The name a program's report gives it: its file's name.
std::string ModuleName(std::string_view program);
// The program as built, then its builds with each other read chunk size.
std::vector<std::string> ProgramBuilds(std::string_view program);

struct Outcome {
  int exitCode = -1;  // what it returned; -1 when a signal ended it
  int signal = 0;     // the signal that ended it, or 0
  std::string out;
  std::string err;
  double cpuSeconds = 0;  // its user and system time, and that of what it waited for
};

// What a program inherits from the test besides its streams: signals
// ignored, and signals held back (blocked).
struct Inherited {
  std::vector<int> ignored;
  std::vector<int> blocked;
};

enum class User { kSame, kNobody };

// What a standard stream of the program is: the null device, a pipe the
// test reads (the output and errors only), closed, or a pipe whose reader
// has gone.
enum class Stream { kNull, kRead, kClosed, kDeadPipe };

struct Streams {
  Stream in = Stream::kNull;
  Stream out = Stream::kRead;
  Stream err = Stream::kRead;
};

// Each combination of closed standard handles, the others as by default,
// and which are closed.
struct Closed {
  Streams streams;
  std::string what;
};
std::vector<Closed> ClosedHandles();

// The command that runs the program, through the launcher when there is one.
std::vector<std::string> Command(const std::string& program);

// A directory of its own for one test, removed with everything in it.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::optional<std::string> Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

  // Runs a program with this directory as its current one, by default with
  // no input and its output and errors read. As nobody the program is
  // copied in first, so that nobody may run it.
  Outcome Run(const std::string& program, const std::vector<std::string>& arguments = {}, User user = User::kSame,
              const Streams& streams = {}) const;
  // Runs a program as Run does by default, but started with Ctrl-Break
  // held back by its parent and already pending.
  Outcome RunWithInterruptPending(const std::string& program) const;
  // Runs a program as Run does by default, traced, and sends it Ctrl-Break
  // as it begins to close the file of that name in this directory: the
  // close goes on, and the signal reaches the program as the close returns.
  // From then on the program runs untraced.
  Outcome RunWithBreakAtClose(const std::string& program, std::string_view file) const;
  // What strace does to a system call: sends Ctrl-Break as it enters, the
  // call going on and the signal reaching the program as it returns, or
  // the call given up with EINTR, as one that waits is when a signal
  // comes; or fails it with EIO, as a device that fails does.
  enum class Injected { kBreak, kBreakGivingUp, kFailure };
  struct Traced {
    Outcome outcome;
    std::optional<std::string> whyNot;  // where strace cannot run
  };
  // Runs a program as Run does by default under strace, which does that to
  // a system call of that name: the nth (from 1, from the end when
  // negative) of those on the file of that name in this directory, or of
  // all of them when the file is "", as a traced run of the same program on
  // a copy of this directory counts them.
  Traced RunWithSystemCallInjected(const std::string& program, const std::string& call, const std::string& file,
                                   int nth, Injected injected) const;
  // Runs a program as Run does by default, but no file it writes may grow
  // past the limit: a write beyond it fails.
  Outcome RunWithFileSizeLimit(const std::string& program, std::size_t bytes) const;
  // Runs a program as Run does by default, but started with those signals
  // ignored or held back.
  Outcome RunInheriting(const std::string& program, const std::vector<std::string>& arguments,
                        const Inherited& inherited) const;
  // Runs a command of this machine itself, never through the launcher.
  Outcome RunCommand(const std::vector<std::string>& argv) const;

 private:
  std::string dir_;
};

// A program started in the background: stopped by a signal, then waited for.
class Started {
 public:
  Started(const Scratch& scratch, const std::string& program, const std::vector<std::string>& arguments = {},
          const Inherited& inherited = {});
  void Signal(int number) const;
  // Waits until a signal sent is no longer pending: the program has taken it.
  bool SignalTaken(int number) const;
  Outcome Wait();
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Why a test cannot show that behaviour of the Windows programs under Wine,
// or nothing when they run otherwise.
std::optional<std::string> WhyWineCannotShow(std::string_view what);
// What Wine cannot show, for the tests of each program that need it.
inline constexpr std::string_view kOutputThroughDevFd =
    "an output file named through /dev/fd: its server opens the files, where /dev/fd names the server's own "
    "descriptors";
inline constexpr std::string_view kClosedDescriptors =
    "closed POSIX descriptors: its loader reuses them for pipes of its own, which the program then gets as its "
    "standard handles";

// Why this machine lets no process trace another, or nothing.
std::optional<std::string> WhyNoTracing();

// Why a test cannot show that behaviour of the programs of another
// architecture under qemu-user, or nothing when they run otherwise.
std::optional<std::string> WhyQemuCannotShow(std::string_view what);

// Why a test that needs root for something cannot run here, or nothing.
std::optional<std::string> WhyNotRoot(std::string_view needsRootTo);

// A tmpfs of the given size mounted over a directory for one test.
class Tmpfs {
 public:
  Tmpfs(const std::string& dir, std::string_view options);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  // Why it could not be mounted, or nothing when it is.
  const std::optional<std::string>& WhyNotMounted() const { return whyNot_; }
  // Writes a file until the file system refuses more.
  void Fill(std::string_view name) const;
  void MakeReadOnly() const;

 private:
  std::string dir_;
  std::optional<std::string> whyNot_;
};

// Waits up to five seconds for the condition; whether it came.
bool WaitFor(const std::function<bool()>& condition);

// Lines joined by CR LF, with a line end after each.
std::string CrLf(const std::vector<std::string>& lines);

}  // namespace kit_test
