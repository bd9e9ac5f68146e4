// Reading a TI-Text firmware file into the host's packed image, and naming the image after the file.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bsl/CorvBSLHost.h"
#include "bsl/FlashRanges.h"
#include "catalogue/DeviceCatalogue.h"
#include "catalogue/ImageName.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/Timing.h"

namespace {

constexpr uint32_t kVectorBase = 0xFFE0;
constexpr uint32_t kVectorLast = 0xFFFE;
constexpr uint32_t kLoaderFirst = 0xFA00;
constexpr uint32_t kUpperFirst = 0xFE00;      // application flash again above the loader
constexpr uint32_t kMaxAddress = 0xFFFFF;     // the packed text has room for five digits
constexpr size_t kMaxFileSize = 64u << 20;    // far beyond any flash this loader serves

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
uint32_t HexValue(char c) {
  return IsDigit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(Upper(c) - 'A' + 10);
}

// Reads the whole file; a read that fails midway leaves the part that was read.
enum class ReadResult { Ok, TooLarge };
ReadResult ReadWhole(std::FILE* file, std::string& content) {
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (content.size() + got > kMaxFileSize) return ReadResult::TooLarge;
    content.append(chunk, got);
  }
  return ReadResult::Ok;
}

// Where a segment writes: its bytes (with the filler of an odd count) or its vector slots.
struct Written {
  uint32_t first;
  uint32_t last;
  uint32_t segment;  // the segment's address, for messages
  size_t line;
};

struct ParsedImage {
  std::string packed;
  uint32_t vectors[kVectorCount];
  std::map<uint32_t, Written> written;  // by first address
};

// What a file is checked against: the flash the update erases on the image's device.
struct Target {
  std::string deviceName;
  std::vector<FlashRange> ranges;
};

size_t LineOf(const std::string& text, size_t pos) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

std::string Hex5(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%05X", value);
  return text;
}

