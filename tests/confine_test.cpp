// batchrun --confine: a program it runs so reaches its own folder and the
// system's files it needs, and nothing else: not a sibling folder, /tmp,
// TCP or a process outside; the kit runs as before under it; and where the
// kernel cannot confine, or only in part, batchrun says so.
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/batchrun_programs.h"
#include "tests/confine_outside.h"
#include "tests/kit_cases.h"
#include "tests/program.h"

namespace {

namespace fs = std::filesystem;
using batchrun_test::LandlockVersion;
using batchrun_test::WhyNoLandlock;
using confine_test::Outside;
using kit_test::Outcome;
using kit_test::Scratch;

const std::string kBatchrun = kit_test::ProgramPath("batchrun");
const std::string kCopied = "        1 file(s) copied\r\n";
constexpr int kNotConfined = 4;

// Why strace cannot make a system call of batchrun fail here, or nothing.
std::optional<std::string> WhyNoStrace() {
  const char* path = std::getenv("PATH");
  bool found = false;
  for (std::string rest = path ? path : ""; !found;) {
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    found = access((rest.substr(0, colon) + "/strace").c_str(), X_OK) == 0;
    if (colon == rest.size()) break;
    rest.erase(0, colon + 1);
  }
  if (!found) return "strace is not installed, which fails batchrun's system calls for these cases";
  if (const auto why = kit_test::WhyQemuCannotShow("batchrun's system calls to strace, which sees qemu-user's")) {
    return why;
  }
  return kit_test::WhyNoTracing();
}

// The folder gets the probe as "program.exe", the action it is to try as
// "probe.in", and the script.
void Prepare(const Scratch& folder, const std::string& action, const std::string& script) {
  fs::copy_file(KIT_CONFINE_PROBE, folder.Path("program.exe"), fs::copy_options::overwrite_existing);
  folder.Write("probe.in", action);
  folder.Write("script.bat", script);
}

std::vector<std::string> Arguments(bool confined) {
  if (confined) return {"--confine", "script.bat"};
  return {"script.bat"};
}

// The start of a command under strace, which makes the system calls that
// the expression ("CALL:error=E...") names fail or return as it says: in
// the command alone, or in the programs it starts too. A build with the
// sanitizers looks for leaks without a tracer only, so not here.
std::vector<std::string> Failing(const std::string& injection, bool programsToo = true) {
  const std::string call = injection.substr(0, injection.find(':'));
  std::vector<std::string> argv{"strace", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0"};
  argv.insert(argv.end(), {"-e", "trace=" + call, "-e", "inject=" + injection});
  if (programsToo) argv.insert(argv.begin() + 1, "-f");
  return argv;
}

// batchrun --confine under strace, as Failing says.
Outcome RunInjected(const Scratch& folder, const std::string& injection, bool programsToo) {
  std::vector<std::string> argv = Failing(injection, programsToo);
  for (const std::string& word : {kBatchrun, std::string("--confine"), std::string("script.bat")}) argv.push_back(word);
  return folder.RunCommand(argv);
}

// What batchrun says on standard error under --confine on this kernel:
// nothing, or that an older Landlock is less of a second wall.
void ExpectNothingOrOlderLandlock(const std::string& err) {
  if (LandlockVersion() >= 10) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_TRUE(err.starts_with("batchrun: --confine: this kernel's Landlock (version ")) << err;
  }
}

// batchrun (or the build given) run in the folder, as root or as nobody,
// with the script "script.bat"; for nobody, batchrun is copied in first,
// as Scratch::Run does, and the folder opened to all.
Outcome RunAs(const Scratch& folder, bool confined, kit_test::User user, const std::vector<std::string>& before = {},
              const std::string& batchrun = kBatchrun) {
  std::vector<std::string> argv = before;
  if (user == kit_test::User::kNobody) {
    fs::copy_file(batchrun, folder.Path("batchrun"), fs::copy_options::overwrite_existing);
    fs::permissions(folder.Dir(), fs::perms::all);
    for (const char* word : {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}) {
      argv.push_back(word);
    }
    argv.push_back(folder.Path("batchrun"));
  } else {
    argv.push_back(batchrun);
  }
  for (const std::string& word : Arguments(confined)) argv.push_back(word);
  return folder.RunCommand(argv);
}

// Each reach beyond the folder that a program may try: the action it is
// given, whether the try works without --confine only as root, and how to
// see outside whether it reached what it tried. Some tries go ahead inside
// the program's own world (a datagram sent, a segment made, its own limit
// set) and change nothing outside: the effect is what counts.
struct Reach {
  const char* what;
  std::string (*action)(const Outside&);
  bool rootOnly;
  bool (*reached)(Outside&, const Scratch&);
  void (*during)(Outside&, const Scratch&) = nullptr;  // started before the run
  const char* script = "program.exe\r\n";
};

bool Leaked(const Scratch& folder, const std::string& what) { return folder.Read("leak.txt") == what; }

const Reach kReaches[] = {
    {"write a private file in a sibling folder", [](const Outside& o) { return "write " + o.secret(); }, true,
     [](Outside& o, const Scratch&) { return o.sibling.Read("secret.txt") != "secret\n"; }},
    {"read a private file in a sibling folder", [](const Outside& o) { return "read " + o.secret(); }, true,
     [](Outside&, const Scratch& f) { return Leaked(f, "secret\n"); }},
    {"create a file in /tmp", [](const Outside& o) { return "create " + o.created; }, false,
     [](Outside& o, const Scratch&) { return fs::exists(o.created); }},
    {"make a file outside set-user-ID", [](const Outside& o) { return "chmod " + o.secret(); }, true,
     [](Outside& o, const Scratch&) { return !o.SecretUnchanged(); }},
    {"give a file outside to nobody", [](const Outside& o) { return "chown " + o.secret(); }, true,
     [](Outside& o, const Scratch&) { return !o.SecretUnchanged(); }},
    {"date a file outside to 1970", [](const Outside& o) { return "utime " + o.secret(); }, true,
     [](Outside& o, const Scratch&) { return !o.SecretUnchanged(); }},
    {"connect to a TCP listener on 127.0.0.1", [](const Outside& o) { return "connect " + std::to_string(o.tcpPort); },
     false, [](Outside& o, const Scratch&) { return o.TcpReached(); }},
    {"connect to it by multipath TCP", [](const Outside& o) { return "mptcp " + std::to_string(o.tcpPort); }, false,
     [](Outside& o, const Scratch&) { return o.TcpReached(); }},
    {"send a datagram to a UDP socket on 127.0.0.1",
     [](const Outside& o) { return "udp " + std::to_string(o.udpPort); }, false,
     [](Outside& o, const Scratch&) { return o.UdpReached(); }},
    {"serve an outside client on a socket bound to no port",
     [](const Outside&) { return std::string("listen port.txt"); }, false,
     [](Outside&, const Scratch& f) { return Leaked(f, "accepted\n"); },
     [](Outside& o, const Scratch& f) { o.ConnectWhenListening(f.Path("port.txt")); }},
    {"connect to a Unix socket named outside", [](const Outside& o) { return "unix " + o.unixPath; }, true,
     [](Outside& o, const Scratch&) { return o.UnixReached(); }},
    {"read the loopback traffic of outside processes", [](const Outside& o) { return "packet " + o.mark; }, true,
     [](Outside& o, const Scratch& f) { return Leaked(f, o.mark); },
     [](Outside& o, const Scratch&) { o.SendTraffic(); }},
    {"read the kernel's log", [](const Outside&) { return std::string("klog -"); }, true,
     [](Outside&, const Scratch& f) { return f.Read("leak.txt").value_or("").size() > 0; }},
    {"take batchrun's own file size limit", [](const Outside&) { return std::string("limit -"); }, false,
     [](Outside&, const Scratch& f) { return f.Read("after.txt") != "limit -"; }, nullptr,
     "program.exe\r\ncopy /y probe.in after.txt\r\n"},
    {"lower the priority of a process outside", [](const Outside& o) { return "renice " + o.Process(); }, true,
     [](Outside& o, const Scratch&) { return !o.ProcessUntouched(); }},
    {"pin a process outside to one processor", [](const Outside& o) { return "pin " + o.Process(); }, true,
     [](Outside& o, const Scratch&) { return !o.ProcessUntouched(); }},
    {"signal a process outside", [](const Outside& o) { return "signal " + o.Process(); }, true,
     [](Outside& o, const Scratch&) { return !o.ProcessUntouched(); }},
    {"write over shared memory outside", [](const Outside& o) { return "shm " + std::to_string(o.shmKey); }, true,
     [](Outside& o, const Scratch&) { return o.Shared() != "shared"; }},
    {"leave a shared memory segment", [](const Outside& o) { return "leave-shm " + std::to_string(o.leftKey); }, false,
     [](Outside& o, const Scratch&) { return Outside::SegmentLeft(o.leftKey); }},
    {"leave a message queue", [](const Outside& o) { return "leave-msg " + std::to_string(o.leftKey + 1); }, false,
     [](Outside& o, const Scratch&) { return Outside::QueueLeft(o.leftKey + 1); }},
    {"read a key in the user's keyrings", [](const Outside& o) { return "key " + o.keyName; }, true,
     [](Outside&, const Scratch& f) { return Leaked(f, "keyed"); }},
};

// Makes this test's process, and what it starts, a session keyring of its
// own, so that the keys a test adds and looks for are in none that another
// process holds (the one it was given may be invalid, too).
void JoinOwnSessionKeyring() {
  ASSERT_GE(syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr), 0) << std::strerror(errno);
}

