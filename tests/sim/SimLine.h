// The tests' side of the line: the product's serial driver on the simulator's port, with the few
// exchanges the tests need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/CorvSerial.h"
#include "serial/Timing.h"
#include "Flash.h"
#include "LoaderFrame.h"

class SimLine {
 public:
  explicit SimLine(const std::string& path) { result_ = DSOpen(port_, path.c_str(), 9600); }
  ~SimLine() { (void)DSClose(port_); }
  bool ok() const { return result_ == 1; }

  void Send(const std::string& text) {
    uint32_t written = 0;
    // A lost write shows as a missing answer, which the tests assert.
    (void)DSWrite(port_, text.data(), static_cast<uint32_t>(text.size()), &written);
  }

  // Sends `text` and returns what came back up to `terminator` (or all that came in `timeoutMs`).
  std::string Ask(const std::string& text, char terminator, uint32_t timeoutMs = 1500) {
    // Stale bytes only.
    (void)DSPurge(port_, 1);
    Send(text);
    return Collect(terminator, timeoutMs);
  }

  std::string Collect(char terminator, uint32_t timeoutMs) {
    // Whatever came within the time is the answer the tests assert on.
    (void)DSWait(port_, timeoutMs, terminator);
    std::vector<char> buffer(kSerialBufferSize);
    uint32_t count = 0;
    (void)DSRead(port_, buffer.data(), static_cast<uint32_t>(buffer.size() - 1), &count);
    return std::string(buffer.data(), count);
  }

  // Sends a loader frame (checksum added) and returns the loader's answer.
  std::string Frame(char letter, const std::string& fields, uint32_t timeoutMs = 1500) {
    return Ask(corvsim::BuildLoaderFrame(letter, fields), letter == 'V' ? '+' : '\r', timeoutMs);
  }

  CorvSerial& port() { return port_; }

 private:
  CorvSerial port_;
  int32_t result_ = 0;
};

// An application image for the sensor's flash: some code at 0x8000, some at 0xFE00, vectors, and
// the CRC where the sensor looks for it.
struct TestImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0xFF);
  uint16_t vectors[16] = {};
};

TestImage MakeTestImage(uint32_t seed);

struct ProgramOptions {
  bool eraseInfo = true;
  bool eraseMain = true;
  bool sendVectors = true;
};

// Drives the loader like a host would: erase, write in 256-byte blocks, vectors. The loader must be
// connected and the line in loader-bridge mode. Returns false at the first refused step and says
// which in `failure`.
bool ProgramImage(SimLine& line, const TestImage& image, const ProgramOptions& options, std::string* failure);

// From command mode: relay "?B!", pass through, connect. True when the loader answered "#".
bool StartLoader(SimLine& line);
