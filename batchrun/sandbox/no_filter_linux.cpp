// The system-call filters of a batchrun built where the target has no
// libseccomp: there are none to lay, so a confinement is refused with the
// reason, never made with the other two walls alone.
#include <cerrno>
#include <string>
#include <vector>

#include "batchrun/sandbox/sandbox.h"
#include "batchrun/sandbox/walls_linux.h"

namespace sandbox {

std::vector<std::string> MakeCallFilters(std::string& why) {
  why = "this batchrun was built without libseccomp, so it has no system-call filter to lay";
  return {};
}

bool LayCallFilters(const Confinement&) {
  errno = ENOSYS;
  return false;
}

}  // namespace sandbox
