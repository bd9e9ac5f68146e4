// Reading and writing the settings file. Lines are key="value" with CRLF; values are not escaped,
// so a value can hold neither a double quote nor a line break.
#include "protocol/SensorSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "common/DurableWrite.h"
#include "protocol/SettingsBackup.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"

static_assert(sizeof(CorvSDI12::calibrationX4) == kMaxCalibrationLength + 1);
static_assert(sizeof(CorvSDI12::calibrationXa) == kMaxCalibrationLength + 1);
static_assert(sizeof(CorvSDI12::serialNumber) == kMaxSerialNumberLength + 1);

namespace {

constexpr const char* kSource = "Corv_protocol";
constexpr const char* kDigitalSensorType = "Digital Sensor";
// One more than the longest value: the reader's limits follow the sensor record's fields.
constexpr size_t kCalibrationField = kMaxCalibrationLength + 1;
constexpr size_t kSerialNumberField = kMaxSerialNumberLength + 1;
// Far above any real settings file; refuses to pull a device or a huge file into memory.
constexpr size_t kMaxFileSize = 1u << 20;

bool WritableValue(const std::string& value) {
  return value.find_first_of("\"\r\n") == std::string::npos;
}

void AddLine(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += "=\"";
  out += value;
  out += "\"\r\n";
}

template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Copies a value into a record's field; the writer and reader keep values within the field.
template <size_t N>
void CopyField(const std::string& value, char (&field)[N]) {
  const size_t n = value.size() < N - 1 ? value.size() : N - 1;
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The text after the opening quote of `key`'s value. A key counts only at the start of a line
// (blanks allowed before it) and followed by '=', so a key's letters inside another value (an "sn"
// in a calibration) or a longer key ("calibration2" for "calibration") never match. The first such
// line wins. Null when there is none.
const char* FindValue(const char* text, const char* key) {
  const size_t keyLength = std::strlen(key);
  const char* line = text;
  while (*line != '\0') {
    const char* p = line;
    while (Blank(*p)) ++p;
    if (std::strncmp(p, key, keyLength) == 0) {
      p += keyLength;
      while (Blank(*p)) ++p;
      if (*p == '=') {
        ++p;
        while (Blank(*p)) ++p;
        if (*p == '"') return p + 1;
      }
    }
    line += std::strcspn(line, "\r\n");
    if (*line == '\0') break;
    ++line;
  }
  return nullptr;
}

// Copies a value up to its closing quote (or the end of its line), at most size - 1 characters;
// `dest` is always terminated. Returns the copied length.
size_t CopyValue(const char* value, char* dest, size_t size) {
  size_t n = 0;
  while (n + 1 < size && value[n] != '\0' && value[n] != '"' && value[n] != '\r' && value[n] != '\n') {
    dest[n] = value[n];
    ++n;
  }
  dest[n] = '\0';
  return n;
}

// A text setting: emptied first, found only when its value is not empty.
bool ReadText(const char* text, const char* key, char* dest, size_t size) {
  dest[0] = '\0';
  const char* value = FindValue(text, key);
  return value != nullptr && CopyValue(value, dest, size) > 0;
}

// A setting that must be there whole: its line, and its value closed by a quote on that line and no
// longer than its field. A cut value would be written into the sensor as if it were right.
bool ReadWholeText(const char* text, const char* key, char* dest, size_t size) {
  dest[0] = '\0';
  const char* value = FindValue(text, key);
  if (value == nullptr) return false;
  const size_t length = std::strcspn(value, "\"\r\n");
  if (value[length] != '"' || length >= size) return false;
  std::memcpy(dest, value, length);
  dest[length] = '\0';
  return true;
}

// An unsigned setting: found when its line holds a quoted value (closed on that line); the value is
// read as strtoul does (leading blanks and a sign accepted, 0 when there are no digits).
bool ReadUnsigned(const char* text, const char* key, unsigned long* out) {
  char digits[64];
  if (!ReadWholeText(text, key, digits, sizeof digits)) return false;
  *out = std::strtoul(digits, nullptr, 10);
  return true;
}

int32_t OpenErrorCode(int error) {
  switch (error) {
    case ENOENT: return corv::kErrSettingsNotFound;
    case EIO: return corv::kErrSettingsIo;
    case ENXIO: return corv::kErrSettingsNoDevice;
    default: return corv::PlatformError(error);
  }
}

// Reads the whole file into `text`. 1, or a negative code (logged). Only a regular file is read: a
// FIFO or a device in its place would block the run or feed it endless bytes.
int32_t LoadFile(CorvLog* log, const char* path, std::string* text) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile got error %d trying to open settings file %s",
             error, path);
    return OpenErrorCode(error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile: %s is not a regular file", path);
    ::close(fd);
    return folder ? corv::PlatformError(EISDIR) : corv::kErrNotRecognised;
  }
  int32_t result = 1;
  try {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        CORV_LOG(log, kLogError, kSource, "ReadInfoFile got error %d trying to read settings file %s",
                 error, path);
        result = corv::PlatformError(error != 0 ? error : EIO);
        break;
      }
      if (n == 0) break;
      if (text->size() + static_cast<size_t>(n) > kMaxFileSize) {
        CORV_LOG(log, kLogError, kSource,
                 "ReadInfoFile: %s is larger than %zu bytes, not a settings file", path,
                 kMaxFileSize);
        result = corv::kErrNotRecognised;
        break;
      }
      text->append(chunk, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile ran out of memory reading %s", path);
    result = corv::kErrNoMemory;
  }
  ::close(fd);
  return result;
}