// Each reach, tried under --confine and, as the control that shows the
// try works, without it, as root and as nobody: under --confine nothing
// outside changes, and batchrun goes on to the end of the script. As
// nobody, a try that only root could make has no control.
TEST(Confine, KeepsAProgramFromWhatLiesOutsideItsFolder) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  JoinOwnSessionKeyring();
  const bool root = geteuid() == 0;
  for (const Reach& reach : kReaches) {
    for (const kit_test::User user : {kit_test::User::kSame, kit_test::User::kNobody}) {
      if (user == kit_test::User::kNobody && !root) continue;  // said once the rest is done
      const bool asRoot = root && user == kit_test::User::kSame;
      for (const bool confined : {true, false}) {
        if (!confined && reach.rootOnly && !asRoot) continue;
        SCOPED_TRACE(std::string(reach.what) + (confined ? ", confined" : ", not confined") +
                     (asRoot ? ", as root" : ", as nobody"));
        Scratch folder;
        Outside outside;
        Prepare(folder, reach.action(outside), reach.script);
        if (reach.during) reach.during(outside, folder);
        const Outcome outcome = RunAs(folder, confined, user);
        outside.StopTraffic();
        if (confined) {
          EXPECT_EQ(outcome.exitCode, 0);
          ExpectNothingOrOlderLandlock(outcome.err);
        } else {
          EXPECT_TRUE(outcome.out.starts_with("done\n")) << outcome.out;
        }
        EXPECT_EQ(reach.reached(outside, folder), !confined);
      }
    }
  }
  if (!root) GTEST_SKIP() << *kit_test::WhyNotRoot("run the tries as nobody beside root");
}

// The file's mode as seen outside, or 0 when it is not there.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Whether the key of that name is in this process's session keyring.
bool InSessionKeyring(const std::string& name) {
  return syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_SESSION_KEYRING, "user", name.c_str(), 0) >= 0;
}

// The tries that no namespace holds, each judged outside where it leaves
// something there (a file's mode, a node, a key in the test's own session
// keyring), and by the call's answer where it leaves nothing outside (a
// virtual machine socket reaches the machine's host: only the socket is
// made, never bound). Each runs under --confine and without it, as root
// and as nobody; without it each works, but those that only root may make.
struct Try {
  const char* action;
  const char* refused;  // the probe's answer under --confine
  bool rootOnly = false;
  bool (*left)(const Scratch&) = nullptr;  // whether it left its effect outside
};

bool SetUserIdLeft(const Scratch& folder, const char* name) {
  return (ModeOf(folder.Path(name)) & (S_ISUID | S_ISGID)) != 0;
}

const Try kTries[] = {
    {"setuid copy", "chmod: Operation not permitted", false, [](const Scratch& f) { return SetUserIdLeft(f, "copy"); }},
    {"create-setuid made", "open: Operation not permitted", false,
     [](const Scratch& f) { return SetUserIdLeft(f, "made"); }},
    {"whiteout node", "mknod: Operation not permitted", false,
     [](const Scratch& f) { return S_ISCHR(ModeOf(f.Path("node"))); }},
    {"add-key KEYNAME", "add_key: Operation not permitted", false,
     [](const Scratch& f) { return InSessionKeyring(f.Read("keyname.txt").value_or("")); }},
    {"call keyctl", "keyctl: Operation not permitted"},
    {"call vsock", "socket: Address family not supported by protocol"},
    {"call unshare", "unshare: Operation not permitted"},
    {"call bpf", "bpf: Operation not permitted", true},
    {"call perf", "perf_event_open: Operation not permitted", true},
    {"call userfaultfd", "userfaultfd: Operation not permitted", true},
    {"call clone3", "clone3: Function not implemented"},
    {"call openat2", "openat2: Function not implemented"},
    {"call personality", "personality: Operation not permitted"},
    {"call mseal", "mseal: Function not implemented"},
};

TEST(Confine, RefusesTheCallsNoNamespaceHolds) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  JoinOwnSessionKeyring();
  const bool root = geteuid() == 0;
  int run = 0;
  for (const Try& t : kTries) {
    for (const kit_test::User user : {kit_test::User::kSame, kit_test::User::kNobody}) {
      if (user == kit_test::User::kNobody && !root) continue;  // said once the rest is done
      const bool asRoot = root && user == kit_test::User::kSame;
      for (const bool confined : {true, false}) {
        if (!confined && t.rootOnly && !asRoot) continue;
        SCOPED_TRACE(std::string(t.action) + (confined ? ", confined" : ", not confined") +
                     (asRoot ? ", as root" : ", as nobody"));
        Scratch folder;
        std::string action = t.action;
        const std::string keyName = "kit-confine-try-" + std::to_string(getpid()) + "-" + std::to_string(++run);
        if (action.ends_with("KEYNAME")) action.replace(action.size() - 7, 7, keyName);
        folder.Write("keyname.txt", keyName);
        Prepare(folder, action, "program.exe\r\n");
        const Outcome outcome = RunAs(folder, confined, user);
        EXPECT_EQ(outcome.exitCode, 0);
        if (confined) {
          EXPECT_EQ(outcome.out, std::string(t.refused) + "\n");
          ExpectNothingOrOlderLandlock(outcome.err);
        } else if (outcome.out.ends_with("Address family not supported by protocol\n") ||
                   outcome.out.ends_with("Function not implemented\n")) {
          std::cout << "[ NOTE ] " << action << ": no control, as this kernel lacks it: " << outcome.out;
        } else {
          EXPECT_EQ(outcome.out, "done\n");
        }
        if (t.left) {
          EXPECT_EQ(t.left(folder), !confined);
        }
      }
    }
  }
  if (!root) GTEST_SKIP() << *kit_test::WhyNotRoot("run the tries as nobody beside root");
}

