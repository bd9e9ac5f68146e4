// The loader host context: image installation at construction, and taking over, giving back and
// closing the port.
#include "bsl/CorvBSLHost.h"

#include <cstring>
#include <new>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/Timing.h"

namespace {
constexpr size_t kIdentityMax = 64;
}

CorvBSLHost::CorvBSLHost(CorvLog* logPtr) : CorvBSLHost(logPtr, kBuiltinImage) {}

CorvBSLHost::CorvBSLHost(CorvLog* logPtr, const CompiledImage& image) : CorvSerial(logPtr) {
  fd = -1;
  readBuffer = nullptr;
  status = 0;
  InstallImage(image);
}

// Copies the image while adding up its bytes; a copy that differs from the stored length or
// checksum means the program itself is damaged.
void CorvBSLHost::InstallImage(const CompiledImage& image) {
  imageIdentity.assign(image.identity != nullptr ? image.identity : "");
  if (imageIdentity.size() > kIdentityMax) imageIdentity.resize(kIdentityMax);
  deviceType = image.deviceType;
  imageVersion = 0;
  imageFromFile = false;
  for (int i = 0; i < kVectorCount; ++i) vectors[i] = image.vectors[i];

  const char* text = image.text != nullptr ? image.text : "";
  const size_t length = std::strlen(text);
  int64_t sum = 0;
  try {
    imageText.assign(length, '\0');
  } catch (const std::bad_alloc&) {
    status = corv::kErrNoMemory;
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    imageText[i] = text[i];
    sum += static_cast<int8_t>(text[i]);
  }
  if (length != image.length || sum != image.checksum) status = corv::kErrImageDamaged;
}

// Nobody is left to tell in a destructor.
CorvBSLHost::~CorvBSLHost() { (void)BSLDisconnect(*this); }

int32_t BSLDisconnect(CorvBSLHost& host) {
  if (!host.portHeld) return 0;
  int32_t result = 0;
  if (host.portOwned) {
    result = DSClose(host);
    host.portOwned = false;
    host.portHeld = false;
    DelayMs(100);
  } else {
    // A port lent by another record stays open: its owner closes it.
    // Giving a lent port back cannot fail in a way the caller could mend.
    (void)BSLRelease(host);
  }
  return result;
}

int32_t BSLHandOff(CorvBSLHost& host, int fd, char* readBuffer, const char* portName,
                   bool progress, uint32_t tries) {
  if (readBuffer == nullptr || portName == nullptr) {
    CORV_LOG(host.log, kLogError, "CorvBSL", "BSLHandOff called with some NULL parameters");
    return corv::kErrOutOfRange;
  }
  // A port the host opened itself would otherwise be lost behind the adopted one.
  // The old port is given up for the adopted one either way.
  if (host.portHeld && host.portOwned) (void)BSLDisconnect(host);
  host.fd = fd;
  host.readBuffer = readBuffer;
  host.bufferOwned = false;
  host.answerPending = false;
  host.baud = kDefaultBaud;
  host.progress = progress;
  host.tries = tries == 0 ? 3 : tries;
  host.portName = portName;
  host.portHeld = true;
  host.portOwned = false;
  return corv::kOk;
}

int32_t BSLRelease(CorvBSLHost& host) {
  if (host.portHeld && host.portOwned) {
    // Forgetting a port the host opened would leave it open for good.
    // The descriptor is gone whatever close reports.
    (void)DSClose(host);
  } else {
    host.fd = -1;
    host.readBuffer = nullptr;
    host.bufferOwned = false;
  }
  host.answerPending = false;
  host.portHeld = false;
  host.portOwned = false;
  return corv::kOk;
}
