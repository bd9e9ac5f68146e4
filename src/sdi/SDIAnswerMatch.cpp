// What an answer to each SDI-12 command looks like.
#include "sdi/SDIAnswerMatch.h"

#include <cctype>
#include <cstring>

namespace sdi_detail {

namespace {

bool IsAddress(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '?'; }

// The command's text between its address character and its '!', or null when it has no such form.
bool BodyIs(const char* command, const char* body) {
  const size_t n = std::strlen(command);
  const size_t b = std::strlen(body);
  // The body must be flanked by exactly one address character and a closing '!': "0X4!" has n = 4
  // and body "X4" has b = 2, so it matches, while "0X4!!" does not.
  return n == b + 2 && command[n - 1] == '!' && std::strncmp(command + 1, body, b) == 0;
}

}  // namespace

AnswerShape ShapeFor(const char* command) {
  if (command == nullptr) return AnswerShape::Any;
  // An empty body means a two-character command such as "0!" or "?!".
  if (BodyIs(command, "")) return AnswerShape::AddressOnly;
  if (BodyIs(command, "I") || BodyIs(command, "X4")) return AnswerShape::Data;
  if (BodyIs(command, "X#") || BodyIs(command, "X8") || BodyIs(command, "Xa")) return AnswerShape::DataOrBare;
  return AnswerShape::Any;
}

bool IsBare(const char* line, size_t length) { return length == 1 && IsAddress(line[0]); }

bool FitsShape(const char* line, size_t length, AnswerShape shape) {
  // An empty line never fits, not even Any.
  if (length == 0) return false;
  switch (shape) {
    case AnswerShape::Any: return true;
    case AnswerShape::AddressOnly: return IsBare(line, length);
    case AnswerShape::DataOrBare:
      if (IsBare(line, length)) return true;
      [[fallthrough]];
    case AnswerShape::Data:
      // Data needs the address and at least one non-blank character after it: "0 " is refused, "0
      // 1.2" is taken.
      if (!IsAddress(line[0])) return false;
      for (size_t i = 1; i < length; ++i) {
        if (!std::isspace(static_cast<unsigned char>(line[i]))) return true;
      }
      return false;
  }
  return false;
}

size_t EchoLength(const char* line, size_t length, const char* command) {
  const size_t n = command != nullptr ? std::strlen(command) : 0;
  // The echo counts only when the whole command leads the line: line "0X4!0 12" with command
  // "0X4!" gives 4.
  if (n == 0 || length < n || std::strncmp(line, command, n) != 0) return 0;
  return n;
}

}  // namespace sdi_detail
