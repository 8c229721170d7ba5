// batchrun's copies on Linux: the names in a folder, which a copy's
// wildcard matches, and the files a copy reads and writes, found before
// they are opened and held to the folder in a confined script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace copies {

// The names of the entries in the folder ("" for the current one), without
// "." and "..", or none when it cannot be read.
std::vector<std::string> FolderNames(std::string_view folder);

// A file that one of batchrun's own copies reads or writes, found before
// it is opened: the name by which the host's OpenRead or Create reaches
// exactly that file, or why the copy may not use it. Only a regular file
// (or a folder, which the host refuses as it always does) is found, never
// a pipe, and never after waiting; a target may also be a character
// device, but not in a confined script, whose files are found beneath the
// current folder only, so that no link there leads it out.
struct CopyFile {
  enum Refusal { kNone, kOutside, kNotAFile } refused = kNone;
  int error = host::kOk;  // the host's error code when the name leads nowhere
  std::string name;
  int held = -1;  // what holds the file found, until it is released
};

CopyFile FindCopySource(std::string_view name, bool beneath);
// A target that is not there is made where its name leads, when beneath
// the folder; otherwise the host's Create makes it.
CopyFile FindCopyTarget(std::string_view name, bool beneath);
void Release(const CopyFile& file);

}  // namespace copies
