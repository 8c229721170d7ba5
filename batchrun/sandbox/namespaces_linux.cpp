// Starting a confined program on Linux in a world of its own: namespaces
// of users, mounts, IPC, processes, host name and control groups made for
// it, within a namespace of users made once, with the one network with
// nothing in it made then (a network namespace is slow to make and to end,
// and an empty one has nothing a program could leave for the next); a
// root that holds only its folder and what of the system a program needs,
// made once too, read-only, of which each program's mount namespace is a
// copy with only the program's own /proc mounted on it (building a root
// for each program cost more than the rest of its start); and the
// program started there as an ordinary user with no capability,
// who is never root outside, in a session of its own, the system-call
// filters (filter_linux.cpp) and Landlock's rules (landlock_linux.cpp)
// laid on it last; then it waits for the program's name, so that all of
// this is made ahead of the program's run (world_linux.cpp).
//
// Three processes take part, all started by the runner's child, the
// starter: it makes the namespaces and maps its user into them, then
// makes the first process of the new process namespace and the program,
// both as the runner's children (CLONE_PARENT), tells the runner their
// numbers and ends. Nothing stands between the runner and the program:
// it waits for the program, passes it signals and takes its figures as
// for any program. The first process mounts the namespace's /proc and
// fills Landlock's ruleset while the program's process takes its own
// steps, then only reaps what is left to it; the kernel spares that
// process from the signals it has no handler for, so the program is not
// that one but the next. The first process ends once the program has
// ended and nothing it left is running, or with the runner (its
// parent-death signal), and with it every process in the namespace.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "batchrun/sandbox/sandbox.h"
#include "batchrun/sandbox/walls_linux.h"

extern char** environ;

