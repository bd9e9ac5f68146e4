#include "serial/CommPortEnum.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/CommPortSources.h"
#include "serial/CorvSerial.h"
#include "serial/PortHolders.h"
#include "serial/PortProbe.h"
#include "serial/SysfsPorts.h"

namespace {

constexpr const char* kSource = "CorvSerial";
constexpr const char* kBusy = " (busy)";
constexpr const char* kNoPermission = " (no permission)";
constexpr const char* kCableAdapterName = "Corvane PLV";
constexpr const char* kRadioModemName = "Corvane USB Xr4";
constexpr uint16_t kCableAdapterProductId = 0x8414;
constexpr const char* kCableAdapterSerialMark = "CORVANE_PLV";
constexpr size_t kDescriptionMax = sizeof(CommPortEntry::description) - 1;
// Kernel families probed in force mode, 16 numbers each.
constexpr const char* kForceFamilies[] = {"ttyUSB", "ttyACM", "ttyS"};
constexpr int kForceCount = 16;
// Extra ports sort after every kernel name (see LinuxPortNumber).
constexpr int32_t kExtraPortBase = 4000;

struct Candidate {
  std::string portName;
  std::string description;
  int32_t number = 0;
  std::string detail;
};

// Length of the longest prefix of `text` of at most `limit` bytes that does not split a UTF-8
// character (device strings may carry any).
size_t Utf8Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Stores `base` followed by `suffix`, shortening the base so the suffix always shows.
void SetDescription(CommPortEntry& entry, const std::string& base, const std::string& suffix = {}) {
  const size_t room = suffix.size() < kDescriptionMax ? kDescriptionMax - suffix.size() : 0;
  std::string text = base.substr(0, Utf8Prefix(base, room)) + suffix;
  text.resize(Utf8Prefix(text, kDescriptionMax));
  std::memcpy(entry.description, text.c_str(), text.size() + 1);
}

std::string CommunicationsPort(const std::string& portName) { return portName + " Communications Port"; }

// The maker's cable adapter carries its own product id and marks its serial text; whatever
// follows the mark from "[" on (the adapter's variant) is shown with the name.
bool DescribeCableAdapter(const std::string& portName, const UsbPortInfo& info, std::string& description) {
  if (info.productId != kCableAdapterProductId) return false;
  const size_t mark = info.serial.find(kCableAdapterSerialMark);
  if (mark == std::string::npos) return false;
  const std::string rest = info.serial.substr(mark + std::strlen(kCableAdapterSerialMark));
  const size_t bracket = rest.find('[');
  description = portName + " " + kCableAdapterName;
  if (bracket != std::string::npos) description += " " + rest.substr(bracket);
  return true;
}

std::string DescribeSysfsPort(const std::string& portName, const SysfsTty& tty) {
  std::string description;
  if (tty.usb && DescribeCableAdapter(portName, tty.info, description)) return description;
  const std::string usbText = tty.usb ? UsbDescriptionText(tty.info) : std::string();
  if (usbText.empty()) return CommunicationsPort(portName);
  return portName + " " + usbText;
}

// The adapter in words for a reader who already sees the path: maker and model, and the serial
// number that tells two alike adapters apart.
std::string DetailOfSysfsPort(const SysfsTty& tty) {
  if (!tty.usb) return {};
  std::string detail = UsbDescriptionText(tty.info);
  if (detail.empty() && tty.info.vendorId != 0) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB %04x:%04x", tty.info.vendorId, tty.info.productId);
    detail = ids;
  }
  if (!tty.info.serial.empty()) detail += (detail.empty() ? "serial " : ", serial ") + tty.info.serial;
  return detail;
}

std::vector<std::string> SplitPaths(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) paths.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

bool Listed(const CommPortEntry* entries, uint32_t filled, const std::string& portName) {
  for (uint32_t i = 0; i < filled; ++i) {
    if (entries[i].portName == portName) return true;
  }
  return false;
}

void Fill(CommPortEntry& entry, const Candidate& candidate) {
  entry.portName = candidate.portName;
  entry.portNumber = candidate.number;
  entry.direct = 1;
  entry.notCableAdapter = 1;
  entry.busy = 0;
  entry.detail = candidate.detail;
  entry.heldBy.clear();
  SetDescription(entry, candidate.description);
}

// Appends the busy mark. A port the user may not open says so, because joining a group is the
// cure there, not closing another program.
void MarkBusy(CommPortEntry& entry, int err) {
  entry.busy = 1;
  const std::string base = entry.description;
  SetDescription(entry, base, std::string(err == EACCES || err == EPERM ? kNoPermission : "") + kBusy);
}

// Marks the entry busy when the port cannot be taken the way the driver takes it.
void BusyTest(CorvLog* log, CommPortEntry& entry) {
  int err = ProbeExclusiveOpen(entry.portName);
  if (err == 0) {
    // Programs such as screen or cat open a port without its lock; the open above cannot see
    // them, but both programs would read the same line.
    entry.heldBy = PortHoldersText(ProcessesHoldingDevice(entry.portName));
    if (entry.heldBy.empty()) return;
    err = EBUSY;
  }
  MarkBusy(entry, err);
  CORV_LOG(log, kLogProtocol, kSource, "CommPortEnum found %s busy (%s)", entry.portName.c_str(),
           std::strerror(err));
}