// What cannot be read back exactly must not be trusted to the file: better no update than a
// sensor restored with a cut calibration or a wrong address. kOk, or kErrOutOfRange (logged).
int32_t CheckStorable(const SensorSettings& settings, CorvLog* log) {
  if (!ValidSensorAddress(settings.address)) {
    CORV_LOG(log, kLogError, kSource,
             "WriteInfoFile: sensor address %d is not a valid SDI-12 address, not saved",
             static_cast<unsigned char>(settings.address));
    return corv::kErrOutOfRange;
  }
  const struct {
    const char* key;
    const std::string& value;
    size_t longest;
  } restored[] = {{"calibration", settings.calibrationX4, kMaxCalibrationLength},
                  {"calibration2", settings.calibrationXa, kMaxCalibrationLength},
                  {"sn", settings.serialNumber, kMaxSerialNumberLength}};
  for (const auto& setting : restored) {
    if (!WritableValue(setting.value)) {
      CORV_LOG(log, kLogError, kSource,
               "WriteInfoFile cannot store %s \"%s\": it holds a double quote or a line break",
               setting.key, setting.value.c_str());
      return corv::kErrOutOfRange;
    }
    if (setting.value.size() > setting.longest) {
      CORV_LOG(log, kLogError, kSource, "WriteInfoFile cannot store %s: longer than %zu characters",
               setting.key, setting.longest);
      return corv::kErrOutOfRange;
    }
  }
  return corv::kOk;
}

// The settings file itself; the log names the step that failed.
int32_t WriteSettingsText(const char* path, const std::string& content, CorvLog* log) {
  DurableStep step = DurableStep::kNone;
  const int32_t result = WriteFileDurably(path, content, &step);
  if (result < 0) {
    if (step == DurableStep::kOpen) {
      CORV_LOG(log, kLogError, kSource, "WriteInfoFile got error %d trying to open settings file %s",
               corv::PlatformErrno(result), path);
    } else {
      CORV_LOG(log, kLogError, kSource, "WriteInfoFile got error %d (%s) writing settings file %s",
               corv::PlatformErrno(result), DurableStepName(step), path);
    }
    return result;
  }
  CORV_LOG(log, kLogMilestone, kSource, "WriteInfoFile wrote settings file %s", path);
  return result;
}

