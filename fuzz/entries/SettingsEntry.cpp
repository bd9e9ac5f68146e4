// A settings file as a user might have edited it: read whole or not at all, and what is read is an
// address the sensor can take and texts that fit their fields.
#include <cstring>

#include "FuzzEntries.h"
#include "FuzzFiles.h"
#include "catalogue/DeviceCatalogue.h"
#include "common/CorvCodes.h"
#include "protocol/DPSession.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"

namespace {

template <size_t N>
bool Terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

template <size_t N>
bool HoldsBreakOrQuote(const char (&field)[N]) {
  return std::strpbrk(field, "\"\r\n") != nullptr;
}

}  // namespace

std::string FuzzSettingsFile(const uint8_t* data, size_t size) {
  const std::string path = fuzzfiles::PathFor("HQ-3.settings.txt");
  if (!fuzzfiles::WriteBytes(path, data, size)) return {};

  DPSession session(nullptr);
  session.deviceType = kTypeDigitalSensor;
  CorvSDI12& sdi = *session.sdiBridge;
  // Values that no file can produce, to see whether a failed read touched them.
  sdi.address = '#';
  std::strcpy(sdi.calibrationX4, "before X4");
  std::strcpy(sdi.calibrationXa, "before Xa");
  std::strcpy(sdi.serialNumber, "before SN");

  const int32_t result = ReadInfoFile(session, path.c_str());
  if (!Terminated(sdi.calibrationX4) || !Terminated(sdi.calibrationXa) || !Terminated(sdi.serialNumber)) {
    return "a settings field is left without its terminating zero";
  }
  if (result != corv::kOk) {
    if (result > 0) return "a failed read returned the positive code " + std::to_string(result);
    if (sdi.address != '#' || std::strcmp(sdi.calibrationX4, "before X4") != 0 ||
        std::strcmp(sdi.calibrationXa, "before Xa") != 0 || std::strcmp(sdi.serialNumber, "before SN") != 0) {
      return "a failed read (" + std::to_string(result) + ") changed the sensor settings";
    }
    return {};
  }
  if (!ValidSensorAddress(sdi.address)) return "the file gave an address the sensor cannot take";
  if (HoldsBreakOrQuote(sdi.calibrationX4) || HoldsBreakOrQuote(sdi.calibrationXa) ||
      HoldsBreakOrQuote(sdi.serialNumber)) {
    return "a value read from the file holds a quote or a line break";
  }
  if (std::strlen(sdi.serialNumber) > 31) return "the serial number is longer than the sensor keeps";
  return {};
}
