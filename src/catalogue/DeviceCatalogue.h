// The fixed list of device types the updater knows: identity words, display names, per-type flags
// and flash layouts, and the record that describes a connected device or an image's target.
#pragma once

#include <cstdint>

inline constexpr int kCatalogueSize = 24;          // type codes 0..23
inline constexpr uint8_t kTypeDigitalSensor = 10;  // the target of this updater
inline constexpr uint8_t kTypeNTB = 13;
inline constexpr uint8_t kTypeDialMate = 14;

// Identity words and display names, 25 entries each (the 25th is "END").
extern const char* const kIdentityWords[kCatalogueSize + 1];
extern const char* const kDisplayNames[kCatalogueSize + 1];

struct DeviceIdentity {
  uint8_t typeCode;
  char displayName[33];
  char versionText[22];
  uint32_t firmwareNumber;  // hundredths: 388 is 3.88
  bool usesLogin;
  bool firmwareSupported;
  bool oldSeries;
  uint32_t flashStart;
  uint32_t flashEnd;
  uint8_t flashEraseMode;
  uint32_t infoStart;
  uint32_t infoSegments;
  uint32_t infoSegmentSize;
  uint32_t sensorType;  // 112 for the digital-sensor entry
  uint32_t windowMin;
  uint32_t windowMax;
  bool windowApplies;
  // Flash layout for the loader: five-digit addresses and the rate used with the loader.
  bool fiveDigit;
  uint32_t loaderBaud;
};

// Fills `record` from a device's version text such as "NTB 1.23". 1 on success, -10 for a missing
// record or empty text, -30 when the text cannot be read or names no known device.
int32_t IdentityLookup(const char* versionText, DeviceIdentity* record);

// Fills `record` for a known type code and firmware number (zeroed first).
void IdentityFill(uint8_t typeCode, uint32_t firmwareNumber, DeviceIdentity* record);

// Whether an update erases the stored data of this device type.
bool UpdateErasesStoredData(uint8_t typeCode);

// Index 1..23 of an upper-case identity word, or 0 when none matches.
uint8_t FindIdentityWord(const char* upperWord);
