// Writing the current image out as TI-Text for inspection (packed words, no end mark).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/Timing.h"

namespace {

constexpr int kCharsPerLine = 32;
constexpr size_t kAddressDigits = 5;

std::string Render(const CorvBSLHost& host) {
  const std::string& text = host.imageText;
  std::string out;
  out.reserve(text.size() + text.size() / kCharsPerLine + 64);
  int lineCount = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == '@') {
      const size_t digits = std::min(kAddressDigits, text.size() - pos - 1);
      out.append(text, pos, 1 + digits);
      out += '\n';
      pos += 1 + digits;
      lineCount = 0;
      continue;
    }
    out += text[pos++];
    if (++lineCount == kCharsPerLine) {
      out += '\n';
      lineCount = 0;
    }
  }
  char tail[128];
  const uint32_t* v = host.vectors;
  std::snprintf(tail, sizeof tail,
                "\n@%X\n%04X%04X%04X%04X%04X%04X%04X%04X\n%04X%04X%04X%04X%04X%04X%04X%04X\n", 0xFFE0u,
                v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                v[14], v[15]);
  out += tail;
  return out;
}

}  // namespace

int32_t BSLWriteTIFile(CorvBSLHost& host, const char* path) {
  const uint32_t start = TickMs();
  if (path == nullptr || path[0] == '\0') {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLWriteTIFile called without a file name");
    return corv::kErrMissingArgument;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    const int error = errno;
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLWriteTIFile got error %d trying to open datafile %s", error, path);
    return corv::PlatformError(error);
  }
  const std::string out = Render(host);
  const size_t written = std::fwrite(out.data(), 1, out.size(), file);
  int error = written == out.size() ? 0 : (errno != 0 ? errno : EIO);
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    // A short file on a full disk must not pass for the image.
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLWriteTIFile got error %d writing datafile %s", error, path);
    return corv::PlatformError(error);
  }
  CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLWriteTIFile wrote file %s (%d ms)", path,
           static_cast<int>(TickMs() - start));
  return corv::kOk;
}
