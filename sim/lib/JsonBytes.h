// The simulator's files are JSON (nlohmann), but what they carry is bytes: what came over the line
// and what a host stored in the sensor, in any encoding or none. Each byte travels as one character
// U+0000..U+00FF, written as \u00XX when it is not printable ASCII, so any byte string goes out
// and comes back unchanged, and other readers (Python's json) see the same characters as before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvsim {

// Keys keep the order they were set in, for a readable file.
using JsonValue = nlohmann::ordered_json;

// A byte string as a JSON string value.
JsonValue BytesToJson(const std::string& bytes);
// The bytes of a JSON string value ("" for any other value). A character above U+00FF, which the
// simulator never writes, is kept as its UTF-8 bytes.
std::string JsonToBytes(const JsonValue& value);

// Readers that forgive a missing member or a value of another kind with a fallback, as the
// simulator's files have always been read. `object` need not be an object.
const JsonValue& Member(const JsonValue& object, const char* key);  // null when absent
std::string BytesMember(const JsonValue& object, const char* key);
int64_t IntMember(const JsonValue& object, const char* key, int64_t fallback = 0);
double NumberMember(const JsonValue& object, const char* key, double fallback = 0);
bool BoolMember(const JsonValue& object, const char* key, bool fallback = false);
std::vector<std::string> BytesListMember(const JsonValue& object, const char* key);

// Text for a file: indented by `indent`, non-ASCII escaped. Never throws.
std::string DumpJson(const JsonValue& value, int indent);
// Parses a whole text; on failure returns false and says where in `error`.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error);

}  // namespace corvsim
