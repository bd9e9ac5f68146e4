/*
 * Finds the settings files that updates left in a folder, reads each through
 * ReadSensorSettingsFile into a SettingsCandidate, and matches candidates against a sensor's
 * bridge record or against each other. FindUnfinishedSettings lists, sorts, reads and
 * de-duplicates the files. SensorCouldBe and SameSettings do the matching. SetAsideSettingsFile
 * frees a file's path before that path is rewritten, by adding a new hard link and then removing
 * the old name. The functions keep no state between calls.
 */
#include "protocol/SettingsCandidates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "catalogue/DeviceCatalogue.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "protocol/SensorSettings.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"

namespace {

constexpr const char* kSuffix = ".settings.txt";
constexpr int kMaxAsideNames = 1000;

// Strictly longer, so a name that is only ".settings.txt" never counts.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Unlike the backup naming, '.' is replaced too, so a serial cannot add a dotted piece to the
// set-aside name.
bool FileNameSafe(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '_';
}

std::string NamePart(const SettingsCandidate& held) {
  std::string part;
  for (char c : held.serialNumber) part += FileNameSafe(c) ? c : '_';
  // Serial "" with address 'b' gives "address-b"; an address that is not alphanumeric gives
  // "address-_".
  if (part.empty()) part = std::string("address-") + (FileNameSafe(held.address) ? held.address : '_');
  // The cap applies after replacement, so the part never exceeds 32 characters.
  return part.substr(0, 32);
}

// The settings a file (at `path`) or a sensor holds, as a candidate.
SettingsCandidate CandidateOfSettings(const SensorSettings& settings, const std::string& path) {
  SettingsCandidate c;
  c.path = path;
  c.address = settings.address;
  c.sensorType = settings.sensorType;
  c.serialNumber = settings.serialNumber;
  c.calibrationX4 = settings.calibrationX4;
  c.calibrationXa = settings.calibrationXa;
  return c;
}

}  // namespace

int32_t ReadSettingsCandidate(const std::string& path, CorvLog* log, SettingsCandidate* out) {
  SensorSettings settings;
  const int32_t read = ReadSensorSettingsFile(path.c_str(), log, &settings);
  if (read < 0) return read;
  *out = CandidateOfSettings(settings, path);
  return corv::kOk;
}

std::vector<SettingsCandidate> FindUnfinishedSettings(const std::string& folder, CorvLog* log) {
  std::vector<std::string> names;
  // A folder that cannot be opened yields an empty list, not an error.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // Hidden names, including "." and "..", are skipped.
      if (name[0] != '.' && EndsWith(name, kSuffix)) names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir order is unspecified; sorting makes "the first by name" the one kept among duplicates.
  std::sort(names.begin(), names.end());
  std::vector<SettingsCandidate> found;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    // lstat does not follow links, so a symbolic link, folder or device with a matching name is
    // skipped.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    SettingsCandidate candidate;
    if (ReadSettingsCandidate(path, log, &candidate) < 0) continue;  // ReadInfoFile said why
    // SameSettings ignores path and sensorType, so two files that differ only in these count once.
    const bool known = std::any_of(found.begin(), found.end(), [&](const SettingsCandidate& c) {
      return SameSettings(c, candidate);
    });
    if (!known) found.push_back(candidate);
  }
  return found;
}

bool SensorCouldBe(const CorvSDI12& sensor, const SettingsCandidate& file) {
  // A reported serial decides alone: sensor serial "123" matches a file with serial "123" even
  // when addresses differ.
  if (sensor.serialNumber[0] != '\0') return file.serialNumber == sensor.serialNumber;
  // Address '0' counts as not held, so it matches a file with any address.
  if (sensor.address != '0' && sensor.address != file.address) return false;
  if (sensor.calibrationX4[0] != '\0' && file.calibrationX4 != sensor.calibrationX4) return false;
  // A second table that SDIGenericXaTable accepts counts as not held.
  if (sensor.calibrationXa[0] != '\0' && !SDIGenericXaTable(sensor.calibrationXa) &&
      file.calibrationXa != sensor.calibrationXa) {
    return false;
  }
  return true;
}

bool SameSettings(const SettingsCandidate& a, const SettingsCandidate& b) {
  return a.address == b.address && a.serialNumber == b.serialNumber &&
         a.calibrationX4 == b.calibrationX4 && a.calibrationXa == b.calibrationXa;
}

// The empty path marks the candidate as coming from the sensor, not a file.
SettingsCandidate CandidateOf(const CorvSDI12& sdi) { return CandidateOfSettings(SensorSettingsOf(sdi), ""); }

int32_t SetAsideSettingsFile(const std::string& path, const SettingsCandidate& held, std::string* movedTo) {
  struct stat info {};
  // A missing file is no error: kNothing (0) tells the caller there was nothing to move.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? corv::kNothing : corv::PlatformError(errno);
  // "/d/run.settings.txt" held by serial "S1" becomes "/d/run.S1.settings.txt", or
  // "/d/run.S1-2.settings.txt" when that name is taken.
  const std::string stem = EndsWith(path, kSuffix) ? path.substr(0, path.size() - std::string(kSuffix).size()) : path;
  const std::string base = stem + "." + NamePart(held);
  for (int n = 1; n <= kMaxAsideNames; ++n) {
    const std::string target = base + (n == 1 ? "" : "-" + std::to_string(n)) + kSuffix;
    // link() never replaces an existing file; the old name goes only once the new one is there.
    if (::link(path.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return corv::PlatformError(errno);
    }
    // If unlink fails after link, the file has both names and the error is returned.
    if (::unlink(path.c_str()) != 0) return corv::PlatformError(errno);
    if (movedTo != nullptr) *movedTo = target;
    return corv::kOk;
  }
  return corv::PlatformError(EEXIST);
}
