// Confining a program on Linux with Landlock: the kernel's interface asked
// for its version once, and for each program a ruleset of the folders and
// files it may use, made by its world's starter, filled by the world's
// first process and laid on the program's own process, with no new
// privileges, as its last step before it waits for its name.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "batchrun/sandbox/sandbox.h"
#include "batchrun/sandbox/walls_linux.h"

namespace sandbox {
namespace {

// What the kernel's own header on an older build machine may lack: the
// access rights and scopes of later versions of the interface, numbered as
// the kernel numbers them (its uapi header of version 7.2 defines them all
// up to version 10; what version 11 adds is not taken, as no header here
// defines it), and the ruleset's attributes with the fields they came
// with. A kernel that knows fewer fields takes the longer attributes as
// long as those it does not know are 0.
constexpr std::uint64_t kTruncate = 1ULL << 14;        // version 3
constexpr std::uint64_t kIoctlDevice = 1ULL << 15;     // version 5
constexpr std::uint64_t kResolveUnix = 1ULL << 16;     // version 9: reaching a Unix socket by its file's name
constexpr std::uint64_t kBindTcp = 1ULL << 0;          // version 4
constexpr std::uint64_t kConnectTcp = 1ULL << 1;       // version 4
constexpr std::uint64_t kBindUdp = 1ULL << 2;          // version 10
constexpr std::uint64_t kConnectSendUdp = 1ULL << 3;   // version 10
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
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | kReadWrite | kIoctlDevice | kResolveUnix;
// In the folder the program runs in: everything but making devices and
// controlling them.
constexpr std::uint64_t kOwnFolder = (kFilesOfVersion1 | kRefer | kTruncate | kResolveUnix) &
                                     ~(LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK);

// The places a confined program may use: the current folder is its own;
// the system's places (batchrun/sandbox/walls_linux.h) as they are held there; its
// /proc, of its own process namespace, read. A place
// this system lacks is left out.
constexpr std::string_view kOwn = ".";

// What each later version of the interface can keep a program from, and
// what this second wall then leaves to the namespaces alone without it;
// without the second version's refer right, moving a file between folders
// is refused outright, which confines more. Versions 7 and 8 add only
// ways to log and to confine every thread, which a program's single
// thread before its exec does not need.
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
    {.version = 6, .scopes = kAbstractSockets | kSignals, .notSet = "signals and abstract sockets outside it"},
    {.version = 9, .files = kResolveUnix, .notSet = "Unix sockets named in the file system outside it"},
    {.version = 10, .network = kBindUdp | kConnectSendUdp, .notSet = "UDP"},
};

long CreateRuleset(const RulesetAttributes* attributes, std::size_t size, std::uint32_t flags) {
  return syscall(SYS_landlock_create_ruleset, attributes, size, flags);
}

// Grants the rule's rights, those the ruleset holds back, beneath the path.
bool Add(int ruleset, const std::string& path, std::uint64_t access, std::uint64_t handled) {
  const int beneath = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (beneath < 0) return path != kOwn;
  struct stat info {};
  bool added = fstat(beneath, &info) == 0;
  landlock_path_beneath_attr grant{access & handled & (S_ISDIR(info.st_mode) ? ~0ULL : kFileRights), beneath};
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
  confinement.whyNone = MakeSharedNamespaces(confinement);
  if (!confinement.whyNone.empty()) return confinement;
  confinement.callFilters = MakeCallFilters(confinement.whyNone);
  if (!confinement.whyNone.empty()) return confinement;
  confinement.version = static_cast<int>(version);
  confinement.landlockHeldFiles = kFilesOfVersion1;
  for (const Later& later : kLater) {
    if (version >= later.version) {
      confinement.landlockHeldFiles |= later.files;
      confinement.landlockHeldNetwork |= later.network;
      confinement.landlockHeldScopes |= later.scopes;
    } else if (later.notSet != nullptr) {
      confinement.notSet.push_back(later.notSet);
    }
  }
  return confinement;
}

int NewRuleset(const Confinement& confinement) {
  const RulesetAttributes attributes{confinement.landlockHeldFiles, confinement.landlockHeldNetwork,
                                     confinement.landlockHeldScopes};
  return static_cast<int>(CreateRuleset(&attributes, sizeof attributes, 0));  // always closed on exec
}

bool AddRules(const Confinement& confinement, int ruleset) {
  const std::uint64_t handled = confinement.landlockHeldFiles;
  bool confined = Add(ruleset, std::string(kOwn), kOwnFolder, handled);
  for (const char* path : kSystemFolders) confined = confined && Add(ruleset, path, kRun, handled);
  for (const char* name : kEtcFiles) confined = confined && Add(ruleset, "/etc/" + std::string(name), kRead, handled);
  for (int device = 0; device < std::ssize(kDevices); ++device) {
    const std::uint64_t access = device < kWrittenDevices ? kReadWrite : kRead;
    confined = confined && Add(ruleset, "/dev/" + std::string(kDevices[device]), access, handled);
  }
  return confined && Add(ruleset, "/proc", kRead, handled);
}

bool Confine(int ruleset) {
#ifdef KIT_CONFINE_LEAVE_OUT_LANDLOCK  // a test build's, to show what the other walls hold alone
  const bool confined = true;
#else
  const bool confined = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
#endif
  const int number = errno;
  close(ruleset);
  errno = number;
  return confined;
}

bool LayFilters(const Confinement& confinement) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
#ifdef KIT_CONFINE_LEAVE_OUT_FILTER  // a test build's, to show what the other walls hold alone
  static_cast<void>(confinement);
  return true;
#else
  return LayCallFilters(confinement);
#endif
}

}  // namespace sandbox
