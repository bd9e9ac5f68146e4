/*
 * ProbeDevice asks one port what answers there: it connects once, sorts the connect result into a
 * ProbeVerdict, and always logs the session out before returning, so the port is free again for
 * the next probe or for the update. FreePorts lists the system's ports through CommPortEnum and
 * keeps only those not marked busy, in the order the enumeration gave them.
 */
#include "cli/DeviceProbe.h"

#include "common/CorvCodes.h"
#include "protocol/DPSession.h"
#include "serial/CommPortEnum.h"
#include "serial/CorvSerial.h"

namespace {

constexpr uint32_t kPortCapacity = 16;
// One try: a port where nothing answers must not hold the list up for long.
constexpr int32_t kProbeTries = 1;

}  // namespace

ProbeVerdict ProbeDevice(const std::string& port, CorvLog* log) {
  ProbeVerdict verdict;
  DPSession session(log);
  DeviceIdentity identity{};
  // kProbeTries keeps this to a single attempt, so a silent port costs only one connect timeout
  // while the port list is printed.
  const int32_t result = DPConnect(session, port.c_str(), 2, kProbeTries, &identity);
  // Both loader codes still count as an answer: a sensor's loader sits straight on the line
  // instead of a communication device.
  if (result == corv::kErrLoaderActive || result == corv::kErrLoaderWaiting) {
    verdict.answers = true;
    verdict.what = "a sensor's firmware loader";
  } else if (result >= 0) {
    verdict.answers = true;
    verdict.what = identity.displayName;
    // The logger's version text is appended only when its first byte is set, so an empty version
    // never prints as "()".
    if (session.loggerSettings.versionText[0] != '\0') {
      verdict.what += std::string(" (") + session.loggerSettings.versionText + ")";
    }
  } else if (result == corv::kErrWrongDeviceVersion) {
    verdict.answers = true;
    verdict.what = "a device this updater does not support";
  }
  // The probe has its verdict; the port is closed either way.
  (void)DPLogout(session, false);
  return verdict;
}

std::vector<std::string> FreePorts(CorvLog* log) {
  CorvSerial record(log);
  CommPortEntry entries[kPortCapacity];
  uint32_t count = kPortCapacity;
  std::vector<std::string> ports;
  // An enumeration failure gives the same empty list as a system where every port is busy.
  if (CommPortEnum(record, entries, &count, false) < 0) return ports;
  for (uint32_t i = 0; i < count; ++i) {
    if (!entries[i].busy) ports.push_back(entries[i].portName);
  }
  return ports;
}
