// Reading a TI-Text firmware file into the host's packed image, and naming the image after the file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/DeviceCatalogue.h"
#include "bsl/CorvBSLHost.h"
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
constexpr size_t kIdentityMax = 64;
constexpr size_t kVersionDigitsMax = 11;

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

struct ParsedImage {
  std::string packed;
  uint32_t vectors[kVectorCount];
};

// Reads "@address" and the rest of its line; returns the position after the line feed, or npos.
size_t ParseAddressLine(const std::string& text, size_t at, size_t end, uint32_t& address) {
  size_t pos = at + 1;
  address = 0;
  size_t digits = 0;
  while (pos < end && IsHex(text[pos])) {
    address = address * 16 + HexValue(text[pos]);
    if (address > kMaxAddress) return std::string::npos;
    ++pos;
    ++digits;
  }
  if (digits == 0) return std::string::npos;
  while (pos < end && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
  if (pos >= end || text[pos] != '\n') return std::string::npos;
  return pos + 1;
}

bool TakeVectors(const std::string& text, size_t from, size_t end, uint32_t address,
                 uint32_t (&vectors)[kVectorCount]) {
  uint32_t slot = (address - kVectorBase) / 2;
  uint32_t group[4];
  int filled = 0;
  for (size_t pos = from; pos < end; ++pos) {
    if (!IsHex(text[pos])) continue;
    group[filled++] = HexValue(text[pos]);
    if (filled == 4) {
      // Low byte first in the file.
      const uint32_t value = (group[2] << 12) | (group[3] << 8) | (group[0] << 4) | group[1];
      if (slot < static_cast<uint32_t>(kVectorCount)) vectors[slot] = value;
      ++slot;
      filled = 0;
    }
  }
  return filled == 0;
}

// A code segment's bytes: hex digits in pairs, anything else skipped; a lone last digit is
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

// Places a code segment. A segment that runs on into the loader's flash or the vector table (as
// tools write adjacent ranges as one) leaves the loader's part out and fills the vectors from the
// rest, exactly as separate segments would.
bool PlaceCode(uint32_t address, const std::vector<uint8_t>& bytes, ParsedImage& image, bool& vectorsSeen) {
  if (bytes.empty()) {
    if (!InLoader(address)) PackRun(address, nullptr, 0, image.packed);
    return true;
  }
  if (address + bytes.size() - 1 > kMaxAddress) return false;
  size_t i = 0;
  while (i < bytes.size()) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    if (InLoader(at)) {
      ++i;
    } else if (InVectors(at)) {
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
      PackRun(at, bytes.data() + i, j - i, image.packed);
      i = j;
    }
  }
  return true;
}

// Walks the segments of `text` (which begins with '@' and ends before the 'q').
bool ParseSegments(const std::string& text, ParsedImage& image) {
  for (uint32_t& v : image.vectors) v = 0xFFFF;
  bool vectorsSeen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = text.find('@', pos + 1);
    if (next == std::string::npos) next = text.size();
    uint32_t address = 0;
    const size_t data = ParseAddressLine(text, pos, next, address);
    if (data == std::string::npos) return false;
    if (address >= kVectorBase && address <= kVectorLast) {
      if (!TakeVectors(text, data, next, address, image.vectors)) return false;
      vectorsSeen = true;
    } else if (!PlaceCode(address, SegmentBytes(text, data, next), image, vectorsSeen)) {
      return false;
    }
    pos = next;
  }
  // A file without code would leave nothing to program.
  return vectorsSeen && !image.packed.empty();
}

std::string UpperText(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = Upper(c);
  return result;
}

uint8_t TypeFromName(const std::string& name) {
  const std::string word = UpperText(name.substr(0, name.find_first_of(" -_")));
  uint8_t type = word.empty() ? 0 : FindIdentityWord(word.c_str());
  if (type != 0) return type;
  if (word == "7QA" || word == "7QB") return kTypeDigitalSensor;
  // Names with a hyphen inside their leading word ("AQUEL-KE", "ZR-KM") are tried whole as well.
  const std::string whole = UpperText(name.substr(0, name.find_first_of(" _")));
  if (whole == word || whole.empty()) return 0;
  if (whole == "ZR-KM") return kTypeDigitalSensor;
  return FindIdentityWord(whole.c_str());
}

uint32_t VersionFromName(const std::string& name) {
  const size_t separator = name.find_first_of(" -");
  if (separator == std::string::npos) return 0;
  uint64_t value = 0;
  size_t digits = 0;
  for (size_t i = separator + 1; i < name.size() && digits < kVersionDigitsMax; ++i) {
    if (!IsDigit(name[i])) continue;
    value = value * 10 + static_cast<uint64_t>(name[i] - '0');
    ++digits;
  }
  return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

// "7QA 3-04" reads as version 3.04: the last hyphen between two digits becomes a point.
void HyphenToPoint(std::string& name) {
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '-' && i + 1 < name.size() && IsDigit(name[i - 1]) && IsDigit(name[i + 1])) {
      name[i] = '.';
      return;
    }
  }
}

struct ImageName {
  std::string identity;
  uint8_t deviceType;
  uint32_t version;
};

ImageName IdentifyImage(const char* path) {
  std::string name = path;
  const size_t folder = name.find_last_of("/\\");
  if (folder != std::string::npos) name.erase(0, folder + 1);
  if (name.size() > kIdentityMax) name.resize(kIdentityMax);
  const size_t extension = name.find(".txt");
  if (extension != std::string::npos) name.resize(extension);
  ImageName result{std::string(), TypeFromName(name), VersionFromName(name)};
  HyphenToPoint(name);
  result.identity = name;
  return result;
}

int32_t Load(CorvBSLHost& host, const char* path, bool& logged) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    const int error = errno;
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLLoadTIFile got error %d trying to open datafile %s", error, path);
    logged = true;
    return -error;
  }
  std::string content;
  const ReadResult read = ReadWhole(file, content);
  std::fclose(file);
  if (read == ReadResult::TooLarge) return corv::kErrInvalidFirmwareFile;

  // The file is text: a zero byte ends it.
  const size_t zero = content.find('\0');
  if (zero != std::string::npos) content.resize(zero);
  const size_t endMark = content.find('q');
  if (content.empty() || content[0] != '@' || endMark == std::string::npos) {
    logged = true;  // not TI-Text at all: no line
    return corv::kErrInvalidFirmwareFile;
  }
  content.resize(endMark);

  ParsedImage image;
  if (!ParseSegments(content, image)) return corv::kErrInvalidFirmwareFile;

  ImageName name = IdentifyImage(path);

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

int32_t BSLLoadTIFile(CorvBSLHost& host, const char* path) {
  const uint32_t start = TickMs();
  if (path == nullptr || path[0] == '\0') {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLLoadTIFile failed with error %d (%d ms)",
             corv::kErrMissingArgument, 0);
    return corv::kErrMissingArgument;
  }
  bool logged = false;
  int32_t result = 0;
  try {
    result = Load(host, path, logged);
  } catch (const std::bad_alloc&) {
    result = corv::kErrNoMemory;
  }
  const int elapsed = static_cast<int>(TickMs() - start);
  if (result == corv::kOk) {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLLoadTIFile loaded file %s (%d ms)", path, elapsed);
  } else if (!logged && result == corv::kErrInvalidFirmwareFile) {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)",
             path, elapsed);
  } else if (!logged) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLLoadTIFile failed with error %d (%d ms)", result, elapsed);
  }
  return result;
}