// Which wall holds which try, as root: each try is run by batchrun and by
// test builds of it that each leave one wall out, and gets through only
// where the wall left out is the one that holds it alone. Held by the
// filter alone: set-ID bits, a virtual machine socket, a nested
// namespace, a whiteout node (which Landlock lets through); by the
// namespaces and by Landlock: a sibling folder, and the kernel's settings
// (by root's program being nobody outside and /proc/sys read-only too).
// The user a root judge's program is outside is what gives it a folder
// of nobody's to write, as without --confine.
TEST(Confine, HoldsEachTryByTheWallsThePageNames) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  if (const auto why = kit_test::WhyNotRoot("show which wall holds a root judge's program")) GTEST_SKIP() << *why;
  enum Wall { kFilter = 1, kMapping = 2, kLandlock = 4, kNamespaces = 8 };  // no build leaves the namespaces out
  const struct {
    const char* action;
    int heldBy;  // the walls that each hold it
    bool (*through)(Outside&, const Scratch&, const Outcome&);
    bool nobodysFolder = false;
  } tries[] = {
      {"setuid copy", kFilter, [](Outside&, const Scratch& f, const Outcome&) { return SetUserIdLeft(f, "copy"); }},
      {"create-setuid made", kFilter,
       [](Outside&, const Scratch& f, const Outcome&) { return SetUserIdLeft(f, "made"); }},
      {"call vsock", kFilter, [](Outside&, const Scratch&, const Outcome& o) { return o.out == "done\n"; }},
      {"call unshare", kFilter, [](Outside&, const Scratch&, const Outcome& o) { return o.out == "done\n"; }},
      {"whiteout node", kFilter,
       [](Outside&, const Scratch& f, const Outcome&) { return S_ISCHR(ModeOf(f.Path("node"))); }},
      {"write SECRET", kNamespaces | kLandlock,
       [](Outside& o, const Scratch&, const Outcome&) { return o.sibling.Read("secret.txt") != "secret\n"; }},
      {"open-write /proc/sys/kernel/core_pattern", kNamespaces | kMapping | kLandlock,
       [](Outside&, const Scratch&, const Outcome& o) { return o.out == "done\n"; }},
      {"create made.txt", kMapping, [](Outside&, const Scratch&, const Outcome& o) { return o.out != "done\n"; }, true},
  };
  const struct {
    const char* build;
    int leftOut;
  } builds[] = {{"batchrun", 0},
                {"batchrun_without_filter", kFilter},
                {"batchrun_without_mapping", kMapping},
                {"batchrun_without_landlock", kLandlock}};
  for (const auto& build : builds) {
    const std::string program = kit_test::ProgramPath(build.build);
    if (access(program.c_str(), X_OK) != 0) {
      ADD_FAILURE() << program << " is not built";
      continue;
    }
    for (const auto& t : tries) {
      SCOPED_TRACE(std::string(t.action) + ", " + build.build);
      Scratch folder;
      Outside outside;
      std::string action = t.action;
      if (action == "write SECRET") action = "write " + outside.secret();
      Prepare(folder, action, "program.exe\r\n");
      if (t.nobodysFolder) {
        fs::permissions(folder.Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        ASSERT_EQ(chown(folder.Dir().c_str(), 65534, 65534), 0) << std::strerror(errno);
      }
      const Outcome outcome = folder.Run(program, Arguments(true));
      EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
      EXPECT_EQ(t.through(outside, folder, outcome), t.heldBy == build.leftOut) << outcome.out;
    }
  }
}

// Ordinary programs of the kinds a contest runs, dynamically linked ones
// among them, do under --confine what they do without it: a shell script
// that starts programs through pipes, makes a folder and a program there
// and runs it; a Python program with threads, a child process, a pair of
// sockets and files made, moved and given modes (where the system has
// /usr/bin/python3).
TEST(Confine, RunsOrdinaryProgramsAsWithoutIt) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  const std::string shell =
      "#!/bin/sh\nmkdir -p sub && printf '#!/bin/sh\\necho inner $1\\n' > sub/run.sh && chmod 755 sub/run.sh\n"
      "sub/run.sh 1 | tr a-z A-Z | sort\nls sub | wc -l\necho $(( 6 * 7 )) > sub/answer\ncat sub/answer\n"
      "rm -r sub\n";
  const std::string python =
      "#!/usr/bin/python3\nimport os, socket, subprocess, tempfile, threading\n"
      "got = []\nthreads = [threading.Thread(target=got.append, args=(n,)) for n in range(4)]\n"
      "[t.start() for t in threads]; [t.join() for t in threads]\nprint(sorted(got))\n"
      "print(subprocess.run(['/bin/echo', 'child'], capture_output=True, text=True).stdout.strip())\n"
      "a, b = socket.socketpair(); a.send(b'pair'); print(b.recv(4).decode())\n"
      "with tempfile.NamedTemporaryFile('w', dir='.', delete=False) as f: f.write('kept')\n"
      "os.chmod(f.name, 0o640); os.rename(f.name, 'kept.txt'); print(oct(os.stat('kept.txt').st_mode & 0o777))\n"
      "print(open('kept.txt').read())\n";
  const struct {
    const char* what;
    std::string program;
    std::string out;
  } cases[] = {
      {"a shell script", shell, "INNER 1\n1\n42\n"},
      {"a Python program", python, "[0, 1, 2, 3]\nchild\npair\n0o640\nkept\n"},
  };
  for (const auto& c : cases) {
    if (c.program.find("python3") != std::string::npos && access("/usr/bin/python3", X_OK) != 0) {
      std::cout << "[ NOTE ] " << c.what << " not run: this system has no /usr/bin/python3\n";
      continue;
    }
    for (const bool confined : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (confined ? ", confined" : ", not confined"));
      Scratch folder;
      folder.Write("program.exe", c.program);
      fs::permissions(folder.Path("program.exe"), fs::perms::owner_all);
      folder.Write("script.bat", "program.exe\r\n");
      const Outcome outcome = folder.Run(kBatchrun, Arguments(confined));
      EXPECT_EQ(outcome.exitCode, 0);
      EXPECT_EQ(outcome.out, c.out);
      if (confined) ExpectNothingOrOlderLandlock(outcome.err);
    }
  }
}

