// Sensor type codes (a type letter or a family code) and their display names.
#pragma once

#include <cstdint>
#include <string>

// Display name of a sensor type code, at most 31 characters.
std::string SensorTypeName(int32_t code);

// Whether a sensor's type letter satisfies a selected type (a family code accepts its members).
bool SensorTypeMatches(int32_t selected, uint8_t sensorType);
