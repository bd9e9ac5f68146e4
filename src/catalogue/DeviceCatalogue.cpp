/*
 * Turns a device's version text or type code into a filled DeviceIdentity. IdentityLookup splits
 * text such as "NTB 1.23" into an identity word and a firmware number in hundredths. It then finds
 * the word's code with FindIdentityWord and hands that code to IdentityFill. IdentityFill zeroes
 * the record and fills it in three steps: the display name, the login flag and layout from kTypes,
 * then the per-type firmware minimums and layout overrides in its switch. kIdentityWords,
 * kDisplayNames and kTypes all share the type-code index, and UpdateErasesStoredData reads the
 * same kTypes table.
 */
#include "catalogue/DeviceCatalogue.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/CorvCodes.h"

// Indexed by type code; the 25th entry closes each table.
const char* const kIdentityWords[kCatalogueSize + 1] = {
    "UNKNOWN", "TQ3", "TQ3B", "TQ30", "RC",  "SX",  "BORYX",   "RV",     "FX44",
    "SA",      "AQUEL-KE", "HOLM", "Y7N", "NTB", "JD",  "KB6",  "ZEO",   "MZ9R",
    "WK7",     "QRL", "ULX", "FENLOOP", "KB6QRS", "WUE", "END",
};

// Shares its index with kIdentityWords and kTypes. IdentityFill clamps codes below kCatalogueSize
// first, so the closing "END" entry is never copied into a record.
const char* const kDisplayNames[kCatalogueSize + 1] = {
    "UNKNOWN",        "Tq3",           "Tq3b",             "Tq30",
    "RelayCenter",    "SignalPost",    "Vapomax Lite",     "TX9 Pro",
    "Lumatra FX-44",  "Stoma Analyzer", "Digital Sensor",  "Sorbex IG",
    "Vapomax Series 3", "NTB",         "DialMate",         "Vapomax 4",
    "Vapomax ZEO",    "MZ9R",          "wK7",              "QRL2 Logger",
    "Vapomax Ulx",    "fenloop",       "Vapomax 4 QRS",    "Duplex Soakmeter",
    "END",
};