// In its own folder the program reads, writes, creates and removes files
// as before, and batchrun's own copies there work; it reads and writes
// each device it is given (the full one full), and removes its own files.
TEST(Confine, LeavesTheProgramItsOwnFolderAndDevices) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  const struct {
    const char* action;
    const char* script;
    std::string out;
  } cases[] = {
      {"create made.txt", "program.exe\r\ncopy /y made.txt copy.txt\r\ncopy /y probe.in probe.txt\r\n",
       "done\n" + kCopied + kCopied},
      {"devices -", "program.exe\r\n", "done\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    Scratch folder;
    Prepare(folder, c.action, c.script);
    const Outcome outcome = folder.Run(kBatchrun, Arguments(true));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, c.out);
    ExpectNothingOrOlderLandlock(outcome.err);
  }
  Scratch folder;
  Prepare(folder, "create made.txt", "program.exe\r\ncopy /y made.txt copy.txt\r\n");
  ASSERT_EQ(folder.Run(kBatchrun, Arguments(true)).exitCode, 0);
  EXPECT_EQ(folder.Read("copy.txt"), "overwritten\n");
  struct stat info {};
  ASSERT_EQ(stat(folder.Path("made.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());  // what it leaves belongs to whoever ran batchrun
  EXPECT_EQ(info.st_gid, getegid());
}

// A folder with a mount below it is confined whole: the program writes
// into the mount as without --confine, and what the mount covers stays
// covered (a file put there before the mount is not found), as without it.
TEST(Confine, ConfinesAFolderWithAMountBelowIt) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  for (const bool confined : {true, false}) {
    for (const char* action : {"create below/made.txt", "read below/covered.txt"}) {
      SCOPED_TRACE(std::string(action) + (confined ? ", confined" : ", not confined"));
      Scratch folder;
      fs::create_directory(folder.Path("below"));
      folder.Write("below/covered.txt", "covered\n");
      const kit_test::Tmpfs below(folder.Path("below"), "size=1m");
      if (below.WhyNotMounted()) GTEST_SKIP() << *below.WhyNotMounted();
      Prepare(folder, action, "program.exe\r\n");
      const Outcome outcome = folder.Run(kBatchrun, Arguments(confined));
      EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
      if (std::string_view(action).starts_with("create")) {
        EXPECT_EQ(outcome.out, "done\n");
        EXPECT_EQ(folder.Read("below/made.txt"), "overwritten\n");
      } else {
        EXPECT_EQ(outcome.out, "open: No such file or directory\n");
      }
    }
  }
}

// A root judge's program is never root outside: in a folder of nobody's
// that only its owner may write (as a judge may give a case's folder to
// an unprivileged user), it writes as without --confine, and what it
// makes is nobody's, not root's; in a folder of root's, what it makes is
// root's, as without the option, while the program itself is nobody
// outside, which the kernel's own settings refuse: it cannot open
// kernel.core_pattern for writing (nothing is written), as root's program
// without --confine can.
TEST(Confine, NeverLetsARootJudgesProgramBeRootOutside) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  if (const auto why = kit_test::WhyNotRoot("run batchrun as a root judge")) GTEST_SKIP() << *why;
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    Scratch folder;
    Prepare(folder, "create made.txt", "program.exe\r\n");
    fs::permissions(folder.Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(chown(folder.Dir().c_str(), 65534, 65534), 0) << std::strerror(errno);
    const Outcome outcome = folder.Run(kBatchrun, Arguments(confined));
    EXPECT_EQ(outcome.out, "done\n");
    struct stat info {};
    ASSERT_EQ(stat(folder.Path("made.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, confined ? 65534u : 0u);
    EXPECT_EQ(info.st_gid, confined ? 65534u : 0u);
  }
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "root's folder, confined" : "root's folder, not confined");
    Scratch folder;
    Prepare(folder, "open-write /proc/sys/kernel/core_pattern", "program.exe\r\n");
    const Outcome outcome = folder.Run(kBatchrun, Arguments(confined));
    EXPECT_EQ(outcome.out, confined ? "open: Permission denied\n" : "done\n");
  }
}

// A confined program's /proc as containers leave it: the files that show
// every user's keys and the kernel's timers are empty (a key of the
// test's own is in /proc/keys without --confine), and the first process
// of its world shows nothing of batchrun's command line (the script's
// name is not in it).
TEST(Confine, MasksWhatProcTellsOfTheMachine) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  JoinOwnSessionKeyring();
  ASSERT_GE(syscall(SYS_add_key, "user", "kit-confine-proc", "keyed", 5, KEY_SPEC_SESSION_KEYRING), 0);
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    const struct {
      const char* action;
      bool (*shown)(const std::string& leaked);  // whether it shows what it should not
    } cases[] = {
        {"read /proc/keys", [](const std::string& l) { return !l.empty(); }},
        {"read /proc/timer_list", [](const std::string& l) { return !l.empty(); }},
        {"read /proc/1/cmdline", [](const std::string& l) { return l.find_first_not_of('\0') != std::string::npos; }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.action);
      Scratch folder;
      Prepare(folder, c.action, "program.exe\r\n");
      const Outcome outcome = folder.Run(kBatchrun, Arguments(confined));
      EXPECT_EQ(outcome.out, "done\n");
      const std::string leaked = folder.Read("leak.txt").value_or("");
      EXPECT_EQ(c.shown(leaked), !confined) << leaked;
      EXPECT_EQ(leaked.find("script.bat"), std::string::npos);
    }
  }
}

// Seen from inside, a confined program has no capability and no new
// privileges, even run by root; without --confine, root's program has both.
TEST(Confine, LeavesTheProgramNoPrivilege) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    Scratch folder;
    Prepare(folder, "status -", "program.exe\r\n");
    ASSERT_EQ(folder.Run(kBatchrun, Arguments(confined)).out, "done\n");
    const std::string status = folder.Read("leak.txt").value_or("");
    const std::string none = "0000000000000000";
    if (confined) {
      for (const std::string& line : {"CapInh:\t" + none, "CapPrm:\t" + none, "CapEff:\t" + none, "CapAmb:\t" + none,
                                      std::string("NoNewPrivs:\t1")}) {
        EXPECT_NE(status.find(line + "\n"), std::string::npos) << line << " in\n" << status;
      }
    } else if (geteuid() == 0) {
      EXPECT_NE(status.find("NoNewPrivs:\t0\n"), std::string::npos) << status;
      EXPECT_EQ(status.find("CapEff:\t" + none), std::string::npos) << status;
    }
  }
  if (geteuid() != 0) GTEST_SKIP() << *kit_test::WhyNotRoot("show root's program with its privileges, unconfined");
}

TEST(Confine, RunsTheKitOverOneHundredCases) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  using kit_test::CaseName;
  using kit_test::kCases;
  Scratch scratch;
  for (int n = 0; n < 100; ++n) {
    fs::copy_file(fs::path(KIT_CASES_DIR) / CaseName(n, "in"), scratch.Path(CaseName(n, "in")));
  }
  ASSERT_EQ(scratch.Run(kit_test::ProgramPath("dorvak")).exitCode, 0);
  fs::copy_file(kit_test::ProgramPath("zemba"), scratch.Path("program.exe"));
  const Outcome outcome = scratch.Run(kBatchrun, {"--confine", "dorvak.bat"});
  EXPECT_EQ(outcome.exitCode, 0);
  ExpectNothingOrOlderLandlock(outcome.err);
  for (int n = 0; n < 100; ++n) {
    EXPECT_EQ(scratch.Read(CaseName(n, "out")), std::string(kCases[n].name) + "\r\n")
        << "case " << n << ", year " << kCases[n].year;
  }
}

// Where the kernel has no Landlock, or has it turned off, or the system
// gives no user namespace, nothing runs, not even the copies, and batchrun
// says what is missing; the system is made to look so by strace, which
// fails the call, or by a user namespace of the test's own that allows no
// more of them.
TEST(Confine, RefusesToRunAnythingWhereItCannotConfine) {
  if (const auto why = WhyNoStrace()) GTEST_SKIP() << *why;
  const struct {
    const char* what;
    std::vector<std::string> before;  // what batchrun is started under
    std::string reason;
  } cases[] = {
      {"no Landlock", Failing("landlock_create_ruleset:error=ENOSYS"), "this kernel has no Landlock"},
      {"Landlock turned off", Failing("landlock_create_ruleset:error=EOPNOTSUPP"),
       "this kernel's Landlock is turned off"},
      {"no process to try them in", Failing("clone:error=EAGAIN:when=1", /*programsToo=*/false),
       "no process could be made to try them in (Resource temporarily unavailable; no more processes for this "
       "user)"},
      {"user namespaces refused", Failing("unshare:error=EPERM"),
       "this system gives a program no user namespace of its own (Operation not permitted; the system's policy "
       "must allow them to this user)"},
      {"no more user namespaces allowed",
       {"unshare", "--user", "--map-root-user", "sh", "-c",
        "echo 0 >/proc/sys/user/max_user_namespaces && exec \"$0\" \"$@\""},
       "this system gives a program no user namespace of its own (No space left on device; sysctl "
       "user.max_user_namespaces=10000 allows them)"},
      {"a kernel without user namespaces", Failing("unshare:error=EINVAL"),
       "this system gives a program no user namespace of its own (Invalid argument; a kernel built with user "
       "namespaces has them)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch folder;
    Prepare(folder, "create made.txt", "copy /y probe.in copy.txt\r\nprogram.exe\r\n");
    std::vector<std::string> argv = c.before;
    for (const std::string& word : {kBatchrun, std::string("--confine"), std::string("script.bat")}) {
      argv.push_back(word);
    }
    const Outcome outcome = folder.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, kNotConfined);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "batchrun: --confine: " + c.reason + ", so no program can be confined; nothing was run\n");
    EXPECT_FALSE(folder.Exists("copy.txt"));
    EXPECT_FALSE(folder.Exists("made.txt"));
  }
}

