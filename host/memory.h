// A host held in memory, for the fuzz targets: named files are strings,
// and reads hand over no more than a set number of bytes at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace memory_host {

// Forgets every file and handle; reads are again unlimited and never fail.
void Reset();
void SetFile(std::string_view name, std::string_view bytes);
std::optional<std::string> File(std::string_view name);
// The most bytes that one read hands over, however many were asked for.
void SetReadLimit(std::size_t bytes);
// The bytes of a file from this offset on cannot be read: a read that
// would hand one of them over fails with the general failure code.
void SetReadFailure(std::size_t offset);

}  // namespace memory_host
