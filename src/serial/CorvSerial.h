// The serial driver: open a port in a fixed 8N1 raw framing, write, wait for a terminator, read,
// purge, change the baud rate, close. Works on a plain record that sits at the start of every
// context that talks over a port, so the same operations serve the loader host and the channel.
#pragma once

#include <cstdint>
#include <string>

class CorvLog;

inline constexpr uint32_t kSerialBufferSize = 2048;
inline constexpr uint32_t kDefaultBaud = 9600;

struct CorvSerial {
  CorvLog* log = nullptr;
  int fd = -1;                    // port handle; -1 when closed
  uint32_t baud = 0;              // rate the port is set to
  std::string portName;           // device path; never cut (a cut path names another device)
  char* readBuffer = nullptr;     // kSerialBufferSize bytes, zero-terminated text gathered by DSWait
  bool answerPending = false;     // next DSRead delivers the buffered text only
  bool bufferOwned = false;       // DSOpen allocated readBuffer and DSClose frees it

  CorvSerial() = default;
  explicit CorvSerial(CorvLog* logPtr) : log(logPtr) {}
  CorvSerial(const CorvSerial&) = delete;
  CorvSerial& operator=(const CorvSerial&) = delete;
  virtual ~CorvSerial();

  bool IsOpen() const { return fd >= 0; }
};

[[nodiscard]] int32_t DSOpen(CorvSerial& port, const char* portName, uint32_t baud);
[[nodiscard]] int32_t DSClose(CorvSerial& port);
[[nodiscard]] int32_t DSRead(CorvSerial& port, char* dest, uint32_t capacity, uint32_t* count);
[[nodiscard]] int32_t DSWrite(CorvSerial& port, const void* bytes, uint32_t length, uint32_t* written);
[[nodiscard]] int32_t DSWait(CorvSerial& port, uint32_t timeoutMs, char terminator);
[[nodiscard]] int32_t DSPurge(CorvSerial& port, int mode);
[[nodiscard]] int32_t DSHostBaud(CorvSerial& port, uint32_t baud);
