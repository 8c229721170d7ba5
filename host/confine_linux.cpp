// Confining a program on Linux with Landlock: the kernel's interface asked
// for its version once, and in the program's own process a ruleset of the
// folders and files it may use, laid on it with no new privileges.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/confine.h"

namespace host {
namespace {

// What the kernel's own header on an older build machine may lack: the
// access rights and scopes of later versions of the interface, numbered as
// the kernel numbers them, and the ruleset's attributes with the fields
// they came with. A kernel that knows fewer fields takes the longer
// attributes as long as those it does not know are 0.
constexpr std::uint64_t kTruncate = 1ULL << 14;        // version 3
constexpr std::uint64_t kIoctlDevice = 1ULL << 15;     // version 5
constexpr std::uint64_t kBindTcp = 1ULL << 0;          // version 4
constexpr std::uint64_t kConnectTcp = 1ULL << 1;       // version 4
constexpr std::uint64_t kAbstractSockets = 1ULL << 0;  // version 6
constexpr std::uint64_t kSignals = 1ULL << 1;          // version 6

struct RulesetAttributes {
  std::uint64_t handledFiles;
  std::uint64_t handledNetwork;  // version 4
  std::uint64_t scoped;          // version 6
};

// The file-system rights of each version, in order.
constexpr std::uint64_t kFilesOfVersion1 = (1ULL << 13) - 1;  // running a file up to making a symbolic link
constexpr std::uint64_t kRefer = LANDLOCK_ACCESS_FS_REFER;    // version 2

constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kRun = kRead | LANDLOCK_ACCESS_FS_EXECUTE;
constexpr std::uint64_t kReadWrite = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | kTruncate;
// The rights that a rule on a file, not a folder, may grant.
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | kReadWrite | kIoctlDevice;
// In the folder the program runs in: everything but making devices and
// controlling them.
constexpr std::uint64_t kOwnFolder =
    (kFilesOfVersion1 | kRefer | kTruncate) & ~(LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK);

// The places a confined program may use. The current folder is its own;
// the system's program and library folders may be read and run; of /etc
// only what the dynamic loader and the C library read to start a program
// and to name its time zone and users (not the whole of /etc, which holds
// keys); the null, zero and full devices may be read and written, the
// random ones read; its own process's entries in /proc read, which the
// child opens for itself. A place this system lacks is left out.
struct Rule {
  const char* path;
  std::uint64_t access;
};
constexpr const char* kOwn = ".";
constexpr Rule kRules[] = {
    {kOwn, kOwnFolder},
    {"/usr", kRun},
    {"/bin", kRun},
    {"/sbin", kRun},
    {"/lib", kRun},
    {"/lib32", kRun},
    {"/lib64", kRun},
    {"/libx32", kRun},
    {"/etc/ld.so.cache", kRead},
    {"/etc/ld.so.conf", kRead},
    {"/etc/ld.so.conf.d", kRead},
    {"/etc/ld.so.preload", kRead},
    {"/etc/localtime", kRead},
    {"/etc/nsswitch.conf", kRead},
    {"/etc/passwd", kRead},
    {"/etc/group", kRead},
    {"/dev/null", kReadWrite},
    {"/dev/zero", kReadWrite},
    {"/dev/full", kReadWrite},
    {"/dev/random", kRead},
    {"/dev/urandom", kRead},
    {"/proc/self", kRead},
};

// What each later version of the interface can confine, and what is left
// unconfined without it; without the second version's refer right, moving
// a file between folders is refused outright, which confines more.
struct Later {
  long version;
  std::uint64_t files = 0;
  std::uint64_t network = 0;
  std::uint64_t scopes = 0;
  const char* notSet = nullptr;
};
constexpr Later kLater[] = {
    {.version = 2, .files = kRefer},
    {.version = 3, .files = kTruncate, .notSet = "truncating a file outside the folder"},
    {.version = 4, .network = kBindTcp | kConnectTcp, .notSet = "TCP connections and binds"},
    {.version = 5, .files = kIoctlDevice, .notSet = "device controls (ioctl) on the null, zero and random devices"},
    {.version = 6,
     .scopes = kAbstractSockets | kSignals,
     .notSet = "signals and abstract sockets to processes outside it"},
};

long CreateRuleset(const RulesetAttributes* attributes, std::size_t size, std::uint32_t flags) {
  return syscall(SYS_landlock_create_ruleset, attributes, size, flags);
}

// Grants the rule's rights, those the ruleset holds back, beneath the path.
bool Add(int ruleset, const Rule& rule, std::uint64_t handled) {
  const int beneath = open(rule.path, O_PATH | O_CLOEXEC);
  if (beneath < 0) return rule.path != kOwn;
  struct stat info {};
  bool added = fstat(beneath, &info) == 0;
  landlock_path_beneath_attr grant{rule.access & handled & (S_ISDIR(info.st_mode) ? ~0ULL : kFileRights), beneath};
  if (added && grant.allowed_access != 0)
    added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &grant, 0) == 0;
  const int number = errno;
  close(beneath);
  errno = number;
  return added;
}

}  // namespace

Confinement PrepareConfinement() {
  Confinement confinement;
  const long version = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version < 1) {
    if (version >= 0 || errno == ENOSYS) {
      confinement.whyNone = "this kernel has no Landlock";
    } else if (errno == EOPNOTSUPP) {
      confinement.whyNone = "this kernel's Landlock is turned off";
    } else {
      confinement.whyNone = std::string("this kernel's Landlock cannot be asked: ") + std::strerror(errno);
    }
    return confinement;
  }
  confinement.version = static_cast<int>(version);
  confinement.files = kFilesOfVersion1;
  for (const Later& later : kLater) {
    if (version >= later.version) {
      confinement.files |= later.files;
      confinement.network |= later.network;
      confinement.scopes |= later.scopes;
    } else if (later.notSet != nullptr) {
      confinement.notSet.push_back(later.notSet);
    }
  }
  return confinement;
}

bool Confine(const Confinement& confinement) {
  const RulesetAttributes attributes{confinement.files, confinement.network, confinement.scopes};
  const long created = CreateRuleset(&attributes, sizeof attributes, 0);
  if (created < 0) return false;
  const int ruleset = static_cast<int>(created);
  bool confined = true;
  for (const Rule& rule : kRules) {
    confined = confined && Add(ruleset, rule, confinement.files);
  }
  confined =
      confined && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  const int number = errno;
  close(ruleset);
  errno = number;
  return confined;
}

}  // namespace host