std::string LineText(const std::string& text, size_t pos) {
  const size_t begin = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  const size_t from = (begin == std::string::npos || pos == 0) ? 0 : begin + 1;
  size_t to = text.find('\n', from);
  if (to == std::string::npos) to = text.size();
  std::string line = text.substr(from, std::min<size_t>(to - from, 40));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads "@address" and the rest of its line; returns the position after the line feed, or npos
// with the reason.
size_t ParseAddressLine(const std::string& text, size_t at, size_t end, uint32_t& address, std::string& why) {
  size_t pos = at + 1;
  address = 0;
  size_t digits = 0;
  while (pos < end && IsHex(text[pos])) {
    address = address * 16 + HexValue(text[pos]);
    if (address > kMaxAddress) {
      why = "the address is wider than five hexadecimal digits";
      return std::string::npos;
    }
    ++pos;
    ++digits;
  }
  if (digits == 0) {
    why = "\"@\" is not followed by a hexadecimal address";
    return std::string::npos;
  }
  while (pos < end && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
  if (pos >= end || text[pos] != '\n') {
    why = "the address is not alone on its line";
    return std::string::npos;
  }
  return pos + 1;
}

// A character that is neither a hexadecimal digit nor blank space would shift every byte after it.
size_t FirstForeign(const std::string& text, size_t from, size_t end) {
  for (size_t pos = from; pos < end; ++pos) {
    if (!IsHex(text[pos]) && !IsBlank(text[pos])) return pos;
  }
  return std::string::npos;
}

// A byte is two digits; a lone digit inside the data would pair the following digits wrongly.
// Only the very last digit of a segment may stand alone (it is completed with F).
size_t FirstSplitByte(const std::string& text, size_t from, size_t end) {
  size_t run = 0;
  size_t runStart = from;
  for (size_t pos = from; pos <= end; ++pos) {
    if (pos < end && IsHex(text[pos])) {
      if (run == 0) runStart = pos;
      ++run;
      continue;
    }
    if (run % 2 == 1) {
      size_t rest = pos;
      while (rest < end && !IsHex(text[rest])) ++rest;
      if (rest < end) return runStart;
    }
    run = 0;
  }
  return std::string::npos;
}

bool TakeVectors(const std::string& text, size_t from, size_t end, uint32_t address,
                 uint32_t (&vectors)[kVectorCount], uint32_t& lastByte) {
  uint32_t slot = (address - kVectorBase) / 2;
  uint32_t group[4];
  int filled = 0;
  lastByte = address;
  for (size_t pos = from; pos < end; ++pos) {
    if (!IsHex(text[pos])) continue;
    group[filled++] = HexValue(text[pos]);
    if (filled == 4) {
      // Low byte first in the file.
      const uint32_t value = (group[2] << 12) | (group[3] << 8) | (group[0] << 4) | group[1];
      if (slot < static_cast<uint32_t>(kVectorCount)) {
        vectors[slot] = value;
        lastByte = kVectorBase + 2 * slot + 1;
      }
      ++slot;
      filled = 0;
    }
  }
  return filled == 0;
}

// A code segment's bytes: hex digits in pairs, blank space skipped; a lone last digit is
// completed with F.
std::vector<uint8_t> SegmentBytes(const std::string& text, size_t from, size_t end) {
  std::vector<uint8_t> bytes;
  bytes.reserve((end - from) / 2);
  uint32_t high = 0;
  bool half = false;
  for (size_t pos = from; pos < end; ++pos) {
    if (!IsHex(text[pos])) continue;
    if (half) {
      bytes.push_back(static_cast<uint8_t>((high << 4) | HexValue(text[pos])));
    } else {
      high = HexValue(text[pos]);
    }
    half = !half;
  }
  if (half) bytes.push_back(static_cast<uint8_t>((high << 4) | 0xF));
  return bytes;
}

// The loader's own flash: segments there are left out.
bool InLoader(uint32_t address) { return address >= kLoaderFirst && address < kUpperFirst; }
bool InVectors(uint32_t address) { return address >= kVectorBase && address <= 0xFFFF; }

// Packs a run of bytes: "@AAAAA", then words high byte first; an odd run ends with FF.
void PackRun(uint32_t address, const uint8_t* bytes, size_t count, std::string& packed) {
  char text[8];
  std::snprintf(text, sizeof text, "@%05X", address);
  packed += text;
  for (size_t i = 0; i < count; i += 2) {
    const unsigned high = i + 1 < count ? bytes[i + 1] : 0xFF;
    std::snprintf(text, sizeof text, "%02X%02X", high, bytes[i]);
    packed += text;
  }
}

// Notes what a segment writes; false with the reason when an earlier segment wrote there already.
bool NoteWritten(ParsedImage& image, const Written& part, std::string& why) {
  auto next = image.written.lower_bound(part.first);
  const Written* clash = nullptr;
  if (next != image.written.end() && next->second.first <= part.last) clash = &next->second;
  if (clash == nullptr && next != image.written.begin()) {
    const Written& before = std::prev(next)->second;
    if (before.last >= part.first) clash = &before;
  }
  if (clash != nullptr) {
    why = "line " + std::to_string(part.line) + ": the segment at @" + Hex5(part.segment) +
          " overlaps the segment at @" + Hex5(clash->segment) + " (line " + std::to_string(clash->line) +
          "); a byte written twice is not what either segment says";
    return false;
  }
  image.written.emplace(part.first, part);
  return true;
}

std::string OutsideText(const Target& target, size_t line, uint32_t segment, uint32_t address) {
  return "line " + std::to_string(line) + ": the segment at @" + Hex5(segment) + " writes address " +
         Hex5(address) + ", outside the flash that is erased on the " + target.deviceName + " (" +
         RangesText(target.ranges) + ")";
}

// Checks and packs one run of code bytes.
bool PlaceRun(uint32_t at, const uint8_t* bytes, size_t count, uint32_t segment, size_t line,
              const Target& target, ParsedImage& image, std::string& why) {
  const FlashRange* range = RangeHolding(target.ranges, at);
  const uint32_t last = at + static_cast<uint32_t>(count == 0 ? 0 : count - 1);
  if (range == nullptr || range->last < last) {
    why = OutsideText(target, line, segment, range == nullptr ? at : range->last + 1);
    return false;
  }
  const uint32_t filled = count % 2 == 1 ? last + 1 : last;
  if (range->last < filled) {
    why = "line " + std::to_string(line) + ": the segment at @" + Hex5(segment) +
          " has an odd number of bytes ending at " + Hex5(last) + "; its filler byte would go to " +
          Hex5(filled) + ", outside the flash that is erased on the " + target.deviceName + " (" +
          RangesText(target.ranges) + ")";
    return false;
  }
  if (count > 0 && !NoteWritten(image, {at, filled, segment, line}, why)) return false;
  PackRun(at, bytes, count, image.packed);
  return true;
}

// Places a code segment. A segment that runs on into the loader's flash or the vector table (as
// tools write adjacent ranges as one) leaves the loader's part out and fills the vectors from the
// rest, exactly as separate segments would.
bool PlaceCode(uint32_t address, size_t line, const std::vector<uint8_t>& bytes, const Target& target,
               ParsedImage& image, bool& vectorsSeen, std::string& why) {
  if (bytes.empty()) {
    return InLoader(address) || PlaceRun(address, nullptr, 0, address, line, target, image, why);
  }
  if (address + bytes.size() - 1 > kMaxAddress) {
    why = OutsideText(target, line, address, kMaxAddress + 1);
    return false;
  }
  size_t i = 0;
  while (i < bytes.size()) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    if (InLoader(at)) {
      ++i;
    } else if (InVectors(at)) {
      if (!NoteWritten(image, {at, at, address, line}, why)) return false;
      uint32_t& vector = image.vectors[(at - kVectorBase) / 2];
      vector = (at % 2 == 0) ? ((vector & 0xFF00) | bytes[i]) : ((vector & 0x00FF) | (bytes[i] << 8));
      vectorsSeen = true;
      ++i;
    } else {
      size_t j = i;
      while (j < bytes.size() && !InLoader(address + static_cast<uint32_t>(j)) &&
             !InVectors(address + static_cast<uint32_t>(j))) {
        ++j;
      }
      if (!PlaceRun(at, bytes.data() + i, j - i, address, line, target, image, why)) return false;
      i = j;
    }
  }
  return true;
}

// Checks the data of a segment: the first bad line, or true.
bool CheckData(const std::string& text, size_t data, size_t next, std::string& why) {
  const size_t foreign = FirstForeign(text, data, next);
  if (foreign != std::string::npos) {
    why = "line " + std::to_string(LineOf(text, foreign)) + ": \"" + LineText(text, foreign) +
          "\" holds \"" + std::string(1, text[foreign]) + "\", which is not a hexadecimal digit";
    return false;
  }
  const size_t split = FirstSplitByte(text, data, next);
  if (split != std::string::npos) {
    why = "line " + std::to_string(LineOf(text, split)) + ": \"" + LineText(text, split) +
          "\" has a byte with an odd number of digits";
    return false;
  }
  return true;
}

// Walks the segments of `text` (which begins with '@' and ends before the 'q').
bool ParseSegments(const std::string& text, const Target& target, ParsedImage& image, std::string& why) {
  for (uint32_t& v : image.vectors) v = 0xFFFF;
  bool vectorsSeen = false;
  size_t pos = 0;
  size_t line = 1;
  size_t counted = 0;
  while (pos < text.size()) {
    size_t next = text.find('@', pos + 1);
    if (next == std::string::npos) next = text.size();
    line += static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                           text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    counted = pos;
    uint32_t address = 0;
    std::string lineWhy;
    const size_t data = ParseAddressLine(text, pos, next, address, lineWhy);
    if (data == std::string::npos) {
      why = "line " + std::to_string(line) + ": \"" + LineText(text, pos) + "\": " + lineWhy;
      return false;
    }
    if (!CheckData(text, data, next, why)) return false;
    if (address >= kVectorBase && address <= kVectorLast) {
      uint32_t lastByte = address;
      if (!TakeVectors(text, data, next, address, image.vectors, lastByte)) {
        why = "line " + std::to_string(line) + ": the vector segment at @" + Hex5(address) +
              " ends in the middle of a vector (each takes two bytes)";
        return false;
      }
      if (lastByte > address && !NoteWritten(image, {address, lastByte, address, line}, why)) return false;
      vectorsSeen = true;
    } else if (!PlaceCode(address, line, SegmentBytes(text, data, next), target, image, vectorsSeen, why)) {
      return false;
    }
    pos = next;
  }
  if (!vectorsSeen) {
    why = "it has no interrupt vector segment (@FFE0 to @FFFE), so the sensor would not start";
    return false;
  }
  // A file without code would leave nothing to program.
  if (image.packed.empty()) {
    why = "it has no code segment, only interrupt vectors";
    return false;
  }
  return true;
}

// What a file that is not TI-Text at all looks like, for the user.
std::string NotTITextReason(const std::string& raw) {
  size_t first = 0;
  while (first < raw.size() && IsBlank(raw[first])) ++first;
  if (first == raw.size()) return "the file is empty";
  const std::string head = raw.substr(first, 512);
  for (char c : head) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0 || (u < 0x20 && !IsBlank(c) && c != '\f')) {
      return "it looks like a binary file, not TI-Text (which is text beginning with \"@\")";
    }
  }
  if (head[0] == ':') {
    return "it looks like an Intel HEX file (lines beginning with \":\"), not TI-Text (which begins with \"@\")";
  }
  if (head[0] == 'S' && head.size() > 1 && IsDigit(head[1])) {
    return "it looks like a Motorola S-record file (lines \"S0\" to \"S9\"), not TI-Text (which begins with \"@\")";
  }
  return "it is not TI-Text: it does not begin with \"@\" and a segment address";
}

