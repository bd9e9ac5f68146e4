/*
 * Converts byte strings to and from JSON string values and reads typed members with fallbacks.
 * Each byte becomes one code point U+0000..U+00FF, stored as UTF-8, and JsonToBytes reverses
 * exactly that mapping. Every member reader goes through Member, which hands back a shared null
 * value for a non-object or a missing key, so the readers see "wrong kind" and return their
 * fallback instead of throwing. DumpJson and ParseJson wrap nlohmann's dump and parse so that
 * neither lets an exception out.
 */
#include "JsonBytes.h"

namespace corvsim {

JsonValue BytesToJson(const std::string& bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Bytes below 0x80 are already one-byte UTF-8 and pass unchanged.
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      // c >> 6 is 2 or 3 for bytes 0x80..0xFF, so the lead byte is always C2 or C3; for example
      // 0xE9 becomes C3 A9.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return JsonValue(std::move(utf8));
}

std::string JsonToBytes(const JsonValue& value) {
  if (!value.is_string()) return {};
  const std::string& utf8 = value.get_ref<const std::string&>();
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // U+0080..U+00FF are two-byte sequences led by C2 or C3: one byte each.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && (utf8[i + 1] & 0xC0) == 0x80) {
      // Reverses BytesToJson: C3 A9 gives (3 << 6) | 0x29 = 0xE9. Any other byte, including the
      // bytes of a character above U+00FF, is copied as it stands.
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      ++i;
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

const JsonValue& Member(const JsonValue& object, const char* key) {
  // A function-local static, so the reference returned for a missing member stays valid after the
  // call.
  static const JsonValue kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

std::string BytesMember(const JsonValue& object, const char* key) { return JsonToBytes(Member(object, key)); }

int64_t IntMember(const JsonValue& object, const char* key, int64_t fallback) {
  const JsonValue& value = Member(object, key);
  // A float is truncated toward zero by the cast, so 2.9 reads as 2.
  if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
  if (value.is_number_unsigned()) return static_cast<int64_t>(value.get<uint64_t>());
  // Reached only for signed integers, because unsigned values were taken just above.
  if (value.is_number_integer()) return value.get<int64_t>();
  return fallback;
}

double NumberMember(const JsonValue& object, const char* key, double fallback) {
  const JsonValue& value = Member(object, key);
  // is_number holds for integer, unsigned and float values alike, and all of them are read as
  // double.
  return value.is_number() ? value.get<double>() : fallback;
}

bool BoolMember(const JsonValue& object, const char* key, bool fallback) {
  const JsonValue& value = Member(object, key);
  return value.is_boolean() ? value.get<bool>() : fallback;
}

std::vector<std::string> BytesListMember(const JsonValue& object, const char* key) {
  std::vector<std::string> out;
  const JsonValue& list = Member(object, key);
  if (!list.is_array()) return out;
  // A non-string item becomes an empty string, so the list keeps one entry per array item.
  for (const JsonValue& item : list) out.push_back(JsonToBytes(item));
  return out;
}

std::string DumpJson(const JsonValue& value, int indent) {
  // Strings made by BytesToJson are valid UTF-8; anything else put in by hand is replaced rather
  // than stopping the write.
  return value.dump(indent, ' ', true, nlohmann::json::error_handler_t::replace);
}

bool ParseJson(const std::string& text, JsonValue* out, std::string* error) {
  try {
    *out = JsonValue::parse(text);
    return true;
  } catch (const JsonValue::parse_error& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace corvsim
