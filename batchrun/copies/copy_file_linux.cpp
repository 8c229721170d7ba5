// The files of batchrun's own copies, found before they are opened: only a
// regular file is copied, so that a pipe or a device never holds a copy up
// or makes it endless (an unconfined script may still copy onto a
// character device, such as the null one), and in a confined script only
// one beneath the current folder, so that a link a program left there
// cannot lead a copy outside it.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "batchrun/copies/copy_file.h"
#include "host/posix_error.h"

namespace copies {
namespace {

// Opens the name relative to the current folder; beneath it only, when
// asked, without a magic link of /proc, and never waiting on a pipe.
int OpenFrom(const std::string& name, std::uint64_t flags, bool beneath) {
  open_how how{};
  // A path's descriptor takes no other flags (openat2 refuses them).
  how.flags = flags | O_CLOEXEC | ((flags & O_PATH) != 0 ? 0 : O_NOCTTY | O_NONBLOCK);
  how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
  if (beneath) how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long opened = syscall(SYS_openat2, AT_FDCWD, name.c_str(), &how, sizeof how);
    // Where the call is missing (a kernel before 5.6, or an emulator), an
    // unconfined copy opens the name as it leads, as openat2 would.
    if (opened < 0 && errno == ENOSYS && !beneath) {
      opened = openat(AT_FDCWD, name.c_str(), static_cast<int>(how.flags), static_cast<mode_t>(how.mode));
    }
    if (opened >= 0 || errno != EINTR) return static_cast<int>(opened);
  }
}

// What was found at the name: a regular file, held by the descriptor, a
// folder, which the host's own open refuses as it always does, or, where
// allowed, a character device such as the null one.
CopyFile Found(int held, const std::string& name, bool beneath, bool deviceAllowed) {
  struct stat info {};
  CopyFile file;
  if (fstat(held, &info) != 0) {
    file.error = host::ErrorFromErrno(errno, name);
  } else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !(deviceAllowed && S_ISCHR(info.st_mode))) {
    file.refused = CopyFile::kNotAFile;
  } else {
    // Through the descriptor, the host opens exactly the file found.
    file.name = beneath ? "/proc/self/fd/" + std::to_string(held) : name;
    file.held = held;
    return file;
  }
  close(held);
  return file;
}

// Why the name leads to no file: out of the folder, in a confined script,
// by a name that starts outside, a link that leads out or one of /proc's
// magic links, which the name reaches when followed without the folder's
// bounds; else the system's reason, a loop of links among them.
CopyFile NotFound(const std::string& name, bool beneath) {
  const int number = errno;
  CopyFile file;
  bool outside = beneath && number == EXDEV;
  if (beneath && number == ELOOP) {
    const int unbounded = OpenFrom(name, O_PATH, false);
    outside = unbounded >= 0;
    if (unbounded >= 0) close(unbounded);
  }
  if (outside) {
    file.refused = CopyFile::kOutside;
  } else {
    file.error = host::ErrorFromErrno(number, name);
  }
  return file;
}

}  // namespace

CopyFile FindCopySource(std::string_view name, bool beneath) {
  const std::string path(name);
  const int held = OpenFrom(path, O_PATH, beneath);
  if (held < 0) return NotFound(path, beneath);
  return Found(held, path, beneath, false);
}

CopyFile FindCopyTarget(std::string_view name, bool beneath) {
  const std::string path(name);
  int held = OpenFrom(path, O_PATH, beneath);
  // A target that is not there yet is made, empty, where its name leads.
  if (held < 0 && errno == ENOENT && beneath) held = OpenFrom(path, O_WRONLY | O_CREAT, true);
  if (held < 0 && errno == ENOENT && !beneath) return CopyFile{.name = path};
  if (held < 0) return NotFound(path, beneath);
  return Found(held, path, beneath, !beneath);
}

void Release(const CopyFile& file) {
  if (file.held >= 0) close(file.held);
}

std::vector<std::string> FolderNames(std::string_view folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.empty() ? "." : std::string(folder).c_str());
  if (!listing) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(listing);
  return names;
}

}  // namespace copies