void ApplyAdapterRules(CommPortEntry& entry) {
  entry.direct = 1;
  entry.notCableAdapter = 1;
  const std::string description = entry.description;
  if (description.find(kCableAdapterName) != std::string::npos) {
    entry.notCableAdapter = 0;
  } else if (description.find("MaxStream PKG-U") != std::string::npos ||
             description.find("Digi PKG-U") != std::string::npos) {
    SetDescription(entry, entry.portName + " " + kRadioModemName);
    entry.direct = 0;
  }
}

// Probes the usual device nodes that the system did not list. Slots the kernel keeps for UARTs
// it never found answer like broken ports, so those are skipped.
void ForceFind(const CommPortSources& sources, CorvLog* log, CommPortEntry* entries, uint32_t capacity,
               uint32_t& filled) {
  for (const char* family : kForceFamilies) {
    for (int n = 0; n < kForceCount && filled < capacity; ++n) {
      const std::string name = std::string(family) + std::to_string(n);
      const std::string portName = sources.devRoot + "/" + name;
      if (Listed(entries, filled, portName) || SysfsSaysNoUart(sources.sysfsRoot, name)) continue;
      const int err = ProbeExclusiveOpen(portName);
      if (err != 0 && !ErrnoMeansPortExists(err)) continue;
      CommPortEntry& entry = entries[filled++];
      Fill(entry, {portName, CommunicationsPort(portName), LinuxPortNumber(name), {}});
      if (err != 0) {
        MarkBusy(entry, err);
      } else {
        BusyTest(log, entry);
      }
      CORV_LOG(log, kLogProtocol, kSource, "CommPortEnum probed %s: %s", portName.c_str(),
               err == 0 ? "free" : std::strerror(err));
    }
  }
}

void AddExtraPorts(const CommPortSources& sources, CorvLog* log, CommPortEntry* entries, uint32_t capacity,
                   uint32_t& filled) {
  int32_t index = 0;
  for (const std::string& path : SplitPaths(sources.extraPorts)) {
    if (filled >= capacity) break;
    if (Listed(entries, filled, path)) continue;
    // /dev/null and its like are character devices too, but no terminal.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode) || ProbeExclusiveOpen(path) == ENOTTY) {
      CORV_LOG(log, kLogError, kSource, "CommPortEnum skipped %s from %s: not a serial device", path.c_str(),
               kExtraPortsVariable);
      continue;
    }
    CommPortEntry& entry = entries[filled++];
    Fill(entry, {path, CommunicationsPort(path), kExtraPortBase + index++, {}});
    ApplyAdapterRules(entry);
    BusyTest(log, entry);
  }
}

}  // namespace

CommPortSources SystemCommPortSources() {
  CommPortSources sources;
  const char* extra = std::getenv(kExtraPortsVariable);
  if (extra != nullptr) sources.extraPorts = extra;
  return sources;
}

int32_t CommPortEnum(CorvSerial& record, CommPortEntry* entries, uint32_t* count, bool forceFindAll) {
  return CommPortEnumFrom(SystemCommPortSources(), record, entries, count, forceFindAll);
}

int32_t CommPortEnumFrom(const CommPortSources& sources, CorvSerial& record, CommPortEntry* entries,
                         uint32_t* count, bool forceFindAll) {
  CorvLog* log = record.log;
  if (entries == nullptr || count == nullptr) {
    CORV_LOG(log, kLogError, kSource, "CommPortEnum missing port table or count");
    return corv::kErrMissingArgument;
  }
  const uint32_t capacity = *count;
  *count = 0;
  if (capacity == 0) {
    CORV_LOG(log, kLogError, kSource, "CommPortEnum given no room for ports");
    return corv::kErrOutOfRange;
  }

  std::vector<Candidate> candidates;
  try {
    for (const SysfsTty& tty : ListSysfsTtys(sources.sysfsRoot)) {
      const std::string portName = sources.devRoot + "/" + tty.name;
      struct stat info {};
      if (stat(portName.c_str(), &info) != 0) continue;  // no device node to open
      candidates.push_back(
          {portName, DescribeSysfsPort(portName, tty), LinuxPortNumber(tty.name), DetailOfSysfsPort(tty)});
    }
  } catch (const std::bad_alloc&) {
    CORV_LOG(log, kLogError, kSource, "CommPortEnum ran out of memory");
    return corv::kErrNoMemory;
  }

  // Directory order means nothing here, so the whole list is sorted first and the lowest numbers
  // are kept when the table is smaller than what was found.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.number != b.number ? a.number < b.number : a.portName < b.portName;
  });

  uint32_t filled = 0;
  for (const Candidate& candidate : candidates) {
    if (filled >= capacity) break;
    CommPortEntry& entry = entries[filled++];
    Fill(entry, candidate);
    // The adapter names go in before the busy mark so a busy radio modem still shows as busy.
    ApplyAdapterRules(entry);
    BusyTest(log, entry);
  }
  if (forceFindAll) ForceFind(sources, log, entries, capacity, filled);
  AddExtraPorts(sources, log, entries, capacity, filled);

  *count = filled;
  CORV_LOG(log, kLogProtocol, kSource, "CommPortEnum listed %u of %zu ports found by the system", filled,
           candidates.size());
  return static_cast<int32_t>(filled);
}
