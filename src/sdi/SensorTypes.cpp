// Display names of sensor type codes, the members of each family, and the type check.
#include "sdi/SensorTypes.h"

#include <cstdio>

#include "sdi/CorvSDI12.h"

std::string SensorTypeName(int32_t code) {
  switch (code) {
    case 94: return "MJ-9 Rain Gauge";
    case 95: return "NW-6 Anemometer";
    case 102: return "ZA-4 Vozidi";
    case 108: return "KLT-6 Sensor";
    case 109: return "TB-5F Sensor";
    case 112: return "HQ-3 Sensor";
    case 113: return "TB-5 Sensor";
    case 116: return "OSR Sensor";
    case 117: return "W8 Drain Gauge";
    case 118: return "YZ5 Sensor";
    case 119: return "HW2 Sensor";
    case 120: return "7QB Sensor";
    case 121: return "KLT-2 Sensor";
    case 122: return "7QA Sensor";
    case 124:
    case 126:
    case 127: return "AQUEL-KE Sensor";
    case 125: return "ZR-KM Sensor";
    case kFamilyPQN: return "PQN Family";
    case kFamilyKLT: return "KLT-2 or KLT-6";
    case kFamilyOSR: return "OSR Family";
    default: break;
  }
  // The code is printed as unsigned, as the name table has always shown it.
  char text[32];
  std::snprintf(text, sizeof text, "Unknown Sensor (type %u)", static_cast<unsigned>(code));
  return text;
}

bool SensorFamilyMember(int32_t family, uint8_t sensorType) {
  const char c = static_cast<char>(sensorType);
  switch (family) {
    case kFamilyPQN: return c == 's' || c == 'r' || c == 'o' || c == 'n';
    case kFamilyKLT: return c == 'y' || c == 'l';
    case kFamilyOSR: return c == 't' || c == 'j' || c == 'i' || c == 'e';
    case kFamilyHQx: return c == 'p' || c == 'f';
    default: return false;
  }
}

bool SensorTypeMatches(int32_t selected, uint8_t sensorType) {
  // The type check accepts the members of three families; the HQ-x family code, like any other
  // selection, has to equal the sensor's code, which it never does, so the user is asked.
  if (selected >= kFamilyPQN && selected <= kFamilyOSR) return SensorFamilyMember(selected, sensorType);
  return selected == static_cast<int32_t>(sensorType);
}
