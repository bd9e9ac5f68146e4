// Erasing and programming the device's flash through the attached loader.
#include <cstdio>
#include <string>

#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/Timing.h"

namespace {

constexpr uint32_t kRetryDelayMs = 175;
constexpr uint32_t kSegmentSize = 512;
// The reserved range is inclusive at both ends; erasing skips from it to kAboveReserved.
constexpr uint32_t kReservedFirst = 64000;  // 0xFA00: the loader and the vectors up to 0xFFFF
constexpr uint32_t kReservedLast = 65535;
constexpr uint32_t kAboveReserved = 0x10000;
// A full block of 512 hex characters writes 256 bytes, so the block address advances by 256.
constexpr uint32_t kBlockChars = 512;       // 256 bytes as hex text
constexpr uint32_t kBlockBytes = 256;
constexpr uint32_t kReportEvery = 512;
// The packed text always gives five address digits, even for four-digit devices.
constexpr uint32_t kAddressDigits = 5;
// 32 characters is more than the 21 that Exchange writes.
constexpr size_t kAnswerSize = 32;

// Zero tries still makes one attempt.
uint32_t Tries(const CorvBSLHost& host) { return host.tries == 0 ? 1 : host.tries; }

bool Report(CorvBSLHost& host, uint32_t total, uint32_t done, int phase, char letter) {
  // Without progress reporting, or without a callback, the operation always goes on.
  if (!host.progress || !host.progressReport) return true;
  return host.progressReport(total, done, phase, letter);
}

// Sends one command up to `tries` times; `attempt` returns the command's result.
template <typename Attempt>
int32_t WithRetries(CorvBSLHost& host, Attempt attempt) {
  // Stops at the first positive result; otherwise it returns the last attempt's result. The pause
  // and NoteRetry come only between attempts.
  int32_t result = corv::kErrRefused;
  const uint32_t tries = Tries(host);
  for (uint32_t i = 0; i < tries; ++i) {
    if (i > 0) {
      NoteRetry();
      DelayMs(kRetryDelayMs);
    }
    result = attempt();
    if (result > 0) break;
  }
  return result;
}

int32_t EraseSegment(CorvBSLHost& host, uint32_t address, bool fiveDigit) {
  return WithRetries(host, [&]() {
    char answer[kAnswerSize];
    uint32_t elapsed = 0;
    return BSLCommand(host, 'X', &address, 1, '\r', answer, &elapsed, fiveDigit);
  });
}

bool InReserved(uint32_t address) { return address >= kReservedFirst && address <= kReservedLast; }

// Sends the gathered block; a refused block is re-addressed before it is sent again.
int32_t SendBlock(CorvBSLHost& host, uint32_t length, uint32_t address, bool fiveDigit) {
  // Unlike WithRetries, each retry first sends the block's start address again. A failed
  // re-address ends the block with its own result, and no re-address follows the last attempt.
  int32_t result = corv::kErrRefused;
  const uint32_t tries = Tries(host);
  for (uint32_t i = 0; i < tries; ++i) {
    char answer[kAnswerSize];
    uint32_t elapsed = 0;
    result = BSLCommand(host, 'W', host.blockBuffer, length, '\r', answer, &elapsed);
    if (result > 0 || i + 1 == tries) break;
    NoteRetry();
    DelayMs(kRetryDelayMs);
    const int32_t readdressed = BSLSendAddress(host, address, fiveDigit);
    if (readdressed <= 0) return readdressed;
  }
  return result;
}

// Reads the five address digits behind an '@' of the packed text.
bool SegmentAddress(const std::string& text, size_t at, bool fiveDigit, uint32_t& address) {
  // Needs the '@' and all five digits inside the text. Only digits and uppercase A to F count, so
  // "@0FA00" gives 0xFA00.
  if (at + kAddressDigits >= text.size()) return false;
  uint32_t value = 0;
  for (size_t i = 1; i <= kAddressDigits; ++i) {
    const char c = text[at + i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    value = value * 16 + digit;
  }
  // A four-digit device cannot be sent an address above 0xFFFF: cut to four digits it would name
  // other flash.
  if (!fiveDigit && value > 0xFFFF) return false;
  address = value;
  return true;
}

// Every segment address of the packed text can be sent to this device.
bool AllAddressesFit(const std::string& text, bool fiveDigit) {
  // Checks every '@' before anything is sent, so a bad address anywhere in the text keeps the
  // flash untouched.
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    uint32_t address = 0;
    if (!SegmentAddress(text, at, fiveDigit, address)) return false;
  }
  return true;
}

}  // namespace

// Erases `segments` segments, `segmentSize` apart, stopping at the first failure and returning the
// last result. With zero segments it returns 0 and logs success.
int32_t BSLEraseINFO(CorvBSLHost& host, uint32_t address, uint32_t segments, uint32_t segmentSize,
                     bool fiveDigit) {
  const uint32_t start = TickMs();
  int32_t result = 0;
  uint32_t segmentAddress = address;
  for (uint32_t i = 0; i < segments; ++i) {
    result = EraseSegment(host, segmentAddress, fiveDigit);
    if (result <= 0) break;
    segmentAddress += segmentSize;
  }
  const long elapsed = static_cast<long>(TickMs() - start);
  if (segments > 0 && result <= 0) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLEraseINFO failed with error %d (%ld ms)", result, elapsed);
  } else {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLEraseINFO successful: %d segments @ %X (%ld ms)",
             static_cast<int>(segments), address, elapsed);
  }
  return result;
}

