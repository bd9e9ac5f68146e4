// Helpers for the loader host tests: scratch folders, files, and reading a packed image back into
// flash bytes without the host's code.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "FileText.h"

namespace bsltest {

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A fresh folder for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "bsltest.XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct PackedSegment {
  uint32_t start;
  std::vector<uint8_t> bytes;
};

// Splits a packed text ("@AAAAA" then words high byte first) into its segments.
inline std::vector<PackedSegment> Unpack(const std::string& text) {
  std::vector<PackedSegment> segments;
  size_t pos = 0;
  while (pos < text.size()) {
    EXPECT_EQ(text[pos], '@') << "at " << pos;
    if (text[pos] != '@' || pos + 6 > text.size()) break;
    PackedSegment segment{static_cast<uint32_t>(std::stoul(text.substr(pos + 1, 5), nullptr, 16)), {}};
    pos += 6;
    while (pos + 4 <= text.size() && text[pos] != '@') {
      const unsigned long word = std::stoul(text.substr(pos, 4), nullptr, 16);
      segment.bytes.push_back(static_cast<uint8_t>(word & 0xFF));
      segment.bytes.push_back(static_cast<uint8_t>(word >> 8));
      pos += 4;
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

// The flash as a device would hold it after programming the text and the vectors.
inline std::vector<uint8_t> FlashOf(const std::string& text, const uint32_t* vectors) {
  std::vector<uint8_t> flash(0x10000, 0xFF);
  for (const PackedSegment& segment : Unpack(text)) {
    for (size_t i = 0; i < segment.bytes.size() && segment.start + i < flash.size(); ++i) {
      flash[segment.start + i] = segment.bytes[i];
    }
  }
  for (int i = 0; i < 16; ++i) {
    flash[0xFFE0 + 2 * i] = static_cast<uint8_t>(vectors[i] & 0xFF);
    flash[0xFFE0 + 2 * i + 1] = static_cast<uint8_t>(vectors[i] >> 8);
  }
  return flash;
}

inline int64_t SignedSum(const std::string& text) {
  int64_t sum = 0;
  for (char c : text) sum += static_cast<int8_t>(c);
  return sum;
}

// Runs a shell command; returns its exit status.
inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace bsltest
