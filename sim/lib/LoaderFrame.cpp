/*
 * Encodes and checks the loader's frames. ParseLoaderFrame takes a received frame without its CR,
 * splits off the ".XXXX" tail, compares it with FrameChecksum of the body and splits the body into
 * letter and fields; BuildLoaderFrame produces the same layout with its CR. ParseHexField reads
 * the hex fields the commands carry.
 */
#include "LoaderFrame.h"

#include <cstdio>

namespace corvsim {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

uint16_t FrameChecksum(const std::string& letterAndFields) {
  int64_t sum = 46;
  // Bytes from 0x80 up count as negative; for example "X" alone gives 88 + 46 = 134, so 0x0086.
  for (char c : letterAndFields) sum += static_cast<signed char>(c);
  int64_t mod = sum % 65535;
  // A sum made negative by many high bytes is brought back into 0..65534, so the checksum never
  // reaches 0xFFFF.
  if (mod < 0) mod += 65535;
  return static_cast<uint16_t>(mod);
}

bool ParseHexField(const std::string& text, uint32_t* value) {
  // At most eight digits, so the value always fits in 32 bits.
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

bool ParseLoaderFrame(const std::string& text, LoaderFrame* frame) {
  // The shortest frame is a letter and ".XXXX".
  if (text.size() < 6) return false;
  size_t dot = text.size() - 5;
  if (text[dot] != '.') return false;
  for (size_t i = dot + 1; i < text.size(); ++i) {
    char c = text[i];
    // The checksum must be upper-case hex, although ParseHexField would also take lower case.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  uint32_t sent = 0;
  if (!ParseHexField(text.substr(dot + 1), &sent)) return false;
  std::string body = text.substr(0, dot);
  if (sent != FrameChecksum(body)) return false;
  // The body has at least one character, since the dot is at least the second character.
  char letter = body[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') || letter == '@')) return false;
  frame->letter = letter;
  frame->fields = body.substr(1);
  return true;
}

std::string BuildLoaderFrame(char letter, const std::string& fields) {
  std::string body = std::string(1, letter) + fields;
  char tail[16];
  // Four upper-case digits, the form ParseLoaderFrame accepts.
  std::snprintf(tail, sizeof tail, ".%04X\r", FrameChecksum(body));
  return body + tail;
}

}  // namespace corvsim
