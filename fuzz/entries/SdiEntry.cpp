// An SDI-12 answer as the bridge hands it over: its data, its first line, and the "-1" rewrite of
// old calibrations keep to their buffers and never change the answer's length.
#include <cstring>

#include "FuzzEntries.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SDIDetail.h"

std::string FuzzSdiAnswer(const uint8_t* data, size_t size) {
  // SDISendCommand keeps at most this many bytes of an answer.
  std::string answer(reinterpret_cast<const char*>(data), std::min<size_t>(size, sdi_detail::kAnswerCapacity));
  answer.resize(std::strlen(answer.c_str()));  // the answer is text: it ends at a zero byte

  const char* body = sdi_detail::AnswerData(answer.c_str());
  if (body < answer.c_str() || body > answer.c_str() + answer.size()) return "AnswerData points outside the answer";

  CorvSDI12 sdi(nullptr, nullptr);
  sdi_detail::CopyToCr(sdi.sensorInfo, sizeof sdi.sensorInfo, answer.size() > 3 ? answer.c_str() + 3 : "");
  sdi_detail::CopyToCr(sdi.calibrationX4, sizeof sdi.calibrationX4, body);
  sdi_detail::CopyToCr(sdi.serialNumber, sizeof sdi.serialNumber, body);
  for (const char* field : {static_cast<const char*>(sdi.sensorInfo), static_cast<const char*>(sdi.serialNumber)}) {
    if (std::strchr(field, '\r') != nullptr) return "a copied field holds a carriage return";
  }
  if (std::memchr(sdi.sensorInfo, '\0', sizeof sdi.sensorInfo) == nullptr ||
      std::memchr(sdi.serialNumber, '\0', sizeof sdi.serialNumber) == nullptr ||
      std::memchr(sdi.calibrationX4, '\0', sizeof sdi.calibrationX4) == nullptr) {
    return "a copied field is left without its terminating zero";
  }

  char rewritten[sdi_detail::kAnswerCapacity + 1];
  std::memcpy(rewritten, answer.c_str(), answer.size() + 1);
  sdi_detail::ReplaceMinusOneValues(rewritten);
  if (std::strlen(rewritten) != answer.size()) return "the -1 rewrite changed the answer's length";
  if (sdi_detail::ReplaceMinusOneValues(rewritten) != 0) return "the -1 rewrite left a whole -1 value behind";
  return {};
}
