// Shared pieces of the settings tests: a scratch folder and a session with a filled bridge record.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileText.h"
#include "catalogue/DeviceCatalogue.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "sdi/CorvSDI12.h"

namespace settingstest {

// The file is opened in binary mode and truncated, so afterwards it holds exactly `content`, with
// no newline translation and nothing left from an earlier, longer file.
inline void WriteRaw(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Copies `value` into a fixed char array and ends it with a terminator; ASSERT_LT needs the size
// to be below N, so an 8-byte field takes at most 7 characters. A failed ASSERT returns from this
// helper only, and the calling test carries on.
template <size_t N>
void SetField(char (&field)[N], const std::string& value) {
  ASSERT_LT(value.size(), N);
  std::memcpy(field, value.data(), value.size());
  field[value.size()] = '\0';
}

// Each text goes through SetField, so each must be shorter than the array it lands in.
inline void FillSensor(CorvSDI12& sdi, char address, const std::string& info, const std::string& x4,
                       const std::string& xa, const std::string& sn) {
  sdi.address = address;
  SetField(sdi.sensorInfo, info);
  SetField(sdi.calibrationX4, x4);
  SetField(sdi.calibrationXa, xa);
  SetField(sdi.serialNumber, sn);
}

// Names of the files in a folder (not recursive), sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a missing or unreadable folder gives an empty list instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A scratch folder, a log in it and a digital-sensor session that logs there.
class ScratchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so after the call `pattern` holds the name of the folder
    // it created.
    char pattern[] = "/tmp/corv-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    logPath_ = dir_ + "/log/errors.txt";
    // The log file lives in this subfolder, so the folder must exist before CorvLog is given the
    // path.
    std::filesystem::create_directory(dir_ + "/log");
    log_ = std::make_unique<CorvLog>(logPath_.c_str(), kLogSerial);
    session_ = std::make_unique<DPSession>(log_.get());
    session_->deviceType = kTypeDigitalSensor;
  }
  void TearDown() override {
    // The session goes first because it holds the raw log pointer; the folder is then removed, and
    // any error is ignored through `ec`.
    session_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Dereferences sdiBridge without a check, so it is only usable while the session has a bridge
  // record.
  CorvSDI12& Sdi() { return *session_->sdiBridge; }
  std::string LogText() const { return ReadWholeFile(logPath_); }

  std::string dir_;
  std::string logPath_;
  std::unique_ptr<CorvLog> log_;
  std::unique_ptr<DPSession> session_;
};

}  // namespace settingstest
