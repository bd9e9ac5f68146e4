// A bootstrap loader's answer, cut where the host cuts it: refusals and bad-frame answers are never
// taken for an acknowledgement.
#include <cstring>

#include "FuzzEntries.h"
#include "bsl/BSLAnswer.h"

std::string FuzzLoaderAnswer(const uint8_t* data, size_t size) {
  // The host reads at most 20 bytes of an answer.
  char answer[21] = {};
  std::memcpy(answer, data, std::min<size_t>(size, 20));
  const bool values = BSLAnswerAccepted(answer, false);
  const bool bytes = BSLAnswerAccepted(answer, true);
  const bool acknowledged = answer[0] == '+' || (answer[0] != '\0' && answer[1] == '+');
  if (!acknowledged && (answer[0] == '-' || answer[0] == '?') && (values || bytes)) {
    return "a refusal was taken for an acknowledgement";
  }
  if (answer[0] == '\0' && (values || bytes)) return "an empty answer was taken for an acknowledgement";
  return {};
}