// The copy only guards against a later run replacing this file; the update itself needs the file
// above, so a copy that cannot be written is reported and the update goes on.
void KeepBackupCopy(const char* path, const std::string& content, const SensorSettings& settings,
                    CorvLog* log) {
  std::string copyPath;
  const int32_t copied = WriteSettingsBackup(path, content, settings.serialNumber.c_str(),
                                             settings.address, &copyPath);
  if (copied < 0) {
    CORV_LOG(log, kLogError, kSource, "WriteInfoFile got error %d writing a backup copy in %s",
             corv::PlatformErrno(copied), SettingsBackupFolder(path).c_str());
  } else {
    CORV_LOG(log, kLogMilestone, kSource, "WriteInfoFile kept a copy in %s", copyPath.c_str());
  }
}

// The file's text, refused when it is no text file. 1, or a negative code (logged).
int32_t LoadSettingsText(CorvLog* log, const char* path, std::string* content) {
  const int32_t loaded = LoadFile(log, path, content);
  if (loaded < 0) return loaded;
  // A NUL byte is no part of a text file: whatever follows it would be read as missing.
  if (content->find('\0') != std::string::npos) {
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile: %s holds a NUL byte, the file is damaged", path);
    return corv::kErrNotRecognised;
  }
  return loaded;
}

// A step of reading a settings file: takes the file's text and fills its part of `read`. kOk, or
// kErrNotRecognised (logged) for a file that is foreign or damaged.
using ReadStep = int32_t (*)(const char* text, const char* path, CorvLog* log, SensorSettings& read);

int32_t CheckDigitalSensor(const char* text, const char* path, CorvLog* log, SensorSettings& /*read*/) {
  char type[64];
  if (!ReadText(text, "type", type, sizeof type) || std::strcmp(type, kDigitalSensorType) != 0) {
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile: %s holds no settings of a digital sensor", path);
    return corv::kErrNotRecognised;
  }
  return corv::kOk;
}

// Every file this program writes has the address; without it (or with a value that is no SDI-12
// address) the file is damaged, and no address may be made up to be written into the sensor.
int32_t ReadAddress(const char* text, const char* path, CorvLog* log, SensorSettings& read) {
  unsigned long addressCode = 0;
  if (!ReadUnsigned(text, "addressInt", &addressCode) || addressCode > 255 ||
      !ValidSensorAddress(static_cast<char>(addressCode))) {
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile: %s holds no valid sensor address (addressInt)",
             path);
    return corv::kErrNotRecognised;
  }
  read.address = static_cast<char>(addressCode);
  return corv::kOk;
}

// Every file this program writes has all three lines, whole; a file that lacks one, or has one
// cut, would restore empty or cut settings and call that a success. Only the second calibration
// and the serial number may be empty (sensors without them exist); the calibration may not.
int32_t ReadRestoredTexts(const char* text, const char* path, CorvLog* log, SensorSettings& read) {
  char calibrationX4[kCalibrationField];
  char calibrationXa[kCalibrationField];
  char serialNumber[kSerialNumberField];
  const struct {
    const char* key;
    char* dest;
    size_t size;
  } texts[] = {{"calibration", calibrationX4, sizeof calibrationX4},
               {"calibration2", calibrationXa, sizeof calibrationXa},
               {"sn", serialNumber, sizeof serialNumber}};
  for (const auto& setting : texts) {
    if (!ReadWholeText(text, setting.key, setting.dest, setting.size)) {
      CORV_LOG(log, kLogError, kSource, "ReadInfoFile: %s has no whole \"%s\" line, the file is damaged", path,
               setting.key);
      return corv::kErrNotRecognised;
    }
  }
  if (calibrationX4[0] == '\0') {
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile: %s holds no calibration", path);
    return corv::kErrNotRecognised;
  }
  read.calibrationX4 = calibrationX4;
  read.calibrationXa = calibrationXa;
  read.serialNumber = serialNumber;
  return corv::kOk;
}

// Older files lack the line; one that has it must name a type the sensor can be set to.
int32_t ReadSensorType(const char* text, const char* path, CorvLog* log, SensorSettings& read) {
  unsigned long typeCode = 0;
  if (ReadUnsigned(text, "sensorType", &typeCode) && (typeCode == 0 || typeCode > 254)) {
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile: %s holds no valid sensor type", path);
    return corv::kErrNotRecognised;
  }
  read.sensorType = static_cast<uint8_t>(typeCode);
  return corv::kOk;
}

}  // namespace

