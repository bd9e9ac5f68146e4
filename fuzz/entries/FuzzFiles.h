// Files for the entries whose parser reads a path: one private folder per process, made once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzfiles {

// `name` inside the process's folder (created on first use under $TMPDIR or /tmp).
std::string PathFor(const std::string& name);
// Writes the bytes to `path`, replacing it. False when it could not be written.
bool WriteBytes(const std::string& path, const uint8_t* data, size_t size);

}  // namespace fuzzfiles
