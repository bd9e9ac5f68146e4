// The version finder's reply as a web server (or whatever answers in its place) could send it: read
// whole into a version and a link that the user may be asked to open, or refused as a whole.
#include <limits>

#include "FuzzEntries.h"
#include "common/CorvCodes.h"
#include "web/VersionReply.h"
#include "web/VersionTexts.h"

std::string FuzzVersionReply(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const VersionReply reply = ParseVersionReply(body);
  if (reply.status != corv::kOk) {
    if (reply.status != corv::kErrWebParse) return "a refused reply gave the code " + std::to_string(reply.status);
    if (reply.latest != 0 || !reply.link.empty() || reply.download) return "a refused reply left a version or a link";
    if (ParseErrorText(reply.status).empty()) return "a refused reply has no message";
    return {};
  }
  // The version is shown and returned as a signed number; a wrapped one would pass for older.
  if (reply.latest > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return "the version " + std::to_string(reply.latest) + " does not fit the caller's number";
  }
  if (reply.link.compare(0, 4, "http") != 0) return "the link does not begin with http";
  if (reply.link.size() > kVersionLinkMax) return "the link is longer than " + std::to_string(kVersionLinkMax);
  if (reply.download != (reply.link.find(".exe") != std::string::npos)) {
    return "the link is taken for a download or a page against what it names";
  }
  return {};
}