namespace sandbox {
namespace {

// Each program's own; its network is the one made once (batchrun/sandbox/sandbox.h).
constexpr int kNamespaces = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWPID | CLONE_NEWUTS | CLONE_NEWCGROUP;

// The user and group the program is inside its namespaces: an ordinary
// one, which stands for the user and group that ran batchrun (for root,
// the folder's owner or nobody), so that what it leaves in its folder is
// theirs.
constexpr unsigned kInsideId = 1000;

// Who a root judge's program is outside where the folder is root's.
constexpr unsigned kNobody = 65534;

bool WriteTo(const char* path, const char* text) {
  const int file = open(path, O_WRONLY | O_CLOEXEC);
  if (file < 0) return false;
  const auto size = static_cast<ssize_t>(std::strlen(text));
  const bool written = write(file, text, static_cast<std::size_t>(size)) == size;
  const int number = errno;
  close(file);
  errno = number;
  return written;
}

// Maps the one user and group inside to those outside, which is all that
// an ordinary user may map.
bool MapIds(uid_t user, gid_t group) {
  char line[64];
  std::snprintf(line, sizeof line, "%u %u 1\n", kInsideId, static_cast<unsigned>(user));
  if (!WriteTo("/proc/self/uid_map", line)) return false;
  std::snprintf(line, sizeof line, "%u %u 1\n", kInsideId, static_cast<unsigned>(group));
  return WriteTo("/proc/self/setgroups", "deny") && WriteTo("/proc/self/gid_map", line);
}

bool DropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
  return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 && syscall(SYS_capset, &header, none) == 0;
}

// A copy of the mount at the path, not yet attached anywhere.
int CloneOf(const char* path, bool withWhatIsBeneath) {
  return open_tree(AT_FDCWD, path, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | (withWhatIsBeneath ? AT_RECURSIVE : 0));
}

bool Restrict(int tree, std::uint64_t attributes, bool withWhatIsBeneath) {
  mount_attr attr{};
  attr.attr_set = attributes;
  return mount_setattr(tree, "", AT_EMPTY_PATH | (withWhatIsBeneath ? AT_RECURSIVE : 0), &attr, sizeof attr) == 0;
}

bool Attach(int tree, int root, const char* where) {
  const bool attached = move_mount(tree, "", root, where, MOVE_MOUNT_F_EMPTY_PATH) == 0;
  const int number = errno;
  close(tree);
  errno = number;
  return attached;
}

// A new file system of that type, not yet attached.
int NewFileSystem(const char* type, const char* mode, unsigned attributes) {
  const int context = fsopen(type, FSOPEN_CLOEXEC);
  if (context < 0) return -1;
  int mounted = -1;
  if ((mode == nullptr || fsconfig(context, FSCONFIG_SET_STRING, "mode", mode, 0) == 0) &&
      fsconfig(context, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0) {
    mounted = fsmount(context, FSMOUNT_CLOEXEC, attributes);
  }
  const int number = errno;
  close(context);
  errno = number;
  return mounted;
}

// Puts the system's place of that name (an absolute path) at the same
// name in the root: a symbolic link as a link, a folder or a file as a
// copy of its mount with these attributes; a place this system lacks is
// left out.
bool Place(int root, const char* path, std::uint64_t attributes) {
  struct stat info {};
  if (lstat(path, &info) != 0) return errno == ENOENT;
  const char* name = path + 1;
  if (S_ISLNK(info.st_mode)) {
    char target[PATH_MAX];
    const ssize_t size = readlink(path, target, sizeof target - 1);
    if (size < 0) return false;
    target[size] = '\0';
    return symlinkat(target, root, name) == 0;
  }
  const bool folder = S_ISDIR(info.st_mode);
  if (folder) {
    if (mkdirat(root, name, 0755) != 0) return false;
  } else {
    const int file = openat(root, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return false;
    close(file);
  }
  const int tree = CloneOf(path, folder);
  return tree >= 0 && Restrict(tree, attributes, folder) && Attach(tree, root, name);
}

// Makes every folder on the way to the path (absolute) in the root.
bool MakeFolders(int root, const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (mkdirat(root, path.substr(1, slash - 1).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return mkdirat(root, path.c_str() + 1, 0755) == 0 || errno == EEXIST;
}

// Builds the programs' root in this process's own mount namespace and
// makes it the root, with the current folder at its own path in it:
// the folder read and written, with every mount below it (the copy
// given, when one is), the system's places read-only, a /dev of the
// devices alone, and at /proc the copy of the system's given, which no
// program sees: each mounts its own over it, which the kernel allows only
// while one that it can see whole is there.
bool MakeRoot(int given, int systemsProc) {
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return false;
  const std::string folder = here;
  if (folder == "/") {
    errno = EINVAL;  // the root itself cannot be the folder in a root of its own
    return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const int own = given >= 0 ? given : CloneOf(".", true);
  if (own < 0 || !Restrict(own, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV, true)) return false;
  // The new root is attached over the current folder, which is cloned
  // already, so that no other place need be taken for it; it is taken as
  // it is, with no name looked up in it, which its user outside may not.
  const int root = NewFileSystem("tmpfs", "0755", MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV);
  if (root < 0 || move_mount(root, "", AT_FDCWD, "", MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0)
    return false;

  constexpr std::uint64_t kReadOnly = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
  for (const char* path : kSystemFolders) {
    if (!Place(root, path, kReadOnly)) return false;
  }
  if (mkdirat(root, "etc", 0755) != 0) return false;
  for (const char* name : kEtcFiles) {
    if (!Place(root, ("/etc/" + std::string(name)).c_str(), kReadOnly)) return false;
  }
  if (mkdirat(root, "dev", 0755) != 0) return false;
  for (const char* name : kDevices) {
    if (!Place(root, ("/dev/" + std::string(name)).c_str(), MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID)) return false;
  }
  for (const auto& [name, target] :
       {std::pair{"dev/fd", "/proc/self/fd"}, std::pair{"dev/stdin", "/proc/self/fd/0"},
        std::pair{"dev/stdout", "/proc/self/fd/1"}, std::pair{"dev/stderr", "/proc/self/fd/2"}}) {
    if (symlinkat(target, root, name) != 0) return false;
  }
  if (mkdirat(root, "proc", 0555) != 0 || !Attach(systemsProc, root, "proc")) return false;
  if (!MakeFolders(root, folder) || !Attach(own, root, folder.c_str() + 1)) return false;
  if (!Restrict(root, kReadOnly, false)) return false;

  if (fchdir(root) != 0 || syscall(SYS_pivot_root, ".", ".") != 0) return false;
  close(root);
  return umount2(".", MNT_DETACH) == 0 && chdir(folder.c_str()) == 0;
}

// Mounts the /proc of this process's own process namespace over the one
// its root was made with, masked as containers mask it.
bool MountOwnProc() {
  const int proc = NewFileSystem("proc", nullptr, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC);
  if (proc < 0 || move_mount(proc, "", AT_FDCWD, "/proc", MOVE_MOUNT_F_EMPTY_PATH) != 0) return false;
  close(proc);
  const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const bool masked = root >= 0 && MaskProc(root);
  const int number = errno;
  if (root >= 0) close(root);
  errno = number;
  return masked;
}

// The program's side: its user with no capability, a keyring, a session
// and an input of its own, the system-call filters, then, once the first
// process has mounted the world's /proc and filled Landlock's ruleset
// (which it does meanwhile, on another processor), that ruleset laid on
// it, and, once the runner sends the program's name, the exec. Why it failed goes to the runner through the
// pipe that the exec closes. A world that no program comes for is told no
// name, and ends.
[[noreturn]] void BecomeConfinedProgram(const Confinement& confinement, int order, int report, int procMounted,
                                        int ruleset) {
  bool confined = DropCapabilities() && syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0 && setsid() >= 0;
  if (confined) {
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    confined = nothing >= 0 && dup2(nothing, 0) == 0;
  }
  // Of what this process was given, only the standard streams reach the
  // program: every other descriptor ends with the exec.
  confined = confined && close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0 && LayFilters(confinement);
  if (!confined) {
    Tell(report, {StartMessage::kNotConfined, errno != 0 ? errno : EPERM});
    _exit(127);
  }
  // The first process said why, when it could not mount it.
  char mounted = 0;
  while (read(procMounted, &mounted, 1) < 0 && errno == EINTR) {
  }
  if (mounted != 1) _exit(127);
  if (!Confine(ruleset)) {
    Tell(report, {StartMessage::kNotConfined, errno != 0 ? errno : EPERM});
    _exit(127);
  }
  char path[NAME_MAX + 3] = "./";
  std::size_t size = 2;
  for (ssize_t got = 1; got != 0 && size < sizeof path - 1;) {
    got = read(order, path + size, sizeof path - 1 - size);
    if (got < 0 && errno != EINTR) _exit(127);
    if (got > 0) size += static_cast<std::size_t>(got);
  }
  if (size == 2) _exit(0);
  path[size] = '\0';
  char* arguments[] = {path + 2, nullptr};
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  Tell(report, {.kind = StartMessage::kStarting, .cpuNanoseconds = used.tv_sec * 1'000'000'000LL + used.tv_nsec});
  execve(path, arguments, environ);
  Tell(report, {StartMessage::kCannotStart, errno});
  _exit(127);
}

// The first process of the namespace: it mounts the namespace's /proc and
// adds Landlock's rules to the program's ruleset, which the program's
// process waits for, then reaps what is left to it, its figures added up
// for the runner, until the program has ended and nothing it left is
// there (so that the world's end goes on beside the runner's taking of
// the program's), or until the runner ends, and holds nothing the program
// could use. The runner's descriptor shows
// whether the runner ended before the parent-death signal was set.
[[noreturn]] void BeFirstProcess(const Confinement& confinement, int runner, Reaped* reaped, int report,
                                 int procMounted, int ruleset, int programMade) {
  HideCommandLine();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd ended{runner, POLLIN, 0};
  if (poll(&ended, 1, 0) != 0) _exit(127);
  prctl(PR_SET_DUMPABLE, 0);
  // A step that fails here is the confinement's: said as the program's
  // own steps are, since the program ends with this process.
  if (!MountOwnProc() || !AddRules(confinement, ruleset)) {
    Tell(report, {StartMessage::kNotConfined, errno != 0 ? errno : EPERM});
    _exit(127);
  }
  // A program's process that has ended already said why. What this
  // process was given is closed once it has told (among it the mount
  // namespace of the world before, whose end then comes here).
  const char mounted = 1;
  [[maybe_unused]] const ssize_t told = write(procMounted, &mounted, 1);
  if (chdir("/") != 0 || !DropCapabilities()) {
    Tell(report, {StartMessage::kNotConfined, errno != 0 ? errno : EPERM});
    _exit(127);
  }
  // The program's process, once the starter has made it, is the second
  // of the namespace.
  char made = 0;
  while (read(programMade, &made, 1) < 0 && errno == EINTR) {
  }
  close_range(0, ~0U, 0);
  const int program = made == 1 ? static_cast<int>(syscall(SYS_pidfd_open, 2, 0)) : -1;
  sigset_t childEnded;
  sigemptyset(&childEnded);
  sigaddset(&childEnded, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childEnded, nullptr);
  const int signals = signalfd(-1, &childEnded, SFD_CLOEXEC | SFD_NONBLOCK);
  bool programEnded = program < 0;
  for (;;) {
    rusage used{};
    pid_t gone = 0;
    while ((gone = wait4(-1, nullptr, WNOHANG, &used)) > 0) {
      const auto nanoseconds = [](const timeval& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_usec) * 1000;
      };
      reaped->cpuNanoseconds += nanoseconds(used.ru_utime) + nanoseconds(used.ru_stime);
      if (used.ru_maxrss > reaped->peakKibibytes) reaped->peakKibibytes = used.ru_maxrss;
    }
    // The program ended and left nothing to this process (all it left has
    // ended and been reaped): the world is over, and ends now, beside the
    // runner's taking of the program's end rather than after it.
    if (programEnded && gone < 0 && errno == ECHILD) _exit(0);
    if (signals < 0) {
      sigwaitinfo(&childEnded, nullptr);
      continue;
    }
    pollfd ready[2] = {{signals, POLLIN, 0}, {program, POLLIN, 0}};
    if (poll(ready, programEnded ? 1 : 2, -1) < 0) continue;
    if (ready[1].revents != 0) programEnded = true;
    signalfd_siginfo taken{};
    while (read(signals, &taken, sizeof taken) == sizeof taken) {
    }
  }
}

// A copy of this process, as fork makes, that is a child of this
// process's parent: 0 in the copy, its number here, or -1.
pid_t ForkSibling() { return static_cast<pid_t>(syscall(SYS_clone, CLONE_PARENT, nullptr, nullptr, nullptr, 0)); }

// A child that made namespaces for this process to take by their names
// in /proc, and then waits to be ended: its number, and the error number
// of its work (0 when it went well).
struct Maker {
  pid_t pid = -1;
  int number = EPERM;
};

// Forks a child that does the work, says how it went and waits.
template <typename Work>
Maker MakeInChild(Work work) {
  Maker maker;
  int said[2];
  if (pipe2(said, O_CLOEXEC) != 0) {
    maker.number = errno;
    return maker;
  }
  maker.pid = fork();
  if (maker.pid == 0) {
    const int number = work();
    if (write(said[1], &number, sizeof number) != sizeof number) _exit(1);
    for (;;) pause();
  }
  close(said[1]);
  if (maker.pid < 0 || read(said[0], &maker.number, sizeof maker.number) != sizeof maker.number) {
    maker.number = maker.pid < 0 ? errno : EPERM;
  }
  close(said[0]);
  return maker;
}

// Ends the child once what it made has been taken.
void End(const Maker& maker) {
  if (maker.pid > 0) {
    kill(maker.pid, SIGKILL);
    waitpid(maker.pid, nullptr, 0);
  }
}

// Makes, in a child, a namespace of users (and, when asked, a network
// with it) that maps the one id inside to those outside, written by this
// process, as only a process outside it may write a mapping to another
// user; the namespaces are taken from it by their names in /proc, and it
// ends. An error number, or 0.
int MakeUsers(unsigned inside, uid_t user, gid_t group, bool withNetwork, int& users, int* network) {
  const Maker trial =
      MakeInChild([withNetwork] { return unshare(CLONE_NEWUSER | (withNetwork ? CLONE_NEWNET : 0)) != 0 ? errno : 0; });
  int number = trial.number;
  const std::string place = "/proc/" + std::to_string(trial.pid) + "/";
  if (number == 0) {
    char line[64];
    std::snprintf(line, sizeof line, "%u %u 1\n", inside, static_cast<unsigned>(user));
    if (!WriteTo((place + "uid_map").c_str(), line) || !WriteTo((place + "setgroups").c_str(), "deny")) number = errno;
    std::snprintf(line, sizeof line, "%u %u 1\n", inside, static_cast<unsigned>(group));
    if (number == 0 && !WriteTo((place + "gid_map").c_str(), line)) number = errno;
  }
  if (number == 0) {
    users = open((place + "ns/user").c_str(), O_RDONLY | O_CLOEXEC);
    if (withNetwork) *network = open((place + "ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (users < 0 || (withNetwork && *network < 0)) number = errno;
  }
  End(trial);
  return number;
}

// Makes, in a child, the root every program's is a copy of, in a mount
// namespace of the users' one made once: the folder and the system's
// /proc copied while the child is still this process's user outside, the
// folder shown through the namespace given, when one is, so that root's
// files there are the program's own. An error number, or 0.
int MakeSharedRoot(Confinement& confinement, int rootShownAs) {
  const Maker builder = MakeInChild([&confinement, rootShownAs] {
    // A folder shown through another namespace is copied while this child
    // is still root outside, as only root may; the others once it is in
    // the users' namespace, in a mount namespace of its own.
    int folder = -1;
    bool made = true;
    if (rootShownAs >= 0) {
      folder = CloneOf(".", true);
      mount_attr idmap{};
      idmap.attr_set = MOUNT_ATTR_IDMAP;
      idmap.userns_fd = static_cast<__u64>(rootShownAs);
      made = folder >= 0 && mount_setattr(folder, "", AT_EMPTY_PATH | AT_RECURSIVE, &idmap, sizeof idmap) == 0;
    }
    // What it makes is the one user's there is in the users' namespace.
    setgroups(0, nullptr);
    made = made && setns(confinement.users, CLONE_NEWUSER) == 0 && setresgid(kInsideId, kInsideId, kInsideId) == 0 &&
           setresuid(kInsideId, kInsideId, kInsideId) == 0 && unshare(CLONE_NEWNS) == 0;
    if (made && folder < 0) folder = CloneOf(".", true);
    const int proc = made ? CloneOf("/proc", true) : -1;
    made = made && folder >= 0 && proc >= 0 && MakeRoot(folder, proc);
    return made ? 0 : errno != 0 ? errno : EPERM;
  });
  int number = builder.number;
  if (number == 0) {
    confinement.root = open(("/proc/" + std::to_string(builder.pid) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
    if (confinement.root < 0) number = errno;
  }
  End(builder);
  return number;
}

}  // namespace

std::string MakeSharedNamespaces(Confinement& confinement) {
  // Whom the programs are outside: the user who ran batchrun, but for
  // root, whose programs are never root outside: the folder's owner and
  // group, or nobody's where either is root's. A folder of root's is then
  // given to the program by a mount that shows root's files as its own.
  uid_t user = geteuid();
  gid_t group = getegid();
  struct stat folder {};
#ifdef KIT_CONFINE_LEAVE_OUT_MAPPING  // a test build's: root's program is root outside, to show what that lets through
  if (false) {
#else
  if (user == 0) {
#endif
    if (stat(".", &folder) != 0) return std::string("the folder cannot be looked at: ") + std::strerror(errno);
    user = folder.st_uid != 0 ? folder.st_uid : kNobody;
    group = folder.st_uid != 0 && folder.st_gid != 0 ? folder.st_gid : kNobody;
  }
  int number = MakeUsers(kInsideId, user, group, true, confinement.users, &confinement.emptyNetwork);
  int rootShownAs = -1;
  if (number == 0 && geteuid() == 0 && user != 0 && folder.st_uid == 0) {
    number = MakeUsers(0, kNobody, kNobody, false, rootShownAs, nullptr);
  }
  if (number == 0) {
    number = MakeSharedRoot(confinement, rootShownAs);
    if (rootShownAs >= 0) close(rootShownAs);
    if (number == 0) return "";
    return std::string("the programs' root of their own could not be made (") + std::strerror(number) + ")";
  }
  const auto setting = [](const char* path) {
    std::ifstream file(path);
    std::string value;
    return file >> value ? value : std::string();
  };
  std::string how;
  if (setting("/proc/sys/user/max_user_namespaces") == "0") {
    how = "sysctl user.max_user_namespaces=10000 allows them";
  } else if (setting("/proc/sys/kernel/unprivileged_userns_clone") == "0") {
    how = "sysctl kernel.unprivileged_userns_clone=1 allows them";
  } else if (setting("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") == "1") {
    how = "sysctl kernel.apparmor_restrict_unprivileged_userns=0 allows them";
  } else if (number == EAGAIN) {
    return std::string("no process could be made to try them in (") + std::strerror(number) +
           "; no more processes for this user)";
  } else if (number == EINVAL) {
    how = "a kernel built with user namespaces has them";
  } else {
    how = "the system's policy must allow them to this user";
  }
  return std::string("this system gives a program no user namespace of its own (") + std::strerror(number) + "; " +
         how + ")";
}

void Tell(int pipe, const StartMessage& message) {
  if (write(pipe, &message, sizeof message) < 0) _exit(127);
}

[[noreturn]] void StartConfined(const Confinement& confinement, int order, int report, Reaped* reaped,
                                int previousMounts) {
  const auto notConfined = [report]() {
    Tell(report, {StartMessage::kNotConfined, errno != 0 ? errno : EPERM});
    _exit(127);
  };
  setgroups(0, nullptr);  // root's own groups are dropped; others have none they could drop
  const int runner = static_cast<int>(syscall(SYS_pidfd_open, getppid(), 0));
  if (runner < 0) notConfined();
  // Its namespaces are made within the users' one made once for all the
  // programs, in which this process takes the one user there is, and it
  // shares the one empty network made with it, which no program can
  // change, and a copy of the root made with them. Taking that user ends
  // its parent-death signal and its being dumpable (which its own mapping
  // needs): both are set again.
  char here[PATH_MAX];
  const pid_t parent = getppid();
  if (getcwd(here, sizeof here) == nullptr || setns(confinement.users, CLONE_NEWUSER) != 0 ||
      setns(confinement.emptyNetwork, CLONE_NEWNET) != 0 || setns(confinement.root, CLONE_NEWNS) != 0 ||
      chdir(here) != 0 || setresgid(kInsideId, kInsideId, kInsideId) != 0 ||
      setresuid(kInsideId, kInsideId, kInsideId) != 0) {
    notConfined();
  }
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  if (prctl(PR_SET_DUMPABLE, 1) != 0) notConfined();
  // The first process tells the program's process through one pipe that
  // the namespace's /proc is mounted (each closes the other's end), and
  // the starter tells the first process through the other that the
  // program's process is made.
  int procMounted[2], programMade[2];
  if (unshare(kNamespaces) != 0 || !MapIds(kInsideId, kInsideId) || pipe2(procMounted, O_CLOEXEC) != 0 ||
      pipe2(programMade, O_CLOEXEC) != 0) {
    notConfined();
  }
  // Landlock's ruleset, which the first process fills meanwhile.
  const int ruleset = NewRuleset(confinement);
  if (ruleset < 0) notConfined();
  const pid_t first = ForkSibling();
  if (first == 0) {
    close(procMounted[0]);
    close(programMade[1]);
    BeFirstProcess(confinement, runner, reaped, report, procMounted[1], ruleset, programMade[0]);
  }
  if (first < 0) notConfined();
  const pid_t program = ForkSibling();
  if (program == 0) {
    close(procMounted[1]);
    close(programMade[0]);
    close(programMade[1]);
    if (previousMounts >= 0) close(previousMounts);
    BecomeConfinedProgram(confinement, order, report, procMounted[0], ruleset);
  }
  if (program < 0) notConfined();
  const char made = 1;
  if (write(programMade[1], &made, 1) != 1) notConfined();
  if (previousMounts >= 0) close(previousMounts);
  Tell(report, {.kind = StartMessage::kProcesses, .program = program, .first = first});
  _exit(0);
}

}  // namespace sandbox
