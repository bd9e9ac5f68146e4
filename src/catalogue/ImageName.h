// What a firmware file's name says: the device it is for and the firmware number it carries.
#pragma once

#include <cstdint>
#include <string>

struct ImageName {
  std::string identity;  // the file name without folder and ".txt", "3-04" written as "3.04"
  uint8_t deviceType;    // catalogue type code, 0 when the name names no known device
  uint32_t version;      // firmware number in hundredths, 0 when the name holds none
};

// Reads a firmware file's path ("…/7QA 3-04.txt"): its leading word names the device, the digits
// after the first blank or hyphen are the firmware number.
ImageName IdentifyImage(const char* path);
