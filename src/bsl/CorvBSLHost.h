// Host side of the bootstrap loader: the context that borrows the port and holds the firmware image
// and the session settings; loader handshake, command framing, TI-Text files and flash programming.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bsl/BuiltinImage.h"
#include "serial/CorvSerial.h"

inline constexpr uint32_t kBSLBufferSize = 544;
inline constexpr int kVectorCount = 16;

// Progress report of long operations: (total, done so far, phase 1 running / 2 finished, letter
// 'X' erase or 'W' write). Returns false when the user cancelled.
using BSLProgressReport = std::function<bool(uint32_t total, uint32_t done, int phase, char letter)>;

class CorvBSLHost {
 public:
  // Installs the compiled-in image.
  explicit CorvBSLHost(CorvLog* logPtr);
  // Installs the given image instead (its length and checksum are checked the same way).
  CorvBSLHost(CorvLog* logPtr, const CompiledImage& image);
  ~CorvBSLHost();
  CorvBSLHost(const CorvBSLHost&) = delete;
  CorvBSLHost& operator=(const CorvBSLHost&) = delete;

  CorvLog* log = nullptr;
  // The port the host talks over: one lent by BSLHandOff, or its own that BSLCheck opened when none
  // was lent. Null when it holds none.
  CorvSerial* port = nullptr;
  std::unique_ptr<CorvSerial> ownPort;

  std::string imageIdentity;          // "HQx 3.88" for the compiled-in image
  uint8_t deviceType = 0;             // catalogue index of the image's target (0: the name named none)
  uint32_t imageVersion = 0;          // firmware number taken from a file name (0 for built-in)
  int32_t status = 0;                 // construction result: 0, -60 or -101
  std::string imageText;              // packed image text; its size is the image length
  uint32_t vectors[kVectorCount] = {};
  bool imageFromFile = false;
  bool progress = false;
  uint32_t tries = 3;
  BSLProgressReport progressReport;   // called when `progress` is set
  char commandFrame[kBSLBufferSize] = {};
  char blockBuffer[kBSLBufferSize] = {};

  uint32_t ImageLength() const { return static_cast<uint32_t>(imageText.size()); }
  bool HoldsPort() const { return port != nullptr; }
  // Whether the port it holds is open (the loader can be talked to).
  bool PortOpen() const { return port != nullptr && port->IsOpen(); }

 private:
  void InstallImage(const CompiledImage& image);
};

// Session (handshake and framing).
[[nodiscard]] int32_t BSLDisconnect(CorvBSLHost& host);
// Lends `port` to the host until BSLRelease; its owner still closes it.
[[nodiscard]] int32_t BSLHandOff(CorvBSLHost& host, CorvSerial& port, bool progress, uint32_t tries);
[[nodiscard]] int32_t BSLRelease(CorvBSLHost& host);
[[nodiscard]] int32_t BSLCommand(CorvBSLHost& host, char letter, const uint32_t* values, uint32_t count,
                   char terminator, char* answer, uint32_t* elapsedMs, bool fiveDigit);
[[nodiscard]] int32_t BSLCommand(CorvBSLHost& host, char letter, const char* data, uint32_t length,
                   char terminator, char* answer, uint32_t* elapsedMs);
[[nodiscard]] int32_t BSLAttach(CorvBSLHost& host);
[[nodiscard]] int32_t BSLCheck(CorvBSLHost& host, const char* portName, uint32_t baud);

// Firmware image files.
[[nodiscard]] int32_t BSLLoadTIFile(CorvBSLHost& host, const char* path);
// The same; on failure `reason` (when given) says why in words for the user: what the file looks
// like when it is not TI-Text, the first bad line, or the segment that lies outside the flash that
// the update erases on the image's device. The result code stays the caller's contract.
[[nodiscard]] int32_t BSLLoadTIFile(CorvBSLHost& host, const char* path, std::string* reason);
[[nodiscard]] int32_t BSLWriteTIFile(CorvBSLHost& host, const char* path);
// Writes the current image as standard TI-Text that loaders and tools such as srec_cat read: "@addr"
// segments of byte lines ("AA BB ..."), the vector table at FFE0 and the end mark "q". 0 or more on
// success, negative on failure (the negated C library error number when the file cannot be written).
[[nodiscard]] int32_t BSLWriteStandardTIText(CorvBSLHost& host, const char* path);

// Flash programming.
[[nodiscard]] int32_t BSLEraseINFO(CorvBSLHost& host, uint32_t address, uint32_t segments, uint32_t segmentSize,
                     bool fiveDigit);
[[nodiscard]] int32_t BSLEraseFlash(CorvBSLHost& host, uint32_t start, uint32_t end, bool fiveDigit);
[[nodiscard]] int32_t BSLSendAddress(CorvBSLHost& host, uint32_t address, bool fiveDigit);
[[nodiscard]] int32_t BSLSendFirmware(CorvBSLHost& host, bool fiveDigit);
[[nodiscard]] int32_t BSLSendVectors(CorvBSLHost& host);
