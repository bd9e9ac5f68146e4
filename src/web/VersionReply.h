// Reads the version finder's reply: a version, one separator character, then a link beginning with
// "http". The version is either a decimal number of versions ("3.88") or the firmware number
// itself ("388").
#pragma once

#include <cstdint>
#include <string>

inline constexpr size_t kVersionLinkMax = 999;

struct VersionReply {
  int32_t status = 0;       // kOk, or kErrWebParse when the reply cannot be read
  uint32_t latest = 0;      // firmware number in hundredths (388 is 3.88)
  std::string link;         // where the new version or its description is
  bool download = false;    // the link is the installer itself (".exe"), not a page
};

VersionReply ParseVersionReply(const std::string& text);

// How the image this program carries stands against the latest one offered.
enum class VersionStanding { kOlder, kSame, kNewer };
VersionStanding CompareWithLatest(uint32_t imageFirmwareNumber, uint32_t latest);
