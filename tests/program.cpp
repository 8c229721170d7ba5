// The harness of the whole-program tests: running the kit's real programs
// in scratch directories, and timing breaks and failures into their runs.
#include "tests/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kit_test {
namespace {

namespace fs = std::filesystem;

// The programs' folder, their file names' ending, and the launcher that
// starts them ("wine" for the Windows programs, qemu-user for the Linux
// programs of another architecture) with the Wine prefixes it runs them
// in, for this user and for nobody; empty for none.
constexpr std::string_view kProgramDir = KIT_PROGRAM_DIR;
constexpr std::string_view kProgramSuffix = KIT_PROGRAM_SUFFIX;
constexpr std::string_view kLauncher = KIT_LAUNCHER;
constexpr std::string_view kWinePrefix = KIT_WINE_PREFIX;
constexpr std::string_view kNobodyWinePrefix = KIT_NOBODY_WINE_PREFIX;
constexpr bool kUnderWine = kLauncher == "wine";
constexpr bool kUnderQemu = kLauncher.starts_with("qemu-");

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Reads both pipes (those that are read) to their ends, whichever has
// something to say.
void Drain(int out, int err, Outcome& outcome) {
  pollfd pipes[] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* into[] = {&outcome.out, &outcome.err};
  int open = (out >= 0) + (err >= 0);
  while (open > 0) {
    if (poll(pipes, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(pipes[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(got));
      } else {
        close(pipes[i].fd);
        pipes[i].fd = -1;
        --open;
      }
    }
  }
}

// How the program ended, by its exit code or by a signal, kept apart.
void SetEnd(Outcome& outcome, int status) {
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Starts argv in dir with its standard streams as asked; out and err are
// the ends of the pipes read, or -1.
// What the launcher needs in the environment of a program run as that user.
void SetLauncherEnvironment(User user) {
  if (!kUnderWine) return;
  const std::string prefix(user == User::kNobody ? kNobodyWinePrefix : kWinePrefix);
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("LC_ALL", "C.UTF-8", 1);  // file names in UTF-8; the code pages 1252 and 437
  if (user == User::kNobody) setenv("HOME", prefix.c_str(), 1);
}

// How a program starts: as usual; with the interrupt signal blocked and
// already pending, as a parent that held Ctrl-Break back leaves it; or
// traced by the test, stopped at the start of its own program file.
// With a file size limit a write past it fails, the signal it would raise
// being ignored.
enum class Start { kPlain, kInterruptPending, kTraced };

// Ignores the signal through the kernel's own call, which takes every
// signal, also the two the C library keeps for its threads and will not
// ignore; the handler comes first in the kernel's action, then flags, a
// restorer and a mask, all zero here.
void Ignore(int number) {
  struct {
    void* handler;
    unsigned long rest[7];
  } action{reinterpret_cast<void*>(SIG_IGN), {}};
  syscall(SYS_rt_sigaction, number, &action, nullptr, sizeof(std::uint64_t));
}

int Spawn(const std::string& dir, const std::vector<std::string>& argv, const Streams& streams, int& out, int& err,
          User user = User::kSame, Start start = Start::kPlain, rlim_t fileSizeLimit = RLIM_INFINITY,
          const Inherited& inherited = {}) {
  const Stream kinds[] = {streams.in, streams.out, streams.err};
  int given[3] = {-1, -1, -1};  // what the program gets as 0, 1 and 2
  int read[3] = {-1, -1, -1};
  for (int n = 0; n < 3; ++n) {
    if (kinds[n] == Stream::kNull) given[n] = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (kinds[n] == Stream::kRead || kinds[n] == Stream::kDeadPipe) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) Fail("pipe");
      given[n] = ends[1];
      if (kinds[n] == Stream::kRead) {
        read[n] = ends[0];
      } else {
        close(ends[0]);  // the reader is gone before the program starts
      }
    }
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (int n = 0; n < 3; ++n) {
      if (given[n] >= 0 && dup2(given[n], n) < 0) _exit(126);
    }
    for (int n = 0; n < 3; ++n) {
      if (kinds[n] == Stream::kClosed) close(n);
    }
    // The descriptors the test itself was given are not the program's: it
    // starts with its standard streams alone, wherever the test runs.
    close_range(3, ~0u, 0);
    SetLauncherEnvironment(user);
    if (start == Start::kInterruptPending) {
      sigset_t interrupt;
      sigemptyset(&interrupt);
      sigaddset(&interrupt, SIGINT);
      sigprocmask(SIG_BLOCK, &interrupt, nullptr);
      raise(SIGINT);
    }
    for (const int number : inherited.ignored) Ignore(number);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int number : inherited.blocked) sigaddset(&blocked, number);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (start == Start::kTraced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    if (fileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  for (const int end : given) {
    if (end >= 0) close(end);
  }
  out = read[1];
  err = read[2];
  return pid;
}

int WaitStatus(int pid, rusage* used = nullptr) {
  int status = 0;
  while (wait4(pid, &status, 0, used) < 0) {
    if (errno != EINTR) Fail("wait4");
  }
  return status;
}

double SecondsOf(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

Outcome Collect(int pid, int out, int err) {
  Outcome outcome;
  Drain(out, err, outcome);
  rusage used{};
  SetEnd(outcome, WaitStatus(pid, &used));
  outcome.cpuSeconds = SecondsOf(used.ru_utime) + SecondsOf(used.ru_stime);
  return outcome;
}

// Whether the traced process's descriptor is the file at that path.
bool DescriptorIs(int pid, std::uint64_t descriptor, const std::string& path) {
  std::error_code failed;
  const fs::path file = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), failed);
  return !failed && file == path;
}

// Follows the traced process from its start, stop by stop, until the
// interrupt signal sent at the close of path reaches it; then lets it go
// with the signal. The wait status when it ended before that, or nothing.
std::optional<int> BreakAtClose(int pid, const std::string& path) {
  bool sent = false;
  for (bool started = false;;) {
    const int status = WaitStatus(pid);
    if (!WIFSTOPPED(status)) return status;
    const int stop = WSTOPSIG(status);
    int pass = 0;    // the signal handed on to the program
    if (!started) {  // the start of the program file
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
      started = true;
    } else if (stop == (SIGTRAP | 0x80)) {  // a system call begins or ends
      __ptrace_syscall_info call{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call);
      if (!sent && call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_close &&
          DescriptorIs(pid, call.entry.args[0], path)) {
        kill(pid, SIGINT);
        sent = true;
      }
    } else if (sent && stop == SIGINT) {
      ptrace(PTRACE_DETACH, pid, nullptr, SIGINT);
      return std::nullopt;
    } else {
      pass = stop;
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, pass);
  }
}

}  // namespace

std::vector<std::string> Command(const std::string& program) {
  if (kLauncher.empty()) return {program};
  return {std::string(kLauncher), program};
}

std::string ProgramPath(std::string_view program) {
  return std::string(kProgramDir) + "/" + std::string(program) + std::string(kProgramSuffix);
}

std::string ModuleName(std::string_view program) { return fs::path(ProgramPath(program)).filename().string(); }

std::vector<std::string> ProgramBuilds(std::string_view program) {
  std::vector<std::string> builds{ProgramPath(program)};
  std::istringstream sizes(KIT_CHUNK_SIZES);  // "1,2,3"
  for (std::string size; std::getline(sizes, size, ',');) {
    builds.push_back(ProgramPath("chunk" + size + "/" + std::string(program)));
  }
  return builds;
}

std::vector<Closed> ClosedHandles() {
  std::vector<Closed> all;
  for (int closed = 1; closed < 8; ++closed) {
    const auto kind = [closed](int bit, Stream open) { return closed & bit ? Stream::kClosed : open; };
    std::string what;
    for (int n = 0; n < 3; ++n) {
      if (closed & (1 << n)) what += std::to_string(n) + " ";
    }
    all.push_back({{kind(1, Stream::kNull), kind(2, Stream::kRead), kind(4, Stream::kRead)}, what + "closed"});
  }
  return all;
}

Scratch::Scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kit-test-XXXXXX";
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  dir_ = pattern;
}