Target TargetOf(uint8_t deviceType) {
  // A name that names no known device is taken to be for the digital sensor, as the window does.
  DeviceIdentity device{};
  IdentityFill(deviceType == 0 || deviceType >= kCatalogueSize ? kTypeDigitalSensor : deviceType, 0, &device);
  return {device.displayName, WritableFlashRanges(device)};
}

int32_t Load(CorvBSLHost& host, const char* path, bool& logged, std::string& why) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    const int error = errno;
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLLoadTIFile got error %d trying to open datafile %s", error, path);
    logged = true;
    why = std::strerror(error);
    return corv::PlatformError(error);
  }
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    why = "it is a folder, not a file";
    return corv::kErrInvalidFirmwareFile;
  }
  std::string content;
  const ReadResult read = ReadWhole(file, content);
  std::fclose(file);
  if (read == ReadResult::TooLarge) {
    why = "it is larger than 64 MB, far more than any flash this updater programs";
    return corv::kErrInvalidFirmwareFile;
  }

  // The file is text: a zero byte ends it.
  const size_t zero = content.find('\0');
  const size_t endMark = content.find('q');
  if (content.empty() || content[0] != '@') {
    logged = true;  // not TI-Text at all: no line
    why = NotTITextReason(content);
    return corv::kErrInvalidFirmwareFile;
  }
  if (zero != std::string::npos && (endMark == std::string::npos || zero < endMark)) {
    logged = true;
    why = "line " + std::to_string(LineOf(content, zero)) +
          " holds a zero byte: this is binary data, not TI-Text";
    return corv::kErrInvalidFirmwareFile;
  }
  if (endMark == std::string::npos) {
    logged = true;
    why = "it has no end mark (\"q\"): the file may have been cut short";
    return corv::kErrInvalidFirmwareFile;
  }
  content.resize(endMark);

  ImageName name = IdentifyImage(path);
  ParsedImage image;
  if (!ParseSegments(content, TargetOf(name.deviceType), image, why)) return corv::kErrInvalidFirmwareFile;

  // Nothing below can fail: the previous image stays whole until here.
  host.imageText.swap(image.packed);
  for (int i = 0; i < kVectorCount; ++i) host.vectors[i] = image.vectors[i];
  host.imageFromFile = true;
  host.imageIdentity.swap(name.identity);
  host.deviceType = name.deviceType;
  host.imageVersion = name.version;
  return corv::kOk;
}

}  // namespace

