// The texts the communication device answers with: its version line, its "show" report and the
// bare prompt.
#include "protocol/ChannelAnswers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "protocol/ChannelDetail.h"

using channel_detail::CopyText;

namespace {

// Copies a field value that follows `key` (blanks skipped) up to the next white space.
bool FieldText(const char* text, const char* key, char* dest, size_t destSize) {
  const char* p = std::strstr(text, key);
  if (p == nullptr) return false;
  p += std::strlen(key);
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  while (p[n] != '\0' && !std::isspace(static_cast<unsigned char>(p[n])) && n + 1 < destSize) {
    dest[n] = p[n];
    ++n;
  }
  dest[n] = '\0';
  return n > 0;
}

bool FieldNumber(const char* text, const char* key, int32_t* value) {
  const char* p = std::strstr(text, key);
  if (p == nullptr) return false;
  int v = 0;
  if (std::sscanf(p + std::strlen(key), "%d", &v) != 1) return false;
  *value = v;
  return true;
}

}  // namespace

namespace channel_detail {

bool OnlyPrompt(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text != '\r' && *text != '\n' && *text != '>') return false;
  }
  return true;
}

}  // namespace channel_detail

int ParseVersionAnswer(AQUEL_Protocol& ch, const char* answer) {
  const char* p = answer;
  while (*p == '\r' || *p == '\n') ++p;
  size_t n = 0;
  char text[sizeof ch.identity.versionText] = {};
  while (p[n] != '\0' && p[n] != '\r' && n + 1 < sizeof text) {
    text[n] = p[n];
    ++n;
  }
  text[n] = '\0';
  char name[sizeof text] = {};
  int major = 0, d1 = 0, d2 = 0;
  // The width keeps a run of digits from overflowing the number; no device has a negative version,
  // and taking one would make an old device pass for a new one.
  const int fields = std::sscanf(text, "%20s %5d.%1d%1d", name, &major, &d1, &d2);
  if (fields >= 2 && major < 0) return 1;
  if (fields < 3) return fields;
  if (fields < 4) d2 = 0;
  std::memcpy(ch.identity.versionText, text, sizeof text);
  ch.identity.versionNumber = major * 100 + d1 * 10 + d2;
  ch.identity.newFirmware = true;
  for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  ch.identity.family = channel_detail::FamilyCode(name);
  CopyText(ch.identity.familyName, sizeof ch.identity.familyName, name);
  channel_detail::SetCapabilities(ch);
  return fields;
}

int ParseShowAnswer(const char* text, ChannelIdentity& id, ShowFields& fields) {
  int mask = 0;
  if (!FieldText(text, "ID:", id.deviceName, sizeof id.deviceName)) mask |= 1;
  int major = 0, d1 = 0, d2 = 0;
  if (FieldText(text, "Version:", id.versionText, sizeof id.versionText) &&
      std::sscanf(id.versionText, "%5d.%1d%1d", &major, &d1, &d2) >= 2) {
    id.versionNumber = major * 100 + d1 * 10 + d2;
  } else {
    mask |= 2;
  }
  if (!FieldNumber(text, "Radio:", &fields.radio)) mask |= 4;
  if (!FieldNumber(text, "Wake:", &fields.wake)) mask |= 8;
  if (!FieldNumber(text, "Resets:", &fields.resets)) mask |= 16;
  return mask;
}

bool ShowAnswerName(const char* text, char* dest, size_t destSize) {
  return FieldText(text, "ID:", dest, destSize);
}