int32_t BSLEraseFlash(CorvBSLHost& host, uint32_t start, uint32_t end, bool fiveDigit) {
  const uint32_t startTick = TickMs();
  if (InReserved(start)) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLEraseFlash failed with error %d (%ld s)", corv::kErrOutOfRange, 0L);
    return corv::kErrOutOfRange;
  }
  // For start 0x8000 and end 0x10000, total is 64, yet only 61 segments are erased. At 0xFA00 the
  // address jumps to 0x10000, which ends the loop, and the final report still says 64 of 64.
  const uint32_t total = end > start ? (end - start) / kSegmentSize : 0;
  int32_t result = corv::kOk;
  bool cancelled = false;
  uint32_t index = 0;
  for (uint32_t address = start; address < end; ++index) {
    // Progress is asked every tenth segment, counted as segments since `start`, so the count
    // includes the skipped reserved ones.
    if (index % 10 == 0 && !Report(host, total, (address - start) / kSegmentSize, 1, 'X')) {
      cancelled = true;
      result = corv::kErrCancelled;
      break;
    }
    result = EraseSegment(host, address, fiveDigit);
    if (result <= 0) break;
    address += kSegmentSize;
    if (InReserved(address)) address = kAboveReserved;
    // The address can only fall below one segment after passing the top of the 32-bit range.
    if (address < kSegmentSize) break;  // wrapped past the top of the address space
  }
  // The final report's answer is ignored; cancelling at that point changes nothing.
  if (!cancelled) Report(host, total, total, 2, 'X');
  const long seconds = static_cast<long>((TickMs() - startTick) / 1000);
  if (result <= 0) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLEraseFlash failed with error %d (%ld s)", result, seconds);
  } else {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLEraseFlash successful: segment %X to %X (%ld s)", start, end,
             seconds);
  }
  return result;
}

// The address goes as a data frame of four or five hex digits, not as a value field.
int32_t BSLSendAddress(CorvBSLHost& host, uint32_t address, bool fiveDigit) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, fiveDigit ? "%05X" : "%04X", address);
  const int32_t result = WithRetries(host, [&]() {
    char answer[kAnswerSize];
    uint32_t elapsed = 0;
    return BSLCommand(host, '@', text, static_cast<uint32_t>(length), '\r', answer, &elapsed);
  });
  if (result <= 0) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLSendAddress (%05X) failed with error %d", address, result);
  } else {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLSendAddress (%05X) successful", address);
  }
  return result;
}

int32_t BSLSendFirmware(CorvBSLHost& host, bool fiveDigit) {
  const uint32_t startTick = TickMs();
  const std::string& text = host.imageText;
  const uint32_t length = host.ImageLength();
  int32_t result = corv::kOk;
  bool cancelled = false;
  if (text.empty()) {
    result = corv::kErrMissingArgument;
  } else if (text[0] != '@' || !AllAddressesFit(text, fiveDigit)) {
    result = corv::kErrOutOfRange;
  } else {
    uint32_t fill = 0;
    uint32_t address = 0;
    for (size_t pos = 0; pos < length;) {
      if (pos % kReportEvery == 0 && !Report(host, length, static_cast<uint32_t>(pos), 1, 'W')) {
        cancelled = true;
        result = corv::kErrCancelled;
        break;
      }
      if (text[pos] == '@') {
        // A partial block is written to its segment before the new address takes over.
        if (fill > 0) {
          result = SendBlock(host, fill, address, fiveDigit);
          fill = 0;
          if (result <= 0) break;
        }
        if (!SegmentAddress(text, pos, fiveDigit, address)) {
          result = corv::kErrOutOfRange;
          break;
        }
        result = BSLSendAddress(host, address, fiveDigit);
        if (result <= 0) break;
        // Skips the '@' and its five digits.
        pos += 1 + kAddressDigits;
        continue;
      }
      host.blockBuffer[fill++] = text[pos++];
      // The address advances only after a full block, so a retry re-addresses the block's own
      // start.
      if (fill == kBlockChars) {
        result = SendBlock(host, fill, address, fiveDigit);
        fill = 0;
        if (result <= 0) break;
        address += kBlockBytes;
      }
    }
    // Sends the partial block left at the end of the text.
    if (result > 0 && fill > 0) result = SendBlock(host, fill, address, fiveDigit);
  }
  if (!cancelled) Report(host, length, length, 2, 'W');
  const int seconds = static_cast<int>((TickMs() - startTick) / 1000);
  if (result <= 0) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLSendFirmware failed with error %d (%d s)", result, seconds);
  } else {
    CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLSendFirmware successful (%d s)", seconds);
  }
  return result;
}

int32_t BSLSendVectors(CorvBSLHost& host) {
  // Waits 50 ms before the vectors go out.
  DelayMs(50);
  int32_t result = WithRetries(host, [&]() {
    char answer[kAnswerSize];
    uint32_t elapsed = 0;
    // Sixteen four-digit values, with an answer that ends at '+' rather than CR.
    return BSLCommand(host, 'V', host.vectors, kVectorCount, '+', answer, &elapsed, false);
  });
  if (result <= 0) {
    // The device may restart into its new code before its acknowledgement gets out.
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLSendVectors with digital sensor didn't hear ACK");
    // A failure is turned into 0 and then logged as success too, so the result is never negative.
    result = 0;
  }
  CORV_LOG(host.log, kLogMilestone, "CorvBSL", "BSLSendVectors successful");
  return result;
}
