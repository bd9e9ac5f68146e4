// A TI-Text firmware file as a user might pick it: loaded whole or not at all, never into the
// loader's own flash, and what loads can be written out for inspection.
#include <cctype>
#include <cstring>
#include <map>

#include "FuzzEntries.h"
#include "FuzzFiles.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"

namespace {

// The flash the packed image text describes: "@AAAAA" then words of four hex digits, high byte first.
bool FlashOf(const std::string& packed, std::map<uint32_t, uint8_t>& flash, std::string& why) {
  auto hex = [](char c) { return static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10); };
  size_t pos = 0;
  while (pos < packed.size()) {
    if (packed[pos] != '@' || pos + 6 > packed.size()) {
      why = "packed image text is not '@' + five digits at offset " + std::to_string(pos);
      return false;
    }
    uint32_t address = 0;
    for (size_t i = 1; i <= 5; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(packed[pos + i])) ||
          std::islower(static_cast<unsigned char>(packed[pos + i]))) {
        why = "packed image address is not upper-case hex";
        return false;
      }
      address = address * 16 + hex(packed[pos + i]);
    }
    pos += 6;
    while (pos < packed.size() && packed[pos] != '@') {
      if (pos + 4 > packed.size()) {
        why = "packed image ends inside a word";
        return false;
      }
      for (size_t i = 0; i < 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(packed[pos + i]))) {
          why = "packed image word is not hex";
          return false;
        }
      }
      const uint8_t high = static_cast<uint8_t>(hex(packed[pos]) * 16 + hex(packed[pos + 1]));
      const uint8_t low = static_cast<uint8_t>(hex(packed[pos + 2]) * 16 + hex(packed[pos + 3]));
      flash[address] = low;
      flash[address + 1] = high;
      address += 2;
      pos += 4;
    }
  }
  return true;
}

}  // namespace

std::string FuzzTiText(const uint8_t* data, size_t size) {
  const std::string path = fuzzfiles::PathFor("HQx 3-88.txt");
  if (!fuzzfiles::WriteBytes(path, data, size)) return {};  // nothing to test without the file

  CorvBSLHost host(nullptr);
  const std::string builtin = host.imageText;
  uint32_t builtinVectors[kVectorCount];
  std::memcpy(builtinVectors, host.vectors, sizeof builtinVectors);

  const int32_t result = BSLLoadTIFile(host, path.c_str());
  if (result != corv::kOk) {
    if (result > 0) return "a failed load returned the positive code " + std::to_string(result);
    if (host.imageText != builtin || std::memcmp(builtinVectors, host.vectors, sizeof builtinVectors) != 0 ||
        host.imageFromFile) {
      return "a failed load (" + std::to_string(result) + ") changed the installed image";
    }
    return {};
  }
  if (host.imageText.empty()) return "a loaded file left an empty image";
  std::map<uint32_t, uint8_t> loaded;
  std::string why;
  if (!FlashOf(host.imageText, loaded, why)) return why;
  for (const auto& [address, byte] : loaded) {
    (void)byte;
    if (address >= 0xFA00 && address < 0xFE00) return "the image writes into the loader's own flash";
    if (address >= 0xFFE0 && address <= 0xFFFF) return "the image text holds the vector table";
  }

  // The inspection copy of what was loaded can always be written.
  const std::string copy = fuzzfiles::PathFor("HQx 3-88 copy.txt");
  if (BSLWriteTIFile(host, copy.c_str()) != corv::kOk) return "the loaded image could not be written out";
  return {};
}