int32_t BSLLoadTIFile(CorvBSLHost& host, const char* path) { return BSLLoadTIFile(host, path, nullptr); }

int32_t BSLLoadTIFile(CorvBSLHost& host, const char* path, std::string* reason) {
  const uint32_t start = TickMs();
  if (path == nullptr || path[0] == '\0') {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLLoadTIFile failed with error %d (%d ms)",
             corv::kErrMissingArgument, 0);
    if (reason != nullptr) *reason = "no file was named";
    return corv::kErrMissingArgument;
  }
  bool logged = false;
  int32_t result = 0;
  std::string why;
  try {
    result = Load(host, path, logged, why);
  } catch (const std::bad_alloc&) {
    result = corv::kErrNoMemory;
    why = "out of memory";
  }
  const int elapsed = static_cast<int>(TickMs() - start);
  if (result == corv::kOk) {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLLoadTIFile loaded file %s (%d ms)", path, elapsed);
  } else if (!logged && result == corv::kErrInvalidFirmwareFile) {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)",
             path, elapsed);
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLLoadTIFile: %s", why.c_str());
  } else if (!logged) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLLoadTIFile failed with error %d (%d ms)", result, elapsed);
  }
  if (reason != nullptr) *reason = result == corv::kOk ? std::string() : why;
  return result;
}
