/*
 * Reads a firmware file's path into an ImageName. It strips the folder, cuts the name to 64
 * characters and drops everything from ".txt" on. TypeFromName then maps the leading word through
 * the catalogue and a few extra aliases for the digital sensor, and VersionFromName gathers the
 * digits that follow it. Type and version are both read before HyphenToPoint rewrites the name, so
 * the point it inserts affects only the identity text.
 */
#include "catalogue/ImageName.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "catalogue/DeviceCatalogue.h"

namespace {

constexpr size_t kIdentityMax = 64;
constexpr size_t kVersionDigitsMax = 11;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string UpperText(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// The leading word ends at the first blank, '-' or '_'. For example, "7QA 3-04" gives "7QA", which
// is not in the catalogue and is matched by the alias below.
uint8_t TypeFromName(const std::string& name) {
  const std::string word = UpperText(name.substr(0, name.find_first_of(" -_")));
  uint8_t type = word.empty() ? 0 : FindIdentityWord(word.c_str());
  if (type != 0) return type;
  if (word == "7QA" || word == "7QB") return kTypeDigitalSensor;
  // Names with a hyphen inside their leading word ("AQUEL-KE", "ZR-KM") are tried whole as well.
  const std::string whole = UpperText(name.substr(0, name.find_first_of(" _")));
  // When the name has no hyphen before its first blank or underscore, whole equals word and there
  // is nothing new to try.
  if (whole == word || whole.empty()) return 0;
  if (whole == "ZR-KM") return kTypeDigitalSensor;
  return FindIdentityWord(whole.c_str());
}

// Collects up to 11 digits after the first blank or hyphen and skips other characters. For
// example, "7QA 3-04" yields the digits 3, 0 and 4, giving 304. Without a separator, or when the
// value exceeds UINT32_MAX, the result is 0.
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
  // Scans from the end, so only the last hyphen that sits between two digits is changed.
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '-' && i + 1 < name.size() && IsDigit(name[i - 1]) && IsDigit(name[i + 1])) {
      name[i] = '.';
      return;
    }
  }
}

}  // namespace

ImageName IdentifyImage(const char* path) {
  std::string name = path;
  const size_t folder = name.find_last_of("/\\");
  if (folder != std::string::npos) name.erase(0, folder + 1);
  if (name.size() > kIdentityMax) name.resize(kIdentityMax);
  // Cuts at the first ".txt" anywhere in the name, not only at its end.
  const size_t extension = name.find(".txt");
  if (extension != std::string::npos) name.resize(extension);
  // Type and version are taken from the name before HyphenToPoint changes it.
  ImageName result{std::string(), TypeFromName(name), VersionFromName(name)};
  HyphenToPoint(name);
  result.identity = name;
  return result;
}
