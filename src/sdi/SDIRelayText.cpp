// What the communication device's SDI-12 relay can pass on: a set command travels through it as
// text, and a mode character in a value would switch the device instead of reaching the sensor.
#include <cstring>
#include <string>

#include "sdi/CorvSDI12.h"

namespace {

// The device's mode characters (SDI-12 relay, loader pass-through, command mode, wake) and the
// end of a command.
constexpr const char* kRelayStops = "[]`|!";

bool WritesXa(uint8_t type) { return type == 'y' || type == 'w' || type == 'z' || type == 'x'; }

}  // namespace

bool SDIRelayCanCarry(const char* text) { return text != nullptr && std::strpbrk(text, kRelayStops) == nullptr; }

std::string SDIUnsendableSetting(const CorvSDI12& sdi) {
  const char address[2] = {sdi.address, '\0'};
  if (!SDIRelayCanCarry(address)) return "address \"" + std::string(address) + "\"";
  if (!SDIRelayCanCarry(sdi.serialNumber)) return "serial number \"" + std::string(sdi.serialNumber) + "\"";
  if (!SDIRelayCanCarry(sdi.calibrationX4)) return "calibration X4 \"" + std::string(sdi.calibrationX4) + "\"";
  if (WritesXa(sdi.sensorType) && !SDIRelayCanCarry(sdi.calibrationXa)) {
    return "calibration Xa \"" + std::string(sdi.calibrationXa) + "\"";
  }
  return {};
}
