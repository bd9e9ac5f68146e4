#include "app/UpdateHistory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kLineEnd = "\r\n";

// The columns, in file order. Reading maps them by name, so a later column added at the end does
// not break an older reader.
constexpr const char* kColumns[] = {
    "time",           "port",          "device",         "device_version", "serial",
    "address",        "sensor_type",   "firmware_before", "firmware_after", "image",
    "image_checksum", "result",        "code",           "exit_status",    "duration_s",
    "settings_file"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

std::vector<std::string> Fields(const UpdateRecord& r) {
  return {r.time,  r.port,          r.device, r.deviceVersion,          r.serialNumber,
          r.address, r.sensorType,  r.firmwareBefore, r.firmwareAfter,  r.image,
          r.imageChecksum, r.result, std::to_string(r.code), std::to_string(r.exitStatus),
          r.durationS, r.settingsFile};
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
std::string Quoted(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Joined(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += Quoted(fields[i]);
  }
  return line;
}

int32_t NegErrno() { return errno != 0 ? -errno : -EIO; }

// How far back a torn last line is looked at.
constexpr off_t kTailLook = 65536;

// What must go before a new row so that it starts a line of its own: nothing after a whole line;
// after a torn one its line end, with a closing quote first when the tear fell inside a quoted
// field (else the reader would take the new row for the rest of that field).
std::string TornLineEnd(int fd, off_t size) {
  if (size == 0) return {};
  const off_t from = size > kTailLook ? size - kTailLook : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
  if (got <= 0) return kLineEnd;
  tail.resize(static_cast<size_t>(got));
  if (!tail.empty() && tail.back() == '\n') return {};
  const size_t lineStart = tail.find_last_of('\n');
  const std::string line = lineStart == std::string::npos ? tail : tail.substr(lineStart + 1);
  size_t quotes = 0;
  for (char c : line) quotes += c == '"';
  return quotes % 2 == 1 ? std::string("\"") + kLineEnd : std::string(kLineEnd);
}

int ToInt(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::string HistoryHeader() {
  return Joined(std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
}

std::string HistoryLine(const UpdateRecord& record) { return Joined(Fields(record)); }

int32_t AppendUpdateHistory(const std::string& path, const UpdateRecord& record) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return NegErrno();
  // Another run (a bench port, another program) may append at the same moment: the header and
  // the torn-line check must see the file as it is when this row goes in.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  int32_t result = 1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result = NegErrno();
  } else {
    std::string text;
    if (info.st_size == 0) text = HistoryHeader() + kLineEnd;
    else text = TornLineEnd(fd, info.st_size);
    text += HistoryLine(record) + kLineEnd;
    // One write: with O_APPEND the row lands whole after whatever is there.
    ssize_t written = -1;
    do {
      written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
      result = NegErrno();
    } else if (static_cast<size_t>(written) != text.size()) {
      result = -ENOSPC;
    } else if (::fsync(fd) != 0) {
      result = NegErrno();
    }
  }
  if (::close(fd) != 0 && result > 0) result = NegErrno();
  return result;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text, int* torn) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  bool fieldStarted = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        i += 2;
        continue;
      }
      if (c == '"') quoted = false;
      else field += c;
      ++i;
      continue;
    }
    if (c == '"' && field.empty() && !fieldStarted) {
      quoted = true;
      fieldStarted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      fieldStarted = false;
    } else {
      field += c;
      fieldStarted = true;
    }
    ++i;
  }
  // Anything after the last line end never got its end: a torn row.
  const bool leftover = quoted || fieldStarted || !field.empty() || !row.empty();
  if (torn != nullptr) *torn = leftover ? 1 : 0;
  return rows;
}

int32_t ReadUpdateHistory(const std::string& path, std::vector<UpdateRecord>* records, int* skipped) {
  if (skipped != nullptr) *skipped = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno == ENOENT) return 1;
    return NegErrno();
  }
  std::ostringstream content;
  content << file.rdbuf();
  int torn = 0;
  const std::vector<std::vector<std::string>> rows = ParseCsv(content.str(), &torn);
  if (skipped != nullptr) *skipped += torn;
  if (rows.empty()) return 1;
  // Columns by name, so rows of a file with more (later) columns still read.
  const std::vector<std::string>& header = rows.front();
  std::vector<int> at(kColumnCount, -1);
  for (size_t c = 0; c < kColumnCount; ++c) {
    for (size_t h = 0; h < header.size(); ++h) {
      if (header[h] == kColumns[c]) at[c] = static_cast<int>(h);
    }
  }
  for (size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    if (row.size() != header.size()) {
      if (skipped != nullptr) ++*skipped;
      continue;
    }
    auto get = [&](size_t c) { return at[c] >= 0 ? row[static_cast<size_t>(at[c])] : std::string(); };
    UpdateRecord rec;
    rec.time = get(0);
    rec.port = get(1);
    rec.device = get(2);
    rec.deviceVersion = get(3);
    rec.serialNumber = get(4);
    rec.address = get(5);
    rec.sensorType = get(6);
    rec.firmwareBefore = get(7);
    rec.firmwareAfter = get(8);
    rec.image = get(9);
    rec.imageChecksum = get(10);
    rec.result = get(11);
    rec.code = ToInt(get(12));
    rec.exitStatus = ToInt(get(13));
    rec.durationS = get(14);
    rec.settingsFile = get(15);
    records->push_back(rec);
  }
  return 1;
}

std::string IsoLocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[40];
  char zone[8];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);  // +0100: ISO 8601 wants +01:00
  std::string offset = zone;
  if (offset.size() == 5) offset.insert(3, ":");
  return std::string(stamp) + offset;
}

std::string Crc32Text(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  char text[12];
  std::snprintf(text, sizeof text, "%08x", crc ^ 0xFFFFFFFFu);
  return text;
}