std::string SensorSettingsText(const SensorSettings& settings) {
  // The identity line is for people only; a stray quote or line break in it must not break the file.
  std::string identity = settings.identity;
  for (char& c : identity) {
    if (c == '"' || c == '\r' || c == '\n') c = ' ';
  }
  const auto addressCode = static_cast<unsigned char>(settings.address);
  std::string out = kSettingsHeader;
  AddLine(out, "type", kDigitalSensorType);
  AddLine(out, "identity", identity);
  AddLine(out, "address", std::string(1, settings.address));
  AddLine(out, "addressInt", std::to_string(addressCode));
  AddLine(out, "calibration", settings.calibrationX4);
  AddLine(out, "calibration2", settings.calibrationXa);
  AddLine(out, "sn", settings.serialNumber);
  // Which calibrations the sensor has depends on its type; a run that finds the sensor's loader
  // active cannot ask the sensor. Older files lack the line and still read.
  if (settings.sensorType != 0) AddLine(out, "sensorType", std::to_string(settings.sensorType));
  return out;
}

SensorSettings SensorSettingsOf(const CorvSDI12& sdi) {
  SensorSettings settings;
  settings.address = sdi.address;
  settings.serialNumber = FieldText(sdi.serialNumber);
  settings.calibrationX4 = FieldText(sdi.calibrationX4);
  settings.calibrationXa = FieldText(sdi.calibrationXa);
  settings.sensorType = sdi.sensorType;
  settings.identity = FieldText(sdi.sensorInfo);
  return settings;
}

void ApplySensorSettings(const SensorSettings& settings, CorvSDI12& sdi) {
  sdi.address = settings.address;
  CopyField(settings.calibrationX4, sdi.calibrationX4);
  CopyField(settings.calibrationXa, sdi.calibrationXa);
  CopyField(settings.serialNumber, sdi.serialNumber);
  // The type the sensor reported in this run, if any, stands; otherwise the one it had.
  if (sdi.sensorType == 0) sdi.sensorType = settings.sensorType;
}

int32_t WriteSensorSettingsFile(const char* path, const SensorSettings& settings, CorvLog* log) {
  if (path == nullptr || path[0] == '\0') {
    CORV_LOG(log, kLogError, kSource, "WriteInfoFile got no settings file path");
    return corv::kErrMissingArgument;
  }
  const int32_t storable = CheckStorable(settings, log);
  if (storable < 0) return storable;
  const std::string content = SensorSettingsText(settings);
  const int32_t written = WriteSettingsText(path, content, log);
  if (written < 0) return written;
  KeepBackupCopy(path, content, settings, log);
  return corv::kOk;
}

int32_t ReadSensorSettingsFile(const char* path, CorvLog* log, SensorSettings* settings) {
  if (path == nullptr || path[0] == '\0') {
    CORV_LOG(log, kLogError, kSource, "ReadInfoFile got no settings file path");
    return corv::kErrMissingArgument;
  }
  std::string content;
  const int32_t loaded = LoadSettingsText(log, path, &content);
  if (loaded < 0) return loaded;
  const char* text = content.c_str();
  // An editor may put a byte-order mark before the first line; it must not hide that line's key.
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) text += 3;

  SensorSettings read;
  for (const ReadStep step : {CheckDigitalSensor, ReadAddress, ReadRestoredTexts, ReadSensorType}) {
    const int32_t result = step(text, path, log, read);
    if (result < 0) return result;
  }
  char identity[64];
  ReadText(text, "identity", identity, sizeof identity);  // for people only: may be missing or cut
  read.identity = identity;
  *settings = std::move(read);
  CORV_LOG(log, kLogMilestone, kSource,
           "ReadInfoFile read the settings of sensor '%c' (SN \"%s\") from %s", settings->address,
           settings->serialNumber.c_str(), path);
  return corv::kOk;
}
