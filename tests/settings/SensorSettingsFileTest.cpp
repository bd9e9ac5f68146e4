// The settings file read and written as a value, without a session: the same file the session's
// adapters write, all-or-nothing reading, and values refused that would not read back whole.
#include <cstdio>
#include <filesystem>
#include <string>

#include "SettingsTestSupport.h"
#include "common/CorvCodes.h"
#include "protocol/SensorSettings.h"
#include "protocol/SettingsFile.h"

using namespace settingstest;

namespace {

class SensorSettingsFileTest : public ScratchFixture {};

// Every field is non-empty, so a field that is lost or mixed up in a round trip shows up in the
// comparisons below.
SensorSettings Sample() {
  SensorSettings s;
  s.address = 'b';
  s.serialNumber = "HQ3-0042";
  s.calibrationX4 = "1.5 2.25 -3";
  s.calibrationXa = "1 1.39619 2.03054";
  s.sensorType = 'p';
  s.identity = "CORVANEHQ-3  388 S1";
  return s;
}

TEST_F(SensorSettingsFileTest, TheValueWritesTheSessionsFileAndReadsBackWhole) {
  const SensorSettings written = Sample();
  const std::string path = Path("value.settings.txt");
  ASSERT_EQ(WriteSensorSettingsFile(path.c_str(), written, log_.get()), corv::kOk);

  // The session's adapter writes byte for byte the same file from the same record.
  ApplySensorSettings(written, Sdi());
  // The identity is copied into the bridge record's sensorInfo, so the file written through the
  // session has the same identity line as the file written from the value.
  std::snprintf(Sdi().sensorInfo, sizeof Sdi().sensorInfo, "%s", written.identity.c_str());
  const std::string viaSession = Path("session.settings.txt");
  ASSERT_EQ(WriteInfoFile(*session_, viaSession.c_str()), corv::kOk);
  EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(viaSession));

  SensorSettings read;
  ASSERT_EQ(ReadSensorSettingsFile(path.c_str(), nullptr, &read), corv::kOk);
  EXPECT_EQ(read.address, written.address);
  EXPECT_EQ(read.serialNumber, written.serialNumber);
  EXPECT_EQ(read.calibrationX4, written.calibrationX4);
  EXPECT_EQ(read.calibrationXa, written.calibrationXa);
  EXPECT_EQ(read.sensorType, written.sensorType);
  EXPECT_EQ(read.identity, written.identity);
}

// This file has no header and no calibration2 line; the refused read must leave every field of
// `kept` as Sample set it.
TEST_F(SensorSettingsFileTest, ARefusedFileLeavesTheValueAsItWas) {
  const std::string path = Path("cut.settings.txt");
  WriteRaw(path, "type=\"Digital Sensor\"\r\naddressInt=\"51\"\r\ncalibration=\"1 2 3\"\r\nsn=\"X\"\r\n");
  SensorSettings kept = Sample();
  EXPECT_EQ(ReadSensorSettingsFile(path.c_str(), nullptr, &kept), corv::kErrNotRecognised);
  EXPECT_EQ(kept.serialNumber, "HQ3-0042");
  EXPECT_EQ(kept.address, 'b');
  EXPECT_EQ(ReadSensorSettingsFile(nullptr, nullptr, &kept), corv::kErrMissingArgument);
  EXPECT_EQ(ReadSensorSettingsFile(Path("missing").c_str(), nullptr, &kept), corv::kErrSettingsNotFound);
}

TEST_F(SensorSettingsFileTest, ValuesThatWouldNotReadBackWholeAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(SensorSettings&);
  } cases[] = {
      {"no address", [](SensorSettings& s) { s.address = '*'; }},
      {"quote in the serial number", [](SensorSettings& s) { s.serialNumber = "A\"B"; }},
      {"line break in the calibration", [](SensorSettings& s) { s.calibrationX4 = "1\r\n2"; }},
      {"serial number longer than the sensor keeps",
       [](SensorSettings& s) { s.serialNumber = std::string(kMaxSerialNumberLength + 1, '7'); }},
      {"calibration longer than the sensor keeps",
       [](SensorSettings& s) { s.calibrationXa = std::string(kMaxCalibrationLength + 1, '1'); }},
  };
  for (const Case& c : cases) {
    SensorSettings s = Sample();
    c.spoil(s);
    const std::string path = Path("refused.settings.txt");
    // The same path is used for each case, so the exists check also catches a file left by an
    // earlier case.
    EXPECT_EQ(WriteSensorSettingsFile(path.c_str(), s, log_.get()), corv::kErrOutOfRange) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }
  // At the limit the values fit and read back.
  SensorSettings longest = Sample();
  longest.serialNumber = std::string(kMaxSerialNumberLength, '7');
  longest.calibrationX4 = std::string(kMaxCalibrationLength, '1');
  const std::string path = Path("longest.settings.txt");
  ASSERT_EQ(WriteSensorSettingsFile(path.c_str(), longest, log_.get()), corv::kOk);
  SensorSettings read;
  ASSERT_EQ(ReadSensorSettingsFile(path.c_str(), nullptr, &read), corv::kOk);
  EXPECT_EQ(read.serialNumber, longest.serialNumber);
  EXPECT_EQ(read.calibrationX4, longest.calibrationX4);
}

}  // namespace
