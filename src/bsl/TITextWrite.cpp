// Writing the current image out as TI-Text: the packed-word dump for inspection (no end mark), and
// standard TI-Text that this program and other tools read back.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/Timing.h"

namespace {

constexpr int kCharsPerLine = 32;
constexpr size_t kAddressDigits = 5;
constexpr size_t kBytesPerLine = 16;

// Copies the packed text as it is, putting each "@AAAAA" address on its own line and breaking word
// digits every 32 characters (eight words). It then appends the vector table at FFE0 as two lines
// of eight stored word values, with no end mark.
std::string Render(const CorvBSLHost& host) {
  const std::string& text = host.imageText;
  std::string out;
  out.reserve(text.size() + text.size() / kCharsPerLine + 64);
  int lineCount = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == '@') {
      // An "@" near the end of the text with fewer than five characters after it takes only what
      // is there, so the copy never reads past the text.
      const size_t digits = std::min(kAddressDigits, text.size() - pos - 1);
      out.append(text, pos, 1 + digits);
      out += '\n';
      pos += 1 + digits;
      // Each segment's data restarts the line count, so breaks fall at 32 characters after the
      // address.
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

// Returns -1 for any other character; the parser in RenderStandard stops on that.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Sixteen bytes per line, separated by spaces, and the last byte always ends its line. For
// example, 20 bytes give one line of 16 and one of 4; an empty run writes nothing.
void AppendByteLines(const std::vector<uint8_t>& bytes, std::string& out) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", bytes[i]);
    out += text;
    out += (i % kBytesPerLine == kBytesPerLine - 1 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
}

// The packed text holds "@AAAAA" runs of words, high byte first; the file holds bytes in memory order.
std::string RenderStandard(const CorvBSLHost& host) {
  const std::string& text = host.imageText;
  std::string out;
  out.reserve(text.size() * 2);
  std::vector<uint8_t> bytes;
  auto flush = [&]() {
    AppendByteLines(bytes, out);
    bytes.clear();
  };
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == '@') {
      flush();
      uint32_t address = 0;
      size_t digits = 0;
      ++pos;
      // Reads at most five digits and stops at the first one that is not hexadecimal.
      while (digits < kAddressDigits && pos < text.size() && HexDigit(text[pos]) >= 0) {
        address = address * 16 + static_cast<uint32_t>(HexDigit(text[pos++]));
        ++digits;
      }
      char head[16];
      // %04X pads to at least four digits but never cuts, so 10000 keeps all five.
      std::snprintf(head, sizeof head, "@%04X\n", address);
      out += head;
      continue;
    }
    // A partial word or a non-hex digit ends the conversion, and any text after it is dropped.
    if (pos + 4 > text.size()) break;
    int nibbles[4];
    for (int k = 0; k < 4; ++k) nibbles[k] = HexDigit(text[pos + static_cast<size_t>(k)]);
    if (nibbles[0] < 0 || nibbles[1] < 0 || nibbles[2] < 0 || nibbles[3] < 0) break;
    // Packed words are high byte first, so "1234" becomes the bytes 34 12 in memory order.
    bytes.push_back(static_cast<uint8_t>(nibbles[2] << 4 | nibbles[3]));
    bytes.push_back(static_cast<uint8_t>(nibbles[0] << 4 | nibbles[1]));
    pos += 4;
  }
  // The last run's pending bytes must be written before the vector header, or they would appear
  // under @FFE0.
  flush();
  out += "@FFE0\n";
  // Vectors go low byte first, so 0xF800 becomes the bytes 00 F8.
  for (const uint32_t vector : host.vectors) {
    bytes.push_back(static_cast<uint8_t>(vector & 0xFF));
    bytes.push_back(static_cast<uint8_t>((vector >> 8) & 0xFF));
  }
  flush();
  // The "q" end mark is what BSLLoadTIFile requires; without it the file is rejected as cut short.
  out += "q\n";
  return out;
}

int32_t WriteWhole(CorvBSLHost& host, const char* path, const std::string& out, uint32_t start) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    const int error = errno;
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLWriteTIFile got error %d trying to open datafile %s", error, path);
    return -error;
  }
  const size_t written = std::fwrite(out.data(), 1, out.size(), file);
  // A short fwrite whose errno is zero is still reported, as EIO.
  int error = written == out.size() ? 0 : (errno != 0 ? errno : EIO);
  // fclose can fail while flushing buffered data; an error from the write takes precedence over
  // it.
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    // A short file on a full disk must not pass for the image.
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLWriteTIFile got error %d writing datafile %s", error, path);
    // Returns the negated errno value, not a corv code.
    return -error;
  }
  CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLWriteTIFile wrote file %s (%d ms)", path,
           static_cast<int>(TickMs() - start));
  return corv::kOk;
}

}  // namespace

int32_t BSLWriteStandardTIText(CorvBSLHost& host, const char* path) {
  const uint32_t start = TickMs();
  if (path == nullptr || path[0] == '\0') {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLWriteTIFile called without a file name");
    return corv::kErrMissingArgument;
  }
  return WriteWhole(host, path, RenderStandard(host), start);
}

int32_t BSLWriteTIFile(CorvBSLHost& host, const char* path) {
  const uint32_t start = TickMs();
  if (path == nullptr || path[0] == '\0') {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLWriteTIFile called without a file name");
    return corv::kErrMissingArgument;
  }
  return WriteWhole(host, path, Render(host), start);
}