namespace {

// The layout of a device's memory as the loader sees it.
struct FlashLayout {
  // The range that ApplyLayout copies into flashStart and flashEnd. In each layout below,
  // fiveDigit is true exactly when flashEnd is above 0xFFFF.
  uint32_t flashStart;
  uint32_t flashEnd;
  uint8_t eraseMode;
  uint32_t infoStart;
  uint32_t infoSegments;
  uint32_t infoSegmentSize;
  bool fiveDigit;
  uint32_t loaderBaud;
};

// Classic layout, shared by most entries of kTypes. IdentityFill swaps in other layouts for the
// digital sensor and the DialMate.
constexpr FlashLayout kClassicLayout{0x1100, 0xF9FF, 0, 0x1000, 2, 128, false, 9600};
constexpr FlashLayout kLargeLayout{0x2100, 0x1FF00, 1, 0x1000, 3, 64, true, 57600};
constexpr FlashLayout kZeoLayout{0x5C00, 0x3BFFF, 1, 0x1800, 3, 128, true, 57600};
constexpr FlashLayout kQrsLayout{0x8000, 0x27FFF, 1, 0x1800, 3, 128, true, 57600};
// The digital sensor keeps its loader and vectors above 0xF9FF and its data below 0x8000.
constexpr FlashLayout kDigitalSensorLayout{0x8000, 0xF9FF, 0, 0x1000, 3, 64, false, 9600};

// Per-type flags and layout. Every entry of kTypes points at one of the layouts above, so
// IdentityFill can dereference layout without a check.
struct TypeEntry {
  bool usesLogin;
  bool updateErasesStoredData;
  const FlashLayout* layout;
};

// Indexed by type code. The entries of the digital sensor and the DialMate are completed by their
// own rules in IdentityFill.
constexpr TypeEntry kTypes[kCatalogueSize] = {
    {false, false, &kClassicLayout},  // 0 UNKNOWN
    {false, true, &kClassicLayout},   // 1 TQ3
    {false, true, &kClassicLayout},   // 2 TQ3B
    {false, true, &kClassicLayout},   // 3 TQ30
    {false, true, &kClassicLayout},   // 4 RC
    {false, true, &kClassicLayout},   // 5 SX
    {true, false, &kClassicLayout},   // 6 BORYX
    {false, true, &kClassicLayout},   // 7 RV
    {false, true, &kClassicLayout},   // 8 FX44
    {false, true, &kClassicLayout},   // 9 SA
    {false, false, &kClassicLayout},  // 10 AQUEL-KE
    {false, true, &kClassicLayout},   // 11 HOLM
    {true, false, &kClassicLayout},   // 12 Y7N
    {false, false, &kClassicLayout},  // 13 NTB
    {false, true, &kClassicLayout},   // 14 JD
    {true, true, &kLargeLayout},      // 15 KB6
    {false, true, &kZeoLayout},       // 16 ZEO
    {true, false, &kClassicLayout},   // 17 MZ9R
    {false, true, &kClassicLayout},   // 18 WK7
    {false, true, &kClassicLayout},   // 19 QRL
    {true, false, &kClassicLayout},   // 20 ULX
    {false, false, &kLargeLayout},    // 21 FENLOOP
    {true, true, &kQrsLayout},        // 22 KB6QRS
    {false, true, &kLargeLayout},     // 23 WUE
};

// Writes all eight layout fields. A second call therefore replaces the first completely, and that
// is how IdentityFill's switch overrides the layout taken from kTypes.
void ApplyLayout(const FlashLayout& layout, DeviceIdentity* record) {
  record->flashStart = layout.flashStart;
  record->flashEnd = layout.flashEnd;
  record->flashEraseMode = layout.eraseMode;
  record->infoStart = layout.infoStart;
  record->infoSegments = layout.infoSegments;
  record->infoSegmentSize = layout.infoSegmentSize;
  record->fiveDigit = layout.fiveDigit;
  record->loaderBaud = layout.loaderBaud;
}

// snprintf with "%s" truncates to size - 1 characters and always terminates the text. For example,
// a 30-character version text copied into versionText[22] keeps its first 21 characters.
void CopyText(char* dest, size_t size, const char* text) {
  std::snprintf(dest, size, "%s", text);
}

}  // namespace

// Scans codes 1..23, so "UNKNOWN" at 0 and "END" at 24 can never match. The strcmp is exact and
// case-sensitive, which is why callers upper-case the word first. Null input and no match both
// return 0.
uint8_t FindIdentityWord(const char* upperWord) {
  if (upperWord == nullptr) return 0;
  for (uint8_t code = 1; code < kCatalogueSize; ++code) {
    if (std::strcmp(upperWord, kIdentityWords[code]) == 0) return code;
  }
  return 0;
}

// Codes of 24 and above answer false instead of indexing past kTypes.
bool UpdateErasesStoredData(uint8_t typeCode) {
  return typeCode < kCatalogueSize && kTypes[typeCode].updateErasesStoredData;
}

