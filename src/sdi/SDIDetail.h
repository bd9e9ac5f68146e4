// Helpers shared by the bridge's sensor operations (not part of the bridge's interface).
#pragma once

#include <cstddef>
#include <cstdint>

class CorvSDI12;

namespace sdi_detail {

inline constexpr const char* kSource = "CorvSDI12";
inline constexpr uint32_t kAnswerCapacity = 256;

// The data of an answer: after the address character and one following white-space character.
const char* AnswerData(const char* answer);

// Copies `src` into `dest` (at most destSize - 1 characters), cut at the first carriage return.
void CopyToCr(char* dest, size_t destSize, const char* src);

// A character fit for a log line (control characters would break the line).
char Printable(int c);

// Sends `command` and leaves the sensor's answer in `text` (kAnswerCapacity + 1 bytes). A failed
// send is logged as "<caller> recieved error <code>", with " looking for <what>" when `what` is
// given, and its code returned.
int32_t AskSensor(CorvSDI12& sdi, const char* command, char* text, const char* caller,
                  const char* what = nullptr);

// Asks for a setting until two answers in a row are the same, then lets the line fall quiet: a late
// or repeated answer of another command does not repeat itself, so it never stands in for this
// one. Returns the last send's result, or -30 when the answers never agreed.
int32_t AskAgreed(CorvSDI12& sdi, const char* command, char* text, const char* caller,
                  const char* what = nullptr);

// Sends a set command up to `tries` times until the sensor confirms with "OK". Returns 1 when
// confirmed, -34 when "ERROR" was heard, -22 when never confirmed, or the failed last send's code.
// `lastSend` receives the result of the last send.
int32_t SetWithRetries(CorvSDI12& sdi, const char* command, int32_t* lastSend);

// Rewrites every whole "-1" value of a raw answer (between blanks, right after the address, or
// before the line end) as "+0"; digits of other values, such as an exponent, are left alone.
// Returns the number of values rewritten.
int ReplaceMinusOneValues(char* answer);

}  // namespace sdi_detail
