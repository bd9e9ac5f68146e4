// The firmware image compiled into the updater. Its definition is generated at build time by the
// image tool in firmware/ from the source kept there.
#pragma once

#include <cstdint>

struct CompiledImage {
  const char* identity;   // "HQx 3.88"
  uint8_t deviceType;     // catalogue index of the target
  const char* text;       // packed image text, zero-terminated
  uint32_t length;        // stored length of the packed text
  int32_t checksum;       // stored sum of the packed text's bytes taken as signed 8-bit values
  uint32_t vectors[16];   // interrupt vectors for 0xFFE0 .. 0xFFFE
};

extern const CompiledImage kBuiltinImage;
