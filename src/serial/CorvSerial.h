// The serial driver: open a port in a fixed 8N1 raw framing, write, wait for a terminator, read,
// purge, change the baud rate, close. One port object owns the open port and its read buffer; the
// command channel, the loader host and the SDI-12 bridge hold a reference to it, so lending the
// port is handing over that reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CorvLog;

inline constexpr uint32_t kSerialBufferSize = 2048;
inline constexpr uint32_t kDefaultBaud = 9600;

struct CorvSerial {
  CorvLog* log = nullptr;
  int fd = -1;                    // port handle; -1 when closed
  uint32_t baud = 0;              // rate the port is set to
  std::string portName;           // device path; never cut (a cut path names another device)
  // kSerialBufferSize bytes, zero-terminated text gathered by DSWait. Allocated once the port is
  // configured and freed by DSClose: a port whose configuration failed has none.
  std::unique_ptr<char[]> readBuffer;
  bool answerPending = false;     // next DSRead delivers the buffered text only

  CorvSerial() = default;
  explicit CorvSerial(CorvLog* logPtr) : log(logPtr) {}
  CorvSerial(const CorvSerial&) = delete;
  CorvSerial& operator=(const CorvSerial&) = delete;
  ~CorvSerial();

  bool IsOpen() const { return fd >= 0; }
};

[[nodiscard]] int32_t DSOpen(CorvSerial& port, const char* portName, uint32_t baud);
[[nodiscard]] int32_t DSClose(CorvSerial& port);
[[nodiscard]] int32_t DSRead(CorvSerial& port, char* dest, uint32_t capacity, uint32_t* count);
[[nodiscard]] int32_t DSWrite(CorvSerial& port, const void* bytes, uint32_t length, uint32_t* written);
[[nodiscard]] int32_t DSWait(CorvSerial& port, uint32_t timeoutMs, char terminator);
[[nodiscard]] int32_t DSPurge(CorvSerial& port, int mode);
[[nodiscard]] int32_t DSHostBaud(CorvSerial& port, uint32_t baud);