Scratch::~Scratch() {
  std::error_code ignored;
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir_, ignored);
}

std::string Scratch::Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

void Scratch::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(Path(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + Path(name));
}

std::optional<std::string> Scratch::Read(std::string_view name) const {
  std::ifstream file(Path(name), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool Scratch::Exists(std::string_view name) const {
  struct stat info {};
  return lstat(Path(name).c_str(), &info) == 0;
}

Outcome Scratch::Run(const std::string& program, const std::vector<std::string>& arguments, User user,
                     const Streams& streams) const {
  std::vector<std::string> argv;
  if (user == User::kNobody) {
    const std::string copy = Path(fs::path(program).filename().string());
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(dir_, fs::perms::all);
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    for (const std::string& word : Command(copy)) argv.push_back(word);
  } else {
    argv = Command(program);
  }
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int out = -1, err = -1;
  const int pid = Spawn(dir_, argv, streams, out, err, user);
  return Collect(pid, out, err);
}

Outcome Scratch::RunWithInterruptPending(const std::string& program) const {
  int out = -1, err = -1;
  const int pid = Spawn(dir_, Command(program), {}, out, err, User::kSame, Start::kInterruptPending);
  return Collect(pid, out, err);
}

Outcome Scratch::RunWithBreakAtClose(const std::string& program, std::string_view file) const {
  int out = -1, err = -1;
  const int pid = Spawn(dir_, Command(program), {}, out, err, User::kSame, Start::kTraced);
  const std::optional<int> ended = BreakAtClose(pid, fs::canonical(dir_).string() + "/" + std::string(file));
  Outcome outcome;
  Drain(out, err, outcome);
  SetEnd(outcome, ended ? *ended : WaitStatus(pid));
  return outcome;
}

Scratch::Traced Scratch::RunWithSystemCallInjected(const std::string& program, const std::string& call,
                                                   const std::string& file, int nth, Injected injected) const {
  if (const auto why = WhyNoTracing()) return {{}, why};
  std::string strace;
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; strace.empty() && std::getline(path, dir, ':');) {
    if (!dir.empty() && access((dir + "/strace").c_str(), X_OK) == 0) strace = dir + "/strace";
  }
  if (strace.empty()) return {{}, "strace is not installed, and it times the signal to a system call"};
  // Only the calls on the file are traced and counted, so that those the
  // sanitizers' run-time makes, whose number varies, do not shift the
  // count: the file named as the program names it, for the calls that take
  // a name, and by its full path, for those on a descriptor open on it.
  // The leak check, which cannot run traced, is left out.
  const auto command = [&](const std::string& dir, const std::string& log, const std::vector<std::string>& more) {
    std::vector<std::string> argv{strace, "-qq", "-o", log, "-E", "ASAN_OPTIONS=detect_leaks=0"};
    if (!file.empty()) argv.insert(argv.end(), {"-P", file, "-P", fs::canonical(dir).string() + "/" + file});
    argv.insert(argv.end(), {"-e", "trace=" + call});
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(program);
    return argv;
  };

  // The calls, on a copy of the files, so that this directory is as the
  // test made it for the run that counts.
  Scratch copy;
  for (const auto& entry : fs::directory_iterator(dir_)) fs::copy(entry.path(), copy.Dir());
  const std::string log = copy.Dir() + ".trace";  // beside the copy, not in it
  copy.RunCommand(command(copy.Dir(), log, {}));
  std::ifstream traced(log);
  int count = 0;
  for (std::string line; std::getline(traced, line);) count += line.starts_with(call + "(");
  traced.close();
  fs::remove(log);
  const int when = nth > 0 ? nth : count + nth + 1;
  if (when < 1 || when > count) throw std::runtime_error("no such call of " + call + " on " + file);

  const char* what = injected == Injected::kBreak           ? "signal=SIGINT"
                     : injected == Injected::kBreakGivingUp ? "signal=SIGINT:error=EINTR"
                                                            : "error=EIO";
  const std::string inject = "inject=" + call + ":" + what + ":when=" + std::to_string(when);
  return {RunCommand(command(dir_, "/dev/null", {"-e", inject})), std::nullopt};
}

Outcome Scratch::RunWithFileSizeLimit(const std::string& program, std::size_t bytes) const {
  int out = -1, err = -1;
  const int pid = Spawn(dir_, Command(program), {}, out, err, User::kSame, Start::kPlain, bytes);
  return Collect(pid, out, err);
}

Outcome Scratch::RunInheriting(const std::string& program, const std::vector<std::string>& arguments,
                               const Inherited& inherited) const {
  std::vector<std::string> argv = Command(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int out = -1, err = -1;
  const int pid = Spawn(dir_, argv, {}, out, err, User::kSame, Start::kPlain, RLIM_INFINITY, inherited);
  return Collect(pid, out, err);
}

Outcome Scratch::RunCommand(const std::vector<std::string>& argv) const {
  int out = -1, err = -1;
  const int pid = Spawn(dir_, argv, {}, out, err);
  return Collect(pid, out, err);
}

Started::Started(const Scratch& scratch, const std::string& program, const std::vector<std::string>& arguments,
                 const Inherited& inherited) {
  std::vector<std::string> argv = Command(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_ = Spawn(scratch.Dir(), argv, {}, out_, err_, User::kSame, Start::kPlain, RLIM_INFINITY, inherited);
}

void Started::Signal(int number) const { kill(pid_, number); }

bool Started::SignalTaken(int number) const {
  const std::uint64_t bit = std::uint64_t{1} << (number - 1);
  return WaitFor([&] {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    bool pending = false;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
        pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
      }
    }
    return !pending;
  });
}

Outcome Started::Wait() { return Collect(pid_, out_, err_); }

std::optional<std::string> WhyWineCannotShow(std::string_view what) {
  if (!kUnderWine) return std::nullopt;
  return "the programs run under Wine, which cannot show " + std::string(what);
}

std::optional<std::string> WhyNoTracing() {
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
    raise(SIGSTOP);
    _exit(0);
  }
  const int status = WaitStatus(pid);
  if (!WIFSTOPPED(status)) return "this machine lets no process trace another (ptrace is refused)";
  kill(pid, SIGKILL);
  ptrace(PTRACE_DETACH, pid, nullptr, 0);
  WaitStatus(pid);
  return std::nullopt;
}

