// The processes that descend from this one, found through the lists of
// each process's children in /proc, and where a process stands.
#include "batchrun/runner/descendants_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace runner {
namespace {

// The numbers in a file of /proc that lists processes, added to "into";
// whether it could be read.
bool ReadNumbers(const std::string& path, std::vector<pid_t>& into) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  std::string text;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  close(file);
  const char* at = text.c_str();
  for (char* end = nullptr;; at = end) {
    const long number = std::strtol(at, &end, 10);
    if (end == at) break;
    into.push_back(static_cast<pid_t>(number));
  }
  return got == 0;
}

// The children of the process of that number, added to "into": those of
// each of its threads, which /proc lists apart.
void AddChildren(pid_t pid, std::vector<pid_t>& into) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  DIR* listing = opendir(tasks.c_str());
  if (!listing) return;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') ReadNumbers(tasks + entry->d_name + "/children", into);
  }
  closedir(listing);
}

}  // namespace

std::vector<pid_t> Descendants() {
  std::vector<pid_t> found;
  AddChildren(getpid(), found);
  for (std::size_t at = 0; at < found.size(); ++at) AddChildren(found[at], found);
  return found;
}

Place PlaceOf(pid_t process) {
  Place place;
  const int file = open(("/proc/" + std::to_string(process) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return place;
  char text[512];
  const ssize_t got = read(file, text, sizeof text - 1);
  close(file);
  if (got <= 0) return place;
  text[got] = '\0';
  const char* end = std::strrchr(text, ')');
  char state = 0;
  int parent = 0, group = 0, session = 0;
  if (end && std::sscanf(end + 1, " %c %d %d %d", &state, &parent, &group, &session) == 4) {
    place = {state, parent, group, session};
  }
  return place;
}

bool CanFindDescendants() {
  struct statfs system {};
  const std::string self = std::to_string(getpid());
  char link[32] = {};
  std::vector<pid_t> children;
  return statfs("/proc", &system) == 0 && system.f_type == PROC_SUPER_MAGIC &&
         readlink("/proc/self", link, sizeof link - 1) > 0 && link == self &&
         ReadNumbers("/proc/" + self + "/task/" + self + "/children", children);
}

}  // namespace runner