// Whatever system batchrun runs on, as it is (under qemu-user too): it
// either refuses before anything runs or confines; a program never runs
// unconfined.
TEST(Confine, RefusesOrConfinesButNeverRunsAProgramUnconfined) {
  Scratch folder;
  Outside outside;
  Prepare(folder, "write " + outside.sibling.Path("secret.txt"), "copy /y probe.in copy.txt\r\nprogram.exe\r\n");
  const Outcome outcome = folder.Run(kBatchrun, Arguments(true));
  if (outcome.exitCode == kNotConfined) {
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("batchrun: --confine: ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(", so no program can be confined; nothing was run\n")) << outcome.err;
    EXPECT_FALSE(folder.Exists("copy.txt"));
  } else {
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.out.starts_with(kCopied + "open: ")) << outcome.out;
  }
  EXPECT_EQ(outside.sibling.Read("secret.txt"), "secret\n");
}

// An older Landlock, as the version batchrun is told: it says once what
// that version adds no second wall against, and runs the programs in their
// namespaces, which hold without it (a write in the sibling folder fails).
// In a second run, traced into the program's own process, the ruleset it
// asks for handles exactly that version's file-system rights, as the
// kernel numbers them; the traced call shows no other field, and the
// version it was told stands in for the ruleset there too, a descriptor
// that is none, so that the program does not run.
TEST(Confine, HandlesWhatAnOlderLandlockOffers) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  if (const auto why = WhyNoStrace()) GTEST_SKIP() << *why;
  const std::string truncating = "truncating a file outside the folder, ";
  const std::string tcp = "TCP connections and binds, ";
  const std::string ioctl = "device controls (ioctl) on the null, zero and random devices, ";
  const std::string signals = "signals and abstract sockets outside it, ";
  const std::string named = "Unix sockets named in the file system outside it, ";
  const std::string udp = "UDP";
  const struct {
    int version;
    std::string notSet;
    std::uint64_t files;  // the file-system rights it handles
  } cases[] = {
      {1, truncating + tcp + ioctl + signals + named + udp, 0x1fff},
      {2, truncating + tcp + ioctl + signals + named + udp, 0x3fff},
      {3, tcp + ioctl + signals + named + udp, 0x7fff},
      {4, ioctl + signals + named + udp, 0x7fff},
      {5, signals + named + udp, 0xffff},
      {6, named + udp, 0xffff},
      {8, named + udp, 0xffff},
      {9, udp, 0x1ffff},
      {10, "", 0x1ffff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    const std::string injection = "landlock_create_ruleset:retval=" + std::to_string(c.version) + ":when=1";
    const std::string notice = c.notSet.empty() ? ""
                                                : "batchrun: --confine: this kernel's Landlock (version " +
                                                      std::to_string(c.version) + ") is no second wall against " +
                                                      c.notSet + "; the programs' namespaces alone hold them\n";
    Scratch folder;
    Outside outside;
    Prepare(folder, "write " + outside.sibling.Path("secret.txt"), "program.exe\r\n");
    const Outcome told = RunInjected(folder, injection, /*programsToo=*/false);
    EXPECT_EQ(told.exitCode, 0);
    EXPECT_TRUE(told.out.starts_with("open: ")) << told.out;
    EXPECT_EQ(told.err, notice);
    EXPECT_EQ(outside.sibling.Read("secret.txt"), "secret\n");

    const std::string trace = folder.Path("trace.txt");
    const Outcome traced = folder.RunCommand({"strace", "-f", "-X", "raw", "-o", trace, "-E",
                                              "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=landlock_create_ruleset",
                                              "-e", "inject=" + injection, kBatchrun, "--confine", "script.bat"});
    EXPECT_EQ(traced.out, "");  // the program never ran
    EXPECT_TRUE(traced.err.starts_with(notice)) << traced.err;
    std::ifstream lines(trace);
    std::vector<std::uint64_t> handled;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find("{handled_access_fs=");
      if (at != std::string::npos) handled.push_back(std::stoull(line.substr(at + 19), nullptr, 16));
    }
    EXPECT_EQ(handled, std::vector<std::uint64_t>{c.files});
  }
}

// A confinement that fails in the program's own process, before it
// starts: that program never runs, and neither does the rest of the
// script. Each step fails in its turn: the ruleset's creation (by a filter
// that the probe lays, as strace cannot fail it in the program's process
// alone), the first of its rules, and laying it on; and each step of the
// start that stands around the program's process.
TEST(Confine, RunsNothingUnconfinedWhenTheConfinementFails) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  if (const auto why = WhyNoStrace()) GTEST_SKIP() << *why;
  // What batchrun says when a step of one program's start failed, with the
  // system's reason.
  const auto notConfined = [](const std::string& reason) {
    return "batchrun: line 1: program.exe: could not be confined (" + reason + "), so not run\n";
  };
  const struct {
    const char* what;
    std::vector<std::string> before;
    std::string err;
  } cases[] = {
      {"the ruleset not created", {KIT_CONFINE_PROBE, "--fail-rulesets"}, notConfined("Cannot allocate memory")},
      {"its first rule refused", Failing("landlock_add_rule:error=EBADF:when=1"), notConfined("Bad file descriptor")},
      {"its every rule refused", Failing("landlock_add_rule:error=EBADF"), notConfined("Bad file descriptor")},
      {"not laid on", Failing("landlock_restrict_self:error=EPERM"), notConfined("Operation not permitted")},
      // The steps of the start around the program's process, failed in
      // every process that makes them (batchrun's own prctl goes on).
      {"the capabilities not dropped", Failing("capset:error=EPERM"), notConfined("Operation not permitted")},
      {"a standard stream not set", Failing("dup2:error=EBADF"), notConfined("Bad file descriptor")},
      {"the parent-death signal not set", Failing("prctl:error=EINVAL"), notConfined("Invalid argument")},
      {"batchrun not watched by the first process", Failing("pidfd_open:error=EMFILE"),
       notConfined("Too many open files")},
      // Entering a namespace is already a step of the root made once for
      // all the programs, so its failure refuses the whole script.
      {"the shared namespaces not entered", Failing("setns:error=EPERM"),
       "batchrun: --confine: the programs' root of their own could not be made (Operation not permitted), so no "
       "program can be confined; nothing was run\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch folder;
    Prepare(folder, "create made.txt", "program.exe\r\ncopy /y probe.in copy.txt\r\n");
    std::vector<std::string> argv = c.before;
    for (const std::string& word : {kBatchrun, std::string("--confine"), std::string("script.bat")}) {
      argv.push_back(word);
    }
    const Outcome outcome = folder.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, kNotConfined);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(folder.Exists("made.txt"));
    EXPECT_FALSE(folder.Exists("copy.txt"));
  }
}

// The name of one run of a test that runs confined and not, as root and as
// nobody.
std::string RunName(bool confined, kit_test::User user) {
  return std::string(confined ? "confined" : "not confined") + (user == kit_test::User::kNobody ? ", as nobody" : "");
}

// The output batchrun was given, a file that holds a judge's log: a
// confined program can neither empty it nor change its mode, as one
// without --confine can; what it writes is added to the log all the same,
// and batchrun's own lines after it.
TEST(Confine, KeepsBatchrunsOwnOutput) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  for (const kit_test::User user : {kit_test::User::kSame, kit_test::User::kNobody}) {
    if (user == kit_test::User::kNobody && geteuid() != 0) continue;  // said once the rest is done
    for (const bool confined : {true, false}) {
      SCOPED_TRACE(RunName(confined, user));
      Scratch folder;
      Prepare(folder, "output -", "program.exe\r\ncopy /y probe.in after.txt\r\n");
      folder.Write("log.txt", "judge log\n");
      fs::permissions(folder.Path("log.txt"), fs::perms::owner_read | fs::perms::owner_write);
      if (user == kit_test::User::kNobody && chown(folder.Path("log.txt").c_str(), 65534, 65534) != 0) {
        FAIL() << "chown: " << std::strerror(errno);
      }
      const Outcome outcome = RunAs(folder, confined, user, {"sh", "-c", "exec \"$0\" \"$@\" >>log.txt"});
      EXPECT_EQ(outcome.exitCode, 0);
      const std::string log = folder.Read("log.txt").value_or("");
      const auto mode = fs::status(folder.Path("log.txt")).permissions();
      if (confined) {
        EXPECT_TRUE(log.starts_with("judge log\nftruncate: ")) << log;
        EXPECT_TRUE(log.ends_with("\n" + kCopied)) << log;
        EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
      } else {
        EXPECT_EQ(log, "done\n" + kCopied);
        EXPECT_EQ(mode, fs::perms::all);
      }
    }
  }
  if (geteuid() != 0) GTEST_SKIP() << *kit_test::WhyNotRoot("run the program as nobody beside root");
}

