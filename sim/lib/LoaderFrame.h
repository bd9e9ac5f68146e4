// The loader's frame: a command letter, its fields, ".", four upper-case hex digits of checksum and
// a carriage return. The checksum is the sum of the letter's and the fields' codes (as signed
// 8-bit values) plus 46, modulo 65535.
#pragma once

#include <cstdint>
#include <string>

namespace corvsim {

struct LoaderFrame {
  char letter = 0;
  std::string fields;
};

uint16_t FrameChecksum(const std::string& letterAndFields);

// Checks a received frame (without its carriage return). False when the layout is wrong or the
// checksum does not match.
bool ParseLoaderFrame(const std::string& text, LoaderFrame* frame);

// The full frame text with its carriage return (used by tests and by a person at a terminal).
std::string BuildLoaderFrame(char letter, const std::string& fields);

// Reads exactly the hex digits of `text` (upper or lower case); false on anything else or when empty.
bool ParseHexField(const std::string& text, uint32_t* value);

}  // namespace corvsim