void IdentityFill(uint8_t typeCode, uint32_t firmwareNumber, DeviceIdentity* record) {
  if (record == nullptr) return;
  // Zeroing first means any field not set below stays false, 0 or empty, for example oldSeries,
  // sensorType and versionText.
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  // A type outside the catalogue is the unknown device.
  if (typeCode >= kCatalogueSize) typeCode = 0;
  // This entry is read after the clamp, so an out-of-range code is filled as UNKNOWN.
  const TypeEntry& entry = kTypes[typeCode];
  record->typeCode = typeCode;
  record->firmwareNumber = firmwareNumber;
  CopyText(record->displayName, sizeof record->displayName, kDisplayNames[typeCode]);
  record->usesLogin = entry.usesLogin;
  ApplyLayout(*entry.layout, record);
  record->windowApplies = false;
  record->windowMin = 0;
  record->windowMax = 0;

  // Minimums are in hundredths. For example, RC (4) with firmware 104 is unsupported and with 105
  // is supported. Codes without a case here (2, 7, 9, 11, 13 and 16..23) are supported at any
  // firmware number.
  switch (typeCode) {
    case 1:
      record->firmwareSupported = false;
      record->oldSeries = true;
      break;
    case 3: record->firmwareSupported = firmwareNumber >= 103; break;
    case 4: record->firmwareSupported = firmwareNumber >= 105; break;
    case 5: record->firmwareSupported = false; break;
    case 6: record->firmwareSupported = firmwareNumber >= 118; break;
    case 8: record->firmwareSupported = firmwareNumber >= 150; break;
    // The kTypes entry for this code has already applied the classic layout. The ApplyLayout call
    // in this case replaces it with the digital sensor's own layout and adds the 388..999 window.
    case kTypeDigitalSensor:
      record->firmwareSupported = true;
      record->sensorType = 112;
      record->windowApplies = true;
      record->windowMin = 388;
      record->windowMax = 999;
      ApplyLayout(kDigitalSensorLayout, record);
      break;
    case 12: record->firmwareSupported = firmwareNumber >= 351; break;
    // The table gives the DialMate the classic layout, and this case replaces it with the large
    // one.
    case kTypeDialMate:
      record->firmwareSupported = true;
      ApplyLayout(kLargeLayout, record);
      break;
    // KB6 keeps its table layout and is given the window 202..999.
    case 15:
      record->firmwareSupported = true;
      record->windowApplies = true;
      record->windowMin = 202;
      record->windowMax = 999;
      break;
    // UNKNOWN, including any clamped code, is never supported.
    case 0: record->firmwareSupported = false; break;
    default: record->firmwareSupported = true; break;
  }
}

// Returns kErrMissingArgument before touching the record. On every later path the record is
// filled, even when the result is kErrNotRecognised.
int32_t IdentityLookup(const char* versionText, DeviceIdentity* record) {
  if (record == nullptr || versionText == nullptr || versionText[0] == '\0') {
    return corv::kErrMissingArgument;
  }

  // A text without a version number names no device that can be read.
  if (std::strchr(versionText, '.') == nullptr) {
    // Text without a '.' yields an UNKNOWN record holding the text, and the call still returns
    // kOk.
    IdentityFill(0, 0, record);
    CopyText(record->versionText, sizeof record->versionText, versionText);
    return corv::kOk;
  }

  // The word is at most as long as the whole text.
  std::string word(std::strlen(versionText) + 1, '\0');
  int major = 0;
  int first = 0;
  int second = 0;
  // Reads the word, then the major number, then single digits for tenths and hundredths. For
  // example, "NTB 1.23" gives 1*100 + 2*10 + 3 = 123, while "NTB 1.2" gives three fields and 120.
  int fields = std::sscanf(versionText, "%s %d.%1d%1d", word.data(), &major, &first, &second);
  // Fewer than three fields means the word, the major number or the first digit was not read.
  if (fields < 3) return corv::kErrNotRecognised;
  if (fields < 4) second = 0;
  // A negative or oversized version would wrap into a large firmware number and pass every minimum.
  uint64_t firmware64 = static_cast<uint64_t>(major) * 100 + static_cast<uint64_t>(first) * 10 +
                        static_cast<uint64_t>(second);
  if (major < 0 || firmware64 > UINT32_MAX) return corv::kErrNotRecognised;
  // sscanf wrote a terminator inside the buffer, so the string is cut back to that length before
  // comparing.
  word.resize(std::strlen(word.c_str()));
  // Upper-cased so that "ntb 1.23" matches "NTB".
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  uint32_t firmware = static_cast<uint32_t>(firmware64);
  uint8_t code = FindIdentityWord(word.c_str());
  IdentityFill(code, firmware, record);
  CopyText(record->versionText, sizeof record->versionText, versionText);
  // An unknown word still leaves an UNKNOWN record holding the text, but it reports not
  // recognised.
  return code != 0 ? corv::kOk : corv::kErrNotRecognised;
}
