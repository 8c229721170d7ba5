// A confined program's /proc as container engines leave it: the kernel's
// settings read-only, the files that tell what the kernel holds for every
// process on the machine masked, and the first process of its world
// showing nothing of batchrun's command line.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchrun/sandbox/walls_linux.h"

namespace sandbox {
namespace {

// Read-only: the kernel's settings, and what sets its interrupts, buses
// and file systems.
constexpr const char* kReadOnly[] = {"sys", "sysrq-trigger", "irq", "bus", "fs"};

// Masked by the null device: the keys of every user, the kernel's memory,
// its timers, its scheduler's state, the latencies of every process.
constexpr const char* kMaskedFiles[] = {"keys",        "key-users",     "kcore",       "timer_list",
                                        "sched_debug", "latency_stats", "timer_stats", "kallsyms"};

// Masked by an empty folder: the machine's power, sound and disk devices.
constexpr const char* kMaskedFolders[] = {"acpi", "asound", "scsi"};

// Puts a copy of what the root holds at that name (relative to it) over
// the place in its /proc, with these attributes; a place this kernel
// lacks is left out.
bool Cover(int root, const char* from, const std::string& place, std::uint64_t attributes) {
  struct stat info {};
  if (fstatat(root, place.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  const int tree = open_tree(root, from, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
  if (tree < 0) return false;
  mount_attr attr{};
  attr.attr_set = attributes;
  bool covered = mount_setattr(tree, "", AT_EMPTY_PATH, &attr, sizeof attr) == 0 &&
                 move_mount(tree, "", root, place.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0;
  const int number = errno;
  close(tree);
  errno = number;
  return covered;
}

// Puts an empty read-only folder over the place, when this kernel has it.
bool Empty(int root, const std::string& place, std::uint64_t attributes) {
  struct stat info {};
  if (fstatat(root, place.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  const int context = fsopen("tmpfs", FSOPEN_CLOEXEC);
  if (context < 0) return false;
  int empty = -1;
  if (fsconfig(context, FSCONFIG_SET_STRING, "mode", "0555", 0) == 0 &&
      fsconfig(context, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0) {
    empty = fsmount(context, FSMOUNT_CLOEXEC, static_cast<unsigned>(attributes));
  }
  close(context);
  const bool covered = empty >= 0 && move_mount(empty, "", root, place.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0;
  const int number = errno;
  if (empty >= 0) close(empty);
  errno = number;
  return covered;
}

}  // namespace

bool MaskProc(int root) {
  constexpr std::uint64_t kHeld = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC;
  for (const char* name : kReadOnly) {
    const std::string place = "proc/" + std::string(name);
    if (!Cover(root, place.c_str(), place, kHeld)) return false;
  }
  for (const char* name : kMaskedFiles) {
    // The null device's mount must let it be a device.
    if (!Cover(root, "dev/null", "proc/" + std::string(name), kHeld & ~static_cast<std::uint64_t>(MOUNT_ATTR_NODEV)))
      return false;
  }
  // An empty folder over each: a read-only tmpfs of its own.
  bool masked = true;
  for (const char* name : kMaskedFolders) masked = masked && Empty(root, "proc/" + std::string(name), kHeld);
  return masked;
}

void HideCommandLine() {
  // Its command line's place in its memory: the 48th and 49th fields of
  // its stat, counted after the name, which may hold spaces.
  char stat[1024];
  const int file = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  const ssize_t got = read(file, stat, sizeof stat - 1);
  close(file);
  if (got <= 0) return;
  stat[got] = '\0';
  const char* at = std::strrchr(stat, ')');
  if (at == nullptr) return;
  unsigned long start = 0, end = 0;
  for (int field = 2; field < 49 && at != nullptr; ++field) {
    at = std::strchr(at + 1, ' ');
    if (at == nullptr) return;
    if (field == 47) start = std::strtoul(at + 1, nullptr, 10);
    if (field == 48) end = std::strtoul(at + 1, nullptr, 10);
  }
  if (start != 0 && end > start) std::memset(reinterpret_cast<void*>(start), 0, end - start);
}

}  // namespace sandbox
