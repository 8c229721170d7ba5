// The host layer on a POSIX system: the process's start, files by name,
// error codes, the device query and the interrupt signal. Running a program
// for batchrun is in posix_run.cpp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/break_hook.h"
#include "host/host.h"
#include "host/posix_error.h"

namespace host {
namespace {

// Before the program starts: descriptors 0, 1 and 2 are made sure of, a
// closed one getting the null device, so that no file the program opens
// takes a standard stream's number and gets its reports written into it. A
// pipe whose reader has gone fails the write instead of ending the process.
const bool started = [] {
  for (int standard = 0; standard <= 2; ++standard) {
    if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is taken, and the ones below are open.
    if (open("/dev/null", O_RDWR) < 0) open("/", O_RDONLY | O_DIRECTORY);
  }
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The files open for reading, so that creating one of them is refused.
struct ReadFile {
  Handle handle;
  dev_t device;
  ino_t inode;
};
std::vector<ReadFile> readFiles;

volatile sig_atomic_t interruptSeen = 0;
bool watching = false;
sigset_t interruptOnly;  // the set of the interrupt signal alone

void NoteInterrupt(int) { interruptSeen = 1; }

// True once for each Ctrl-Break, which is taken.
bool Interrupted() {
  if (!interruptSeen) return false;
  interruptSeen = 0;
  return true;
}

// The test programs' break right after a call's look (host/break_hook.h):
// the signal itself, raised, so that its own handler notes it.
bool breakAfterLook = false;
void AfterLook() {
  if (!breakAfterLook) return;
  breakAfterLook = false;
  raise(SIGINT);
}

// The kind of file of each handle the program opened, taken when it was
// opened: reads and writes of regular files and block devices never wait,
// and the device query needs no further system call.
constexpr int kKnownHandles = 64;
struct Known {
  bool recorded = false;
  mode_t mode = 0;
};
Known known[kKnownHandles];

void Remember(Handle handle, mode_t mode) {
  if (handle >= 0 && handle < kKnownHandles) known[handle] = {true, mode};
}

bool NeverWaits(Handle handle) {
  if (handle < 0 || handle >= kKnownHandles || !known[handle].recorded) return false;
  return S_ISREG(known[handle].mode) || S_ISBLK(known[handle].mode);
}

// Waits until the handle is ready, letting Ctrl-Break in meanwhile, so that
// a program waiting on a slow input such as a pipe can still be stopped.
// The signal is held back from the last look at the flag until ppoll lets it
// in, so that one coming just before the wait still ends it.
bool WaitReady(Handle handle, short events) {
  if (!watching || NeverWaits(handle)) return true;
  pollfd ready{handle, events, 0};
  sigset_t running;
  sigprocmask(SIG_BLOCK, &interruptOnly, &running);
  bool interrupted = Interrupted();
  while (!interrupted && ppoll(&ready, 1, nullptr, &running) < 0 && errno == EINTR) {
    interrupted = Interrupted();
  }
  sigprocmask(SIG_SETMASK, &running, nullptr);
  return !interrupted;  // on any other failure the read or write itself tells what is wrong
}

// A break that came during an open or a create is reported once the call
// has done its work: a file opened stays open, for the caller to close.
Opened TakenDuring(Opened file) {
  if (Interrupted()) file.error = kInterrupted;
  return file;
}

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int ErrorFromErrno(int number, const std::string& name) {
  switch (number) {
    case ENOENT: {
      const auto slash = name.rfind('/');
      if (slash != std::string::npos && !DirectoryExists(name.substr(0, slash + 1))) return kPathNotFound;
      return kFileNotFound;
    }
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    case EPIPE:
      return kNoData;
    default:
      return kGeneralFailure;
  }
}

namespace {

// Sleeps a moment, letting Ctrl-Break in; false when it came.
bool Pause() {
  const timespec moment{0, 10'000'000};
  return !(ppoll(nullptr, 0, &moment, nullptr) < 0 && errno == EINTR && Interrupted());
}

bool IsPipe(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// While interrupts are watched, files are opened and used without blocking:
// the waiting is done in ppoll or Pause, where Ctrl-Break can reach it.
// Elsewhere it sets a flag that the next host call takes.
Opened OpenAs(std::string_view name, int flags) {
  const std::string path(name);
  if (watching) flags |= O_NONBLOCK;
  for (;;) {
    if (Interrupted()) return {-1, kInterrupted};
    AfterLook();
    const int handle = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (handle >= 0) return {handle, kOk};
    if (errno == ENXIO && watching && IsPipe(path)) {  // a pipe that nobody reads yet
      if (!Pause()) return {-1, kInterrupted};
    } else if (errno != EINTR) {
      return {-1, ErrorFromErrno(errno, path)};
    }
  }
}

}  // namespace

Opened OpenRead(std::string_view name) {
  Opened file = OpenAs(name, O_RDONLY);
  if (file.error != kOk) return TakenDuring(file);
  struct stat info {};
  if (fstat(file.handle, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? kAccessDenied : ErrorFromErrno(errno);
    close(file.handle);
    return TakenDuring({-1, error});
  }
  readFiles.push_back({file.handle, info.st_dev, info.st_ino});
  Remember(file.handle, info.st_mode);
  return TakenDuring(file);
}

// The file is opened without truncating it, so that one open for reading
// can be refused while it is still whole, and so that a break that came
// before the open, or during it, leaves it whole: the last look comes
// after the open, and only then is the file emptied.
Opened Create(std::string_view name) {
  Opened file = OpenAs(name, O_WRONLY | O_CREAT);
  if (file.error != kOk) return TakenDuring(file);
  struct stat info {};
  int error = fstat(file.handle, &info) == 0 ? kOk : ErrorFromErrno(errno);
  const auto same = [&info](const ReadFile& open) { return open.device == info.st_dev && open.inode == info.st_ino; };
  if (error == kOk && std::ranges::any_of(readFiles, same)) error = kSharingViolation;
  if (error == kOk && Interrupted()) error = kInterrupted;
  if (error == kOk && S_ISREG(info.st_mode) && ftruncate(file.handle, 0) != 0) error = ErrorFromErrno(errno);
  if (error != kOk) {
    close(file.handle);
    return TakenDuring({-1, error});
  }
  Remember(file.handle, info.st_mode);
  return TakenDuring(file);
}

Transfer Read(Handle handle, std::span<char> into) {
  for (;;) {
    if (Interrupted()) return {0, kInterrupted};
    AfterLook();
    if (!WaitReady(handle, POLLIN)) return {0, kInterrupted};
    const ssize_t count = read(handle, into.data(), into.size());
    if (count >= 0) return {static_cast<std::size_t>(count), Interrupted() ? kInterrupted : kOk};
    if (errno != EINTR && errno != EAGAIN) return {0, ErrorFromErrno(errno)};
  }
}

Transfer Write(Handle handle, std::span<const char> block) {
  Transfer done;
  while (done.count < block.size()) {
    if (Interrupted()) return {done.count, kInterrupted};
    AfterLook();
    if (!WaitReady(handle, POLLOUT)) return {done.count, kInterrupted};
    const ssize_t count = write(handle, block.data() + done.count, block.size() - done.count);
    if (count > 0) {
      done.count += static_cast<std::size_t>(count);
    } else if (count == 0) {
      return {done.count, kDiskFull};
    } else if (errno != EINTR && errno != EAGAIN) {
      return {done.count, ErrorFromErrno(errno)};
    }
  }
  if (Interrupted()) done.error = kInterrupted;
  return done;
}

// The handle is closed whatever the break: one that came before the close
// is reported as one that came during it.
int Close(Handle handle) {
  std::erase_if(readFiles, [handle](const ReadFile& open) { return open.handle == handle; });
  if (handle >= 0 && handle < kKnownHandles) known[handle] = {};
  const int error = close(handle) != 0 && errno != EINTR ? ErrorFromErrno(errno) : kOk;
  return Interrupted() ? kInterrupted : error;
}

Device QueryDevice(Handle handle) {
  bool character = false;
  if (handle >= 0 && handle < kKnownHandles && known[handle].recorded) {
    character = S_ISCHR(known[handle].mode);
  } else {
    struct stat info {};
    character = fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
  }
  return {character, Interrupted() ? kInterrupted : kOk};
}

Handle StandardOutput() { return STDOUT_FILENO; }
Handle StandardError() { return STDERR_FILENO; }

std::string ProgramFileName() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return {};
  const std::string_view full(path, static_cast<std::size_t>(length));
  return std::string(full.substr(full.rfind('/') + 1));
}

// The console shows the bytes of file text as they are.
std::string ConsoleText(std::string_view text) { return std::string(text); }

void WatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigemptyset(&interruptOnly);
  sigaddset(&interruptOnly, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interruptOnly, nullptr);  // also when the parent held it back
  watching = true;
}

// The signal is held back from here to the exit, which discards it.
bool StopWatchingInterrupt() {
  if (!watching) return false;
  sigprocmask(SIG_BLOCK, &interruptOnly, nullptr);
  watching = false;
  return Interrupted();
}

void BreakAfterNextLook() { breakAfterLook = true; }

void Exit(int code) { std::exit(code); }

}  // namespace host
