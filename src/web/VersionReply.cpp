#include "web/VersionReply.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/CorvCodes.h"

namespace {

// Trims blanks and control characters at both ends.
std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// The whole text as an integer, or false.
bool WholeNumber(const std::string& text, int64_t& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end && begin != end;
}

// The whole text as a decimal number, independent of the user's locale (the server writes "3.88"
// whatever the decimal separator of the machine).
bool DecimalNumber(const std::string& text, double& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
  return ec == std::errc() && ptr == end && begin != end && std::isfinite(value);
}

VersionReply ParseError() {
  VersionReply reply;
  reply.status = corv::kErrWebParse;
  return reply;
}

}  // namespace

VersionReply ParseVersionReply(const std::string& text) {
  const size_t at = text.find("http");
  if (at == std::string::npos) return ParseError();

  VersionReply reply;
  reply.link = Trim(text.substr(at, kVersionLinkMax));
  // The version is everything before the separator character that precedes the link.
  const std::string version = Trim(text.substr(0, at == 0 ? 0 : at - 1));

  int64_t number = 0;
  if (!WholeNumber(version, number)) number = 0;
  // A small whole number ("4") or a decimal ("3.88") counts versions; 10 and up is the firmware
  // number itself.
  if (number >= 0 && number < 10) {
    double value = 0;
    if (!DecimalNumber(version, value)) return ParseError();
    if (value < 100) value *= 100;
    const double rounded = std::floor(value + 0.5);
    if (rounded < 0 || rounded > static_cast<double>(std::numeric_limits<int32_t>::max())) return ParseError();
    number = static_cast<int64_t>(rounded);
  }
  // A negative or oversized version is a broken reply, not a newer firmware.
  if (number < 0 || number > std::numeric_limits<int32_t>::max()) return ParseError();

  reply.latest = static_cast<uint32_t>(number);
  reply.download = reply.link.find(".exe") != std::string::npos;
  reply.status = corv::kOk;
  return reply;
}

VersionStanding CompareWithLatest(uint32_t imageFirmwareNumber, uint32_t latest) {
  if (imageFirmwareNumber < latest) return VersionStanding::kOlder;
  if (imageFirmwareNumber == latest) return VersionStanding::kSame;
  return VersionStanding::kNewer;
}