std::optional<std::string> WhyQemuCannotShow(std::string_view what) {
  if (!kUnderQemu) return std::nullopt;
  return "the programs run under " + std::string(kLauncher) + ", which cannot show " + std::string(what);
}

std::optional<std::string> WhyNotRoot(std::string_view needsRootTo) {
  if (geteuid() != 0) return "not root, and it needs root to " + std::string(needsRootTo);
  return std::nullopt;
}

Tmpfs::Tmpfs(const std::string& dir, std::string_view options) : dir_(dir), whyNot_(WhyNotRoot("mount a tmpfs")) {
  if (!whyNot_ && mount("tmpfs", dir.c_str(), "tmpfs", 0, std::string(options).c_str()) != 0) {
    whyNot_ = std::string("this machine refuses to mount a tmpfs: ") + std::strerror(errno);
  }
}

Tmpfs::~Tmpfs() {
  if (!whyNot_) umount2(dir_.c_str(), MNT_DETACH);
}

void Tmpfs::Fill(std::string_view name) const {
  const std::string path = dir_ + "/" + std::string(name);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) Fail("open " + path);
  const std::string block(4096, 'x');
  while (write(file, block.data(), block.size()) > 0) {
  }
  close(file);
}

void Tmpfs::MakeReadOnly() const {
  if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) Fail("remount " + dir_);
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 500; ++tries) {
    if (condition()) return true;
    usleep(10000);
  }
  return condition();
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace kit_test
