/*
 * Gives fuzz entries file paths inside one temporary folder, made by mkdtemp under TMPDIR (or /tmp
 * when unset or empty) on the first PathFor call and removed with all its contents when the
 * process ends; WriteBytes stores an input's bytes in such a file.
 */
#include "FuzzFiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fuzzfiles {

namespace {

// Removes the folder and what the entries left in it when the process ends.
struct Folder {
  std::string path;
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/corvfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

}  // namespace

std::string PathFor(const std::string& name) {
  static Folder folder;
  return folder.path + "/" + name;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // An empty input writes nothing and still succeeds, leaving an empty file.
  const bool ok = (size == 0 || std::fwrite(data, 1, size, file) == size);
  return std::fclose(file) == 0 && ok;
}

}  // namespace fuzzfiles
