// Finding out which communication device answers and with which firmware: "get -ver" on current
// firmware, "show" on old Tq3 firmware, and what the other answers to "get -ver" mean (a relay that
// echoes, a sensor loader listening behind the device, a device that says nothing).
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/AQUEL_Protocol.h"
#include "protocol/ChannelAnswers.h"
#include "protocol/ChannelDetail.h"
#include "serial/Timing.h"

using namespace corv;
using namespace channel_detail;

namespace {

constexpr uint32_t kVerTimeoutMs = 360;
constexpr uint32_t kLoaderWaitMs = 3000;
constexpr uint32_t kShowTimeoutMs = 1100;

// What the version query does after one answer.
enum class VerStep { kNext, kRestart, kStop, kFound };

// The query's state across its rounds.
struct VerTally {
  uint32_t start = 0;
  int flag = 0;
  int32_t result = kErrNoAnswer;
  int promptOnly = 0;
  int loaderWaiting = 0;
  int deviceErrors = 0;
};

void ForgetShow(ChannelIdentity& id) {
  id.deviceName[0] = '\0';
  id.versionNumber = -1;
  id.wake = -1;
  id.versionText[0] = '\0';
  id.radio = 0;
}

// A device that refused "get -ver" twice is a Tq3 with old firmware; it is read with "show" (unless
// only the login asks).
VerStep OldTq3(AQUEL_Protocol& channel, VerTally& tally) {
  ChannelIdentity& id = channel.identity;
  id.newFirmware = false;
  id.family = 2;
  CORV_LOG(channel.log, kLogProtocol, Src(channel), "VerCommand found Tq3 with old firmware (%d ms)",
           static_cast<int>(Since(tally.start)));
  int32_t s = kOk;
  if (tally.flag != 1) s = ParseShowCommand(channel, nullptr);
  SetCapabilities(channel);
  if (s == kOk) return VerStep::kFound;
  tally.result = s;
  return VerStep::kStop;
}

// Weighs a text the device answered with.
VerStep WeighVerText(AQUEL_Protocol& channel, VerTally& tally, int32_t r, const char* text) {
  if (OnlyPrompt(text)) {
    tally.result = kErrNotRecognised;
    if (++tally.promptOnly >= 3) return VerStep::kStop;
    DelayMs(kVerTimeoutMs);
    return VerStep::kRestart;
  }
  if (text[1] == '>') {
    // Something in between answers for the device and then shows the prompt: a relay.
    tally.result = kErrEcho;
    return VerStep::kNext;
  }
  if (std::strchr(text, '.') != nullptr) {
    if (ParseVersionAnswer(channel, text) >= 3) {
      CORV_LOG(channel.log, kLogProtocol, Src(channel), "VerCommand found \"%s\" ver %d (%d ms)",
               channel.identity.versionText, channel.identity.versionNumber,
               static_cast<int>(Since(tally.start)));
      return VerStep::kFound;
    }
    tally.result = kErrNotRecognised;
    DelayMs(kVerTimeoutMs);
    return VerStep::kNext;
  }
  if (text[0] == '+' && std::strlen(text) >= 4) {
    tally.result = kErrLoaderActive;
    return VerStep::kStop;
  }
  if (std::strchr(text, '$') != nullptr) {
    tally.result = kErrLoaderWaiting;
    if (++tally.loaderWaiting >= 2) return VerStep::kStop;
    DelayMs(kLoaderWaitMs);
    return VerStep::kNext;
  }
  if (r == kErrDeviceError) {
    if (++tally.deviceErrors > 1) return OldTq3(channel, tally);
    tally.result = kErrNotRecognised;
    DelayMs(kVerTimeoutMs);
    return VerStep::kNext;
  }
  tally.result = kErrNotRecognised;
  CORV_LOG(channel.log, kLogProtocol, Src(channel), "VerCommand couldn't deciper \"%s\" (%d ms)", text,
           static_cast<int>(Since(tally.start)));
  return VerStep::kNext;
}

// Weighs the outcome of one "get -ver".
VerStep WeighVerAnswer(AQUEL_Protocol& channel, VerTally& tally, int32_t r, const char* text) {
  if (r == kErrNoAnswer) {
    tally.result = r;
    return channel.tries == 1 ? VerStep::kNext : VerStep::kStop;
  }
  if (r == kErrEcho) {
    // The line repeats what we send; asking again only hears it again.
    tally.result = r;
    return VerStep::kStop;
  }
  if (r > 0 || r == kErrDeviceError || r == kErrPromptOnly) return WeighVerText(channel, tally, r, text);
  tally.result = r;  // remembered; the next round may still get through
  return VerStep::kNext;
}

}  // namespace

