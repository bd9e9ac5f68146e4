// A communication device's answer to "get -ver": read into the identity or left alone.
#include <cstring>

#include "FuzzEntries.h"
#include "protocol/AQUEL_Protocol.h"
#include "protocol/ChannelAnswers.h"

std::string FuzzChannelAnswer(const uint8_t* data, size_t size) {
  // The channel hands over at most one read buffer of text.
  std::string answer(reinterpret_cast<const char*>(data), std::min<size_t>(size, kSerialBufferSize));
  CorvSerial port;
  AQUEL_Protocol channel(nullptr, port);
  const int fields = ParseVersionAnswer(channel, answer.c_str());
  const ChannelIdentity& id = channel.identity;
  if (std::memchr(id.versionText, '\0', sizeof id.versionText) == nullptr ||
      std::memchr(id.familyName, '\0', sizeof id.familyName) == nullptr) {
    return "an identity text is left without its terminating zero";
  }
  if (fields < 3) {
    if (id.versionText[0] != '\0' || id.versionNumber != 0 || id.newFirmware || id.family != 0) {
      return "an answer that was not read changed the identity";
    }
    return {};
  }
  if (id.versionText[0] == '\0') return "a read version left no version text";
  if (id.versionNumber < 0) return "a read version gave a negative version number";
  return {};
}
