// The loader host context: image installation at construction, borrowing and giving back a port,
// and closing the one it opened itself.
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

CorvBSLHost::CorvBSLHost(CorvLog* logPtr, const CompiledImage& image) : log(logPtr) {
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
  if (!host.HoldsPort()) return 0;
  if (host.port != host.ownPort.get()) {
    // A port lent by another record stays open: its owner closes it.
    // Giving a lent port back cannot fail in a way the caller could mend.
    (void)BSLRelease(host);
    return 0;
  }
  const int32_t result = DSClose(*host.ownPort);
  host.ownPort.reset();
  host.port = nullptr;
  DelayMs(100);
  return result;
}

int32_t BSLHandOff(CorvBSLHost& host, CorvSerial& port, bool progress, uint32_t tries) {
  // A port the host opened itself would otherwise be left open behind the lent one; it is given
  // up for the lent one whatever its close reports.
  if (host.ownPort != nullptr) (void)BSLDisconnect(host);
  host.port = &port;
  port.answerPending = false;
  host.progress = progress;
  host.tries = tries == 0 ? 3 : tries;
  return corv::kOk;
}

int32_t BSLRelease(CorvBSLHost& host) {
  // A lent port is only forgotten, never touched: its owner may already be letting it go.
  if (host.ownPort != nullptr) {
    // Forgetting a port the host opened would leave it open for good.
    // The descriptor is gone whatever close reports.
    (void)DSClose(*host.ownPort);
    host.ownPort.reset();
  }
  host.port = nullptr;
  return corv::kOk;
}