int32_t ParseShowCommand(AQUEL_Protocol& channel, char* nameDest) {
  ChannelIdentity& id = channel.identity;
  if (id.family != 2 || id.newFirmware) {
    CORV_LOG(channel.log, kLogError, Src(channel),
             "ParseShowCommand doesn't work with devices running \"new\" firmware.");
    return kErrOutOfRange;
  }
  const uint32_t start = TickMs();
  char text[180];
  uint32_t cap = sizeof text;
  const int32_t r = DeviceCommand(channel, "show\r", '>', kShowTimeoutMs, text, &cap, nullptr);

  if (nameDest != nullptr) {
    // Only the name is wanted.
    return (r > 0 && ShowAnswerName(text, nameDest, sizeof id.deviceName)) ? kOk : kErrNotRecognised;
  }

  int mask = 0;
  ShowFields fields;
  if (r > 0) {
    mask = ParseShowAnswer(text, id, fields);
    if ((mask & 2) == 0 && id.versionNumber < 110) return kErrNotSupported;
  }
  if (r <= 0 || mask != 0) {
    CORV_LOG(channel.log, kLogError, Src(channel), "ParseShowCommand failed with errors %d and %d (%d ms)",
             r, mask, static_cast<int>(Since(start)));
    ForgetShow(id);
    return kErrNotRecognised;
  }
  id.radio = fields.radio;
  id.wake = fields.wake;
  channel.resets = fields.resets;
  CORV_LOG(channel.log, kLogError, Src(channel), "ParseShowCommand found %s:%s:%d:%d:%d (%d ms)",
           id.deviceName, id.versionText, fields.radio, fields.wake, fields.resets,
           static_cast<int>(Since(start)));
  return kOk;
}

int32_t VerCommand(AQUEL_Protocol& channel, int flag) {
  ChannelIdentity& id = channel.identity;
  if (id.family == 2 && !id.newFirmware) return ParseShowCommand(channel, nullptr);

  VerTally tally;
  tally.start = TickMs();
  tally.flag = flag;
  const uint32_t rounds = channel.tries + 3;
  for (uint32_t round = 0; round < rounds; ++round) {
    char text[32];
    uint32_t cap = sizeof text;
    const int32_t r = DeviceCommand(channel, "get -ver\r", '>', kVerTimeoutMs, text, &cap, nullptr);
    if (r == kErrDeviceError) {
      // The answer is still in the channel's buffer; look at it as the device sent it.
      CopyText(text, sizeof text, channel.answer);
    }
    const VerStep step = WeighVerAnswer(channel, tally, r, text);
    if (step == VerStep::kFound) return kOk;
    if (step == VerStep::kStop) break;
    if (step == VerStep::kRestart) round = static_cast<uint32_t>(-1);  // start counting the rounds again
  }

  CORV_LOG(channel.log, kLogError, Src(channel), "VerCommand failed with error %d (%d ms)", tally.result,
           static_cast<int>(Since(tally.start)));
  id.family = 0;
  id.newFirmware = false;
  id.versionText[0] = '\0';
  id.versionNumber = 0;
  return tally.result;
}
