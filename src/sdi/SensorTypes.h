// Sensor type codes (a type letter or a family code) and their display names.
#pragma once

#include <cstdint>
#include <string>

// Display name of a sensor type code, at most 31 characters.
std::string SensorTypeName(int32_t code);

// Whether a sensor's type letter is a member of a family (a family code, 260 to 263).
bool SensorFamilyMember(int32_t family, uint8_t sensorType);

// Whether a sensor's type letter satisfies a selected type (a family code accepts its members).
bool SensorTypeMatches(int32_t selected, uint8_t sensorType);
