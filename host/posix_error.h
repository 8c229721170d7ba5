// The POSIX host's own: the program's error code for a system error number.
#pragma once

#include <string>

namespace host {

// The error code for errno's number, from a call on the file of that name
// (which tells a missing file from a missing folder).
int ErrorFromErrno(int number, const std::string& name = {});

}  // namespace host