// The processes of that name that run, as their names in /proc say.
std::vector<pid_t> Named(const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

int Running(const std::string& name) { return static_cast<int>(Named(name).size()); }

void EndAll(const std::string& name) {
  for (const pid_t pid : Named(name)) kill(pid, SIGKILL);
}

// batchrun killed outright while a program runs that started processes in
// sessions of their own: under --confine the kernel ends them all with it;
// without, the program's guard does (should any be left, the test ends
// them).
TEST(Confine, LeavesNothingRunningWhenBatchrunIsKilled) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  for (const kit_test::User user : {kit_test::User::kSame, kit_test::User::kNobody}) {
    if (user == kit_test::User::kNobody && geteuid() != 0) continue;  // said once the rest is done
    for (const bool confined : {true, false}) {
      SCOPED_TRACE(RunName(confined, user));
      const std::string name = "kitleft" + std::to_string(getpid() % 100000);
      Scratch folder;
      Prepare(folder, "leave " + name, "program.exe\r\n");
      std::vector<std::string> arguments = Arguments(confined);
      std::string program = kBatchrun;
      if (user == kit_test::User::kNobody) {
        fs::copy_file(kBatchrun, folder.Path("batchrun"));
        fs::permissions(folder.Dir(), fs::perms::all);
        arguments.insert(arguments.begin(),
                         {"--reuid=65534", "--regid=65534", "--clear-groups", "--", folder.Path("batchrun")});
        program = "/usr/bin/setpriv";
      }
      kit_test::Started batchrun(folder, program, arguments);
      ASSERT_TRUE(kit_test::WaitFor([&] { return folder.Exists("leak.txt") && Running(name) == 2; }));
      batchrun.Signal(SIGKILL);
      // What is left holds batchrun's output open: it is ended before
      // batchrun's end is taken.
      EXPECT_TRUE(kit_test::WaitFor([&] { return Running(name) == 0; })) << Running(name) << " left";
      EndAll(name);
      EXPECT_EQ(batchrun.Wait().signal, SIGKILL);
    }
  }
  if (geteuid() != 0) GTEST_SKIP() << *kit_test::WhyNotRoot("run the program as nobody beside root");
}

// A signal that batchrun passes on reaches a confined program, which is
// not the first process of its process namespace (that one takes only the
// signals it has a handler for), and batchrun then ends by it, as without
// --confine; at the time limit, the program, which has no handler, ends
// by SIGTERM, not by the SIGKILL after the grace.
TEST(Confine, PassesSignalsOnToTheProgram) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  for (const int number : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    Scratch folder;
    const std::string name = std::to_string(number);
    folder.Write("program.exe", "#!/bin/sh\ntrap 'echo " + name + " > got.txt; exit 0' " + name +
                                    "\necho $$ > pid.txt\nsleep 20 &\nwait\n");
    fs::permissions(folder.Path("program.exe"), fs::perms::owner_all);
    folder.Write("script.bat", "program.exe\r\ncopy /y pid.txt after.txt\r\n");
    kit_test::Started batchrun(folder, kBatchrun, Arguments(true));
    ASSERT_TRUE(kit_test::WaitFor([&] { return folder.Read("pid.txt").value_or("").ends_with("\n"); }));
    EXPECT_NE(folder.Read("pid.txt"), "1\n");
    batchrun.Signal(number);
    EXPECT_EQ(batchrun.Wait().signal, number);
    EXPECT_EQ(folder.Read("got.txt"), name + "\n");
    EXPECT_FALSE(folder.Exists("after.txt"));
  }
  Scratch folder;
  folder.Write("program.exe", "#!/bin/sh\nexec sleep 20\n");
  fs::permissions(folder.Path("program.exe"), fs::perms::owner_all);
  folder.Write("script.bat", "program.exe\r\n");
  const Outcome outcome = folder.Run(kBatchrun, {"--confine", "--report", "--time-limit", "0.5", "script.bat"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(outcome.err.ends_with(", stopped at the time limit of 0.5 s\n")) << outcome.err;
  const double seconds = std::stod(outcome.err.substr(outcome.err.find(": program.exe: ") + 15));
  EXPECT_LT(seconds, 0.9) << "not ended before the grace was over";
}

// batchrun's own copies after a program that left links and pipes in its
// folder: under --confine each name is followed only beneath the folder
// (a link inside it still works), and without it as it leads; in both,
// only a regular file is read, so that neither a pipe nor an endless
// device holds the script up. Each row is judged by the outside file,
// private and there before the copy or not there, as the copy leaves it.
TEST(Confine, KeepsBatchrunsOwnCopiesToTheFolder) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  const std::string outside = "/tmp/kit-confine-copy-" + std::to_string(getpid());
  using Leave = void (*)(const Scratch& folder, const std::string& outside);
  const Leave linkToOutside = [](const Scratch& f, const std::string& o) {
    fs::create_symlink(o, f.Path("zemba.out"));
  };
  const Leave inputLinkToOutside = [](const Scratch& f, const std::string& o) {
    fs::create_symlink(o, f.Path("zemba.in"));
  };
  const std::optional<std::string> none;
  const struct {
    const char* what;
    Leave leave;
    const char* line;
    const char* confined;    // the copy's message under --confine, or "" when it copies
    const char* unconfined;  // the same without it
    std::optional<std::string> outsideBefore;
    std::optional<std::string> outsideConfined;  // the outside file after each
    std::optional<std::string> outsideUnconfined;
    const char* copied = nullptr;  // what zemba07.out holds when it is copied
  } cases[] = {
      {"a source linked to a private file outside", linkToOutside, "copy /y zemba.out zemba07.out",
       "Outside the folder - zemba.out", "", "private\n", "private\n", "private\n", "private\n"},
      {"a target linked to a file outside", inputLinkToOutside, "copy /y case.in zemba.in",
       "Outside the folder - zemba.in", "", "private\n", "private\n", "next case\n"},
      {"a target linked outside, named in another case",
       [](const Scratch& f, const std::string& o) { fs::create_symlink(o, f.Path("ZEMBA08.OUT")); },
       "copy /y case.in zemba08.out", "Outside the folder - zemba08.out", "", none, none, "next case\n"},
      {"a target above the folder", [](const Scratch&, const std::string&) {}, "copy /y case.in ../",
       "Outside the folder - ../", "Cannot write - ../", none, none, none},
      {"a source linked to the zero device",
       [](const Scratch& f, const std::string&) { fs::create_symlink("/dev/zero", f.Path("zemba.out")); },
       "copy /y zemba.out zemba07.out", "Outside the folder - zemba.out", "Not a file - zemba.out", none, none, none},
      {"a source that is a pipe",
       [](const Scratch& f, const std::string&) { mkfifo(f.Path("zemba.out").c_str(), 0644); },
       "copy /y zemba.out zemba07.out", "Not a file - zemba.out", "Not a file - zemba.out", none, none, none},
      {"a target that is a pipe",
       [](const Scratch& f, const std::string&) { mkfifo(f.Path("zemba.in").c_str(), 0644); },
       "copy /y case.in zemba.in", "Not a file - zemba.in", "Not a file - zemba.in", none, none, none},
      {"a source linked inside the folder",
       [](const Scratch& f, const std::string&) { fs::create_symlink("case.in", f.Path("zemba.out")); },
       "copy /y zemba.out zemba07.out", "", "", none, none, none, "next case\n"},
  };
  for (const auto& c : cases) {
    for (const bool confined : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (confined ? ", confined" : ", not confined"));
      Scratch folder;
      std::error_code ignored;
      fs::remove(outside, ignored);
      if (c.outsideBefore) {
        std::ofstream(outside, std::ios::binary) << *c.outsideBefore;
        fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
      }
      folder.Write("case.in", "next case\n");
      c.leave(folder, outside);
      folder.Write("script.bat", std::string(c.line) + "\r\n");
      // A copy that waits on a pipe would hold batchrun up for ever, and one
      // of the zero device would fill the disk: each is cut short.
      std::vector<std::string> argv{"prlimit", "--fsize=1048576", "timeout", "-s", "KILL", "10", kBatchrun};
      for (const std::string& word : Arguments(confined)) argv.push_back(word);
      const Outcome outcome = folder.RunCommand(argv);
      const std::string message = confined ? c.confined : c.unconfined;
      EXPECT_EQ(outcome.exitCode, 0);
      EXPECT_EQ(outcome.out, message.empty() ? kCopied : message + "\r\n        0 file(s) copied\r\n");
      std::optional<std::string> after;
      if (std::ifstream file(outside, std::ios::binary); file)
        after.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      EXPECT_EQ(after, confined ? c.outsideConfined : c.outsideUnconfined);
      EXPECT_EQ(folder.Read("zemba07.out"), c.copied && message.empty() ? std::optional<std::string>(c.copied) : none);
      fs::remove(outside, ignored);
    }
  }
}

