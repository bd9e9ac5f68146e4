// Telling an SDI-12 answer to one command from what else the bridge may still bring: the answer to
// a recovery's "?!", a late answer to an earlier command, or the relay repeating the command.
#pragma once

#include <cstddef>

namespace sdi_detail {

// What an answer to a command looks like. Every answer starts with the sensor's address.
enum class AnswerShape {
  Any,          // set commands, loader start, self-check: any text
  AddressOnly,  // "a!" and "?!": the address and nothing else
  Data,         // identification and main calibration: the address followed by data
  DataOrBare,   // serial number, type, second calibration: data, or the address alone (none)
};

AnswerShape ShapeFor(const char* command);

// Whether `line` (one answer line, without its carriage return and line feed; `length` characters)
// has the shape.
bool FitsShape(const char* line, size_t length, AnswerShape shape);

// Whether `line` is the address alone.
bool IsBare(const char* line, size_t length);

// The number of leading characters of `line` that are the relay repeating `command` (0 if none).
size_t EchoLength(const char* line, size_t length, const char* command);

}  // namespace sdi_detail