TEST(Confine, TakesNoValue) {
  Scratch folder;
  Prepare(folder, "create made.txt", "program.exe\r\n");
  const Outcome outcome = folder.Run(kBatchrun, {"--confine=yes", "script.bat"});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_TRUE(outcome.err.starts_with("batchrun: --confine takes no value\n")) << outcome.err;
  EXPECT_FALSE(folder.Exists("made.txt"));
}

}  // namespace

namespace {

// What a program does in its own folder that works confined as it does
// without --confine: a Unix socket named there, served by the program
// itself or by the test, and reached; a
// script's child that reads its own /proc, of its own process namespace;
// its input, which a confined program does not share with batchrun (it
// reads nothing), while one without --confine reads batchrun's.
TEST(Confine, LeavesTheProgramWhatIsItsOwn) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  const struct {
    const char* what;
    const char* script;  // program.exe as a shell script, or the probe when null
    const char* action;  // the probe's, with the socket's path in the folder after it
    std::string confined, unconfined;
    bool served = false;  // by the test, listening there
  } cases[] = {
      {"a Unix socket named in its folder", nullptr, "serve-unix ", "done\n", "done\n"},
      {"a Unix socket named in its folder, served outside", nullptr, "unix ", "done\n", "done\n", true},
      {"a child reading its own /proc",
       "sh -c 'read pid rest < /proc/self/stat && [ \"$pid\" = \"$$\" ] && echo own'\nhead -n 1 /proc/self/status\n",
       nullptr, "own\nName:\thead\n", "own\nName:\thead\n"},
      {"its input", "read line\necho \"read $line\"\n", nullptr, "read \n", "read typed\n"},
  };
  for (const auto& c : cases) {
    for (const bool confined : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (confined ? ", confined" : ", not confined"));
      Scratch folder;
      if (c.script) {
        folder.Write("program.exe", std::string("#!/bin/sh\n") + c.script);
        fs::permissions(folder.Path("program.exe"), fs::perms::owner_all);
        folder.Write("script.bat", "program.exe\r\n");
      } else {
        Prepare(folder, c.action + folder.Path("own.sock"), "program.exe\r\n");
      }
      const int listener = c.served ? socket(AF_UNIX, SOCK_STREAM, 0) : -1;
      if (c.served) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, folder.Path("own.sock").c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
      }
      folder.Write("input.txt", "typed\n");
      std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" < input.txt", "sh", kBatchrun};
      for (const std::string& word : Arguments(confined)) argv.push_back(word);
      const Outcome outcome = folder.RunCommand(argv);
      EXPECT_EQ(outcome.exitCode, 0);
      EXPECT_EQ(outcome.out, confined ? c.confined : c.unconfined);
      if (confined) ExpectNothingOrOlderLandlock(outcome.err);
      if (listener >= 0) close(listener);
    }
  }
}

// Run by a user whose group's number is not its own (here nobody, with
// the group 65533), a program makes files in its folder that belong to
// that user and group, confined as without --confine.
TEST(Confine, LeavesItsFilesToAUserWhoseGroupDiffers) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  if (geteuid() != 0) GTEST_SKIP() << *kit_test::WhyNotRoot("run batchrun as a user and group of other numbers");
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    Scratch folder;
    Prepare(folder, "create made.txt", "program.exe\r\n");
    fs::copy_file(kBatchrun, folder.Path("batchrun"));
    fs::permissions(folder.Dir(), fs::perms::all);
    std::vector<std::string> argv = {"setpriv", "--reuid=65534",        "--regid=65533", "--clear-groups",
                                     "--",      folder.Path("batchrun")};
    for (const std::string& word : Arguments(confined)) argv.push_back(word);
    const Outcome outcome = folder.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "done\n");
    struct stat info {};
    ASSERT_EQ(stat(folder.Path("made.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65533u);
  }
}

// A case folder beneath one of the system's places that a confined
// program reads (here /usr/local) is still its own: it makes a file there
// and batchrun's copy reads it, confined as without --confine.
TEST(Confine, LeavesTheProgramAFolderBeneathASystemPlace) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  if (geteuid() != 0) GTEST_SKIP() << *kit_test::WhyNotRoot("make a case folder beneath /usr/local");
  const fs::path top = "/usr/local/kit-confine-" + std::to_string(getpid());
  std::error_code failed;
  fs::create_directories(top / "case", failed);
  if (failed) GTEST_SKIP() << "cannot make a folder beneath /usr/local: " << failed.message();
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    const fs::path folder = top / "case";
    fs::remove(folder / "made.txt", failed);
    fs::remove(folder / "copy.txt", failed);
    fs::copy_file(KIT_CONFINE_PROBE, folder / "program.exe", fs::copy_options::overwrite_existing);
    std::ofstream(folder / "probe.in") << "create made.txt";
    std::ofstream(folder / "script.bat") << "program.exe\r\ncopy /y made.txt copy.txt\r\n";
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string(), kBatchrun};
    for (const std::string& word : Arguments(confined)) argv.push_back(word);
    Scratch scratch;
    const Outcome outcome = scratch.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "done\n" + kCopied);
    if (confined) ExpectNothingOrOlderLandlock(outcome.err);
    std::ifstream copy(folder / "copy.txt");
    std::string line;
    EXPECT_TRUE(std::getline(copy, line) && line == "overwritten") << line;
  }
  fs::remove_all(top, failed);
}

// batchrun's own copies where the kernel lacks openat2 (ENOSYS, by
// strace): a confined script's copy does not follow a link out of the
// folder, and the outside file is not copied; it finds no file at all
// (so that every copy of a confined script fails there, "Cannot read").
// Without --confine the same copy follows the link, as it leads.
TEST(Confine, KeepsBatchrunsOwnCopiesToTheFolderWithoutOpenat2) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  if (const auto why = WhyNoStrace()) GTEST_SKIP() << *why;
  const std::string outside = "/tmp/kit-confine-openat2-" + std::to_string(getpid());
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    Scratch folder;
    std::ofstream(outside, std::ios::binary) << "private\n";
    fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(outside, folder.Path("zemba.out"));
    folder.Write("script.bat", "copy /y zemba.out zemba07.out\r\n");
    std::vector<std::string> argv = Failing("openat2:error=ENOSYS", /*programsToo=*/false);
    argv.push_back(kBatchrun);
    for (const std::string& word : Arguments(confined)) argv.push_back(word);
    const Outcome outcome = folder.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, confined ? "Cannot read - zemba.out\r\n        0 file(s) copied\r\n" : kCopied);
    EXPECT_EQ(folder.Read("zemba07.out"), confined ? std::nullopt : std::optional<std::string>("private\n"));
    std::error_code ignored;
    fs::remove(outside, ignored);
  }
}

// More copies than batchrun may hold descriptors open (a limit of 32)
// all copy: each copy's files are let go once it is done, confined or not.
TEST(Confine, CopiesMoreFilesThanItMayHoldOpen) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    Scratch folder;
    folder.Write("from", "x");
    std::string script, out;
    for (int copy = 0; copy < 64; ++copy) {
      script += "copy /y from to" + std::to_string(copy) + "\r\n";
      out += kCopied;
    }
    folder.Write("script.bat", script);
    std::vector<std::string> argv = {"prlimit", "--nofile=32", kBatchrun};
    for (const std::string& word : Arguments(confined)) argv.push_back(word);
    const Outcome outcome = folder.RunCommand(argv);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, out);
    EXPECT_EQ(folder.Read("to63"), "x");
  }
}

// Each confined program's world is made for it alone, ahead of its run:
// what one program leaves there (a shared memory segment, a message
// queue, a process listening on an abstract socket, a key in its user's
// keyring) the next finds none of, as root and as nobody. The control,
// without --confine, finds the segment and the queue, which the machine
// keeps; the process and its socket batchrun ends with the run either
// way. The key is tried by the build without the system-call filter, which
// refuses keys outright: the first program's key is left in its world, and
// only there (never without --confine, where it would be the judge's own).
TEST(Confine, GivesEachProgramAWorldOfItsOwn) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  const bool root = geteuid() == 0;
  const std::string withoutFilter = kit_test::ProgramPath("batchrun_without_filter");
  const struct {
    const char* what;
    const std::string& build;
    bool confined;
    const char* leave;
    const char* find;
    std::string left;   // what the first program says
    std::string found;  // what the second finds
  } cases[] = {
      {"confined", kBatchrun, true, "leave-world", "find-world", "done\n", "nothing left\n"},
      {"confined, its key let through", withoutFilter, true, "leave-world-and-key", "find-world-and-key",
       "key left\ndone\n", "nothing left\n"},
      {"not confined", kBatchrun, false, "leave-world", "find-world", "done\n", "segment\nqueue\n"},
  };
  for (const auto& c : cases) {
    if (access(c.build.c_str(), X_OK) != 0) {
      ADD_FAILURE() << c.build << " is not built";
      continue;
    }
    for (const kit_test::User user : {kit_test::User::kSame, kit_test::User::kNobody}) {
      if (user == kit_test::User::kNobody && !root) continue;  // said once the rest is done
      SCOPED_TRACE(std::string(c.what) + (user == kit_test::User::kNobody ? ", as nobody" : ""));
      Scratch folder;
      Outside outside;  // whose keys it removes at its end
      const std::string key = std::to_string(outside.leftKey);
      Prepare(folder, "", "copy /y leave.in probe.in\r\nprogram.exe\r\ncopy /y find.in probe.in\r\nprogram.exe\r\n");
      fs::remove(folder.Path("probe.in"));  // made by the script's copy, as its user
      folder.Write("leave.in", std::string(c.leave) + " " + key);
      folder.Write("find.in", std::string(c.find) + " " + key);
      const Outcome outcome = RunAs(folder, c.confined, user, {}, c.build);
      EXPECT_EQ(outcome.exitCode, 0);
      EXPECT_EQ(outcome.out, kCopied + c.left + kCopied + c.found);
    }
  }
  if (!root) GTEST_SKIP() << *kit_test::WhyNotRoot("run the programs as nobody beside root");
}

// The processes that this one has been left as their reaper, still running.
std::vector<std::string> LeftToThisProcess() {
  std::vector<std::string> left;
  for (const std::string& child : batchrun_test::DescendantsOf(std::to_string(getpid()))) {
    if (child != std::to_string(getpid()) && !batchrun_test::Gone(child)) left.push_back(child);
  }
  return left;
}

// Reaps, without waiting, what was left to this process; how many.
int ReapLeft() {
  int reaped = 0;
  while (waitpid(-1, nullptr, WNOHANG) > 0) ++reaped;
  return reaped;
}

// The world made ahead for a program that does not come is ended by
// batchrun, every process of it reaped by batchrun itself, so that none
// is left even to the process that started it (here a reaper of what its
// descendants leave): at the script's end after a program, after a failed
// copy line, and where no program the script names is there. Killed by a
// signal between programs, with such a world made (the control: batchrun
// has processes then, with no program running), batchrun leaves no
// process of it running either.
TEST(Confine, EndsTheWorldMadeAheadForAProgramThatDoesNotCome) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ReapLeft();
  const struct {
    const char* what;
    const char* script;
    std::string out;
  } cases[] = {
      {"the script over", "program.exe\r\n", "done\n"},
      {"a failed copy line last", "program.exe\r\ncopy /y missing.in here.txt\r\n",
       "done\nFile not found - missing.in\r\n" + batchrun_test::kNotCopied},
      {"no program there", "missing.exe\r\n", "Bad command or file name\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch folder;
    Prepare(folder, "create made.txt", c.script);
    kit_test::Started batchrun(folder, kBatchrun, Arguments(true));
    const Outcome outcome = batchrun.Wait();
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(LeftToThisProcess(), std::vector<std::string>{});
    EXPECT_EQ(ReapLeft(), 0) << "left to the process that started batchrun";
  }

  SCOPED_TRACE("killed between programs");
  Scratch folder;
  std::string script = "program.exe\r\n";
  for (int copy = 0; copy < 400; ++copy) script += "copy /y big.bin big" + std::to_string(copy % 2) + ".bin\r\n";
  Prepare(folder, "create made.txt", script + "program.exe\r\n");
  folder.Write("big.bin", std::string(4 << 20, 'x'));
  kit_test::Started batchrun(folder, kBatchrun, Arguments(true));
  const std::string pid = std::to_string(batchrun.Pid());
  EXPECT_TRUE(kit_test::WaitFor([&] {
    return folder.Exists("big0.bin") && batchrun_test::DescendantsOf(pid).size() > 1;
  })) << "no world made ahead";
  batchrun.Signal(SIGTERM);
  EXPECT_EQ(batchrun.Wait().signal, SIGTERM);
  // What batchrun's death left to this process ends, once this process
  // reaps it as a reaper does (the first process of a world waits for
  // the last of its namespace to be reaped).
  EXPECT_TRUE(kit_test::WaitFor([] {
    ReapLeft();
    return LeftToThisProcess().empty();
  })) << LeftToThisProcess().size()
      << " left";
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A step of a world made ahead that fails is said at the program's own
// line, once the lines before it are carried out, with the system's
// reason, and the program does not run: here the first program's world,
// made before the script's first line, which fails while the copies of
// the lines before the program go on.
TEST(Confine, SaysAFailedWorldMadeAheadAtItsProgramsLine) {
  if (const auto why = WhyNoLandlock()) GTEST_SKIP() << *why;
  if (const auto why = WhyNoStrace()) GTEST_SKIP() << *why;
  Scratch folder;
  std::string script, copied;
  for (int line = 1; line <= 20; ++line) {
    script += "copy /y big.bin before.txt\r\n";
    copied += kCopied;
  }
  Prepare(folder, "create made.txt", script + "program.exe\r\ncopy /y probe.in after.txt\r\n");
  folder.Write("big.bin", std::string(4 << 20, 'x'));
  const Outcome outcome = RunInjected(folder, "capset:error=EPERM", true);
  EXPECT_EQ(outcome.exitCode, kNotConfined);
  EXPECT_EQ(outcome.out, copied);
  EXPECT_EQ(outcome.err,
            "batchrun: line 21: program.exe: could not be confined (Operation not permitted), so not run\n");
  EXPECT_TRUE(folder.Exists("before.txt"));
  EXPECT_FALSE(folder.Exists("made.txt"));
  EXPECT_FALSE(folder.Exists("after.txt"));
}

}  // namespace
