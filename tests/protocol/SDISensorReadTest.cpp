// Reading the sensor: identification and version, calibrations with their fixes and defaults,
// serial number and type letter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "common/CorvCodes.h"

using namespace corv;

namespace {

using SDISensorReadTest = BridgeFixture;

TEST_F(SDISensorReadTest, IdentificationGivesAddressInfoAndVersion) {
  const struct {
    std::string answer;
    int32_t version;
    char address;
    const char* info;
  } cases[] = {
      {"013CORVANE 7QA   388001\r\n", 388, '0', "CORVANE 7QA   388001"},
      {"513CORVANE HQ-3  35x\r\n", 35, '5', "CORVANE HQ-3  35x"},
      {"013CORVANE HQ-3  388ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", 388, '0', "CORVANE HQ-3  388ABCDEFGHIJKLMNOPQRS"},
      {"013CORVANE HQ-3  \r\n", 0, '0', "CORVANE HQ-3  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Reopen();
    peer->Run({{"?I!", c.answer, 0}, {"?I!", c.answer, 0}});  // taken when said twice
    EXPECT_EQ(SDIGetSensorVersion(*sdi), c.version);
    ExpectScriptMet();
    EXPECT_EQ(sdi->version, c.version);
    EXPECT_EQ(sdi->address, c.address);
    EXPECT_STREQ(sdi->sensorInfo, c.info);
  }
  EXPECT_NE(LogText().find("SDIGetSensorVersion found sensor info: CORVANE 7QA   388001"), std::string::npos);

  // The address alone identifies nothing: it is no answer to "?I!", and the record keeps its fields.
  Reopen(1);
  sdi->version = 123;
  sdi->address = '4';
  peer->Run({{"?I!", "0\r\n", 0}, {"?!", "", 0}});
  EXPECT_LT(SDIGetSensorVersion(*sdi), 0);
  ExpectScriptMet();
  EXPECT_EQ(sdi->version, 123);
  EXPECT_EQ(sdi->address, '4');
}

TEST_F(SDISensorReadTest, CalibrationsByTypeAndVersion) {
  // xa: nullptr = "?Xa!" must not be sent; "" = the request fails (nothing, not even the recovery).
  const struct {
    const char* name;
    uint8_t type;
    int32_t version;
    std::string x4;
    const char* xa;
    int32_t result;
    const char* expectX4;
    const char* expectXa;
    const char* xaLog;  // "set" or "found"
  } cases[] = {
      {"7QA whole -1 values become +0", 'z', 388, "0 1.5 -1 -1\r\n", "0\r\n", kOk, "1.5 +0 +0",
       "1 1.39619 2.03054 2.54573 2.9907", "set"},
      {"7QA exponents are left alone", 'z', 388, "0 1.5e-1 -1 2.5E-1 3-1\r\n", "0 1 1.5 2.5 3.5 4.0\r\n", kOk,
       "1.5e-1 +0 2.5E-1 3-1", "1 1.5 2.5 3.5 4.0", "found"},
      {"7QB value right after the address", 'x', 350, "0-1 -10 -1\r\n", "", kOk, "+0 -10 +0",
       "1 1.44832 1.91683 2.35961 2.991", "set"},
      {"7QA of the newer generation reporting the old table", 'z', 388, "0 1\r\n",
       "0 1 1.44832 1.91683 2.35961 2.991\r\n", kOk, "1", "1 1.39619 2.03054 2.54573 2.9907", "set"},
      {"7QA from 4.00 keeps a short answer", 'z', 400, "0 1\r\n", "0\r\n", kOk, "1", "", "found"},
      {"HW2 at 4.01", 'w', 401, "0 1 -1\r\n", "", kOk, "1 -1", "1 1.4724 2.03944 2.5652 2.9907", "set"},
      {"HW2 at 4.02", 'w', 402, "0 1\r\n", "", kOk, "1", "", "found"},
      {"HW2 below 3.53", 'w', 352, "0 1\r\n", "0 1\r\n", kOk, "1", "1 1.44832 1.91683 2.35961 2.991", "set"},
      {"HW2 own table kept", 'w', 360, "0 1\r\n", "0 1 1.5 2.0 2.5 3.0\r\n", kOk, "1", "1 1.5 2.0 2.5 3.0", "found"},
      {"KLT-2 fails with its Xa", 'y', 388, "0 1 2\r\n", "", kErrNoAnswer, "1 2", "", nullptr},
      {"KLT-2 reads Xa", 'y', 388, "0 1 2\r\n", "0 2.5 3.5\r\n", kOk, "1 2", "2.5 3.5", "found"},
      {"KLT-6 goes on without Xa", 'l', 388, "0 1 2\r\n", "", kOk, "1 2", "", "found"},
      {"HQ-3 reads X4 only and keeps -1", 'p', 388, "0 1.5 -1 -1\r\n", nullptr, kOk, "1.5 -1 -1", "", nullptr},
      // The address alone is no calibration (a late answer to "?!" looks the same): a failed read,
      // never an empty calibration to be saved and written back.
      {"X4 of the address alone", 'p', 388, "0\r\n", nullptr, kErrSettingsEmpty, "", "", nullptr},
      {"KLT-2 with an Xa of the address alone", 'y', 388, "0 1 2\r\n", "0\r\n", kErrSettingsEmpty, "1 2", "",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(1);
    std::filesystem::remove(logPath);
    sdi->sensorType = c.type;
    sdi->version = c.version;
    // A setting is taken when the sensor said it twice in a row.
    std::vector<PtyPeer::Step> script = {{"?!", "0\r\n", 0}, {"?X4!", c.x4, 0}, {"?X4!", c.x4, 0}};
    // The address alone is not taken for a calibration: the ask ends in a recovery that hears
    // nothing, and the read reports the sensor without one.
    if (std::string(c.x4) == "0\r\n") script.back() = {"?!", "", 0};
    if (c.xa != nullptr) {
      script.push_back({"?Xa!", c.xa, 0});
      if (c.xa[0] == '\0') script.push_back({"?!", "", 0});  // the recovery hears nothing either
      else script.push_back({"?Xa!", c.xa, 0});
    }
    peer->Run(script);
    EXPECT_EQ(SDIGetSensorCalibration(*sdi), c.result);
    ExpectScriptMet();
    EXPECT_STREQ(sdi->calibrationX4, c.expectX4);
    EXPECT_STREQ(sdi->calibrationXa, c.expectXa);
    if (c.xa == nullptr) {
      EXPECT_EQ(Count(Sent(), "?Xa!"), 0);
    }
    if (c.xaLog != nullptr) {
      const std::string line = std::string("SDIGetSensorCalibration ") + c.xaLog + " calibration Xa \"" + c.expectXa + "\"";
      EXPECT_NE(LogText().find(line), std::string::npos) << LogText();
    }
    const bool fixed = std::strstr(c.expectX4, "+0") != nullptr;
    EXPECT_EQ(LogText().find("SDIGetSensorCalibration updated X4 to remove '-1'") != std::string::npos, fixed);
  }
}

TEST_F(SDISensorReadTest, SerialNumber) {
  const struct {
    std::string answer;
    int32_t result;
    const char* sn;
  } cases[] = {
      {"0 SN-4711\r\n", kOk, "SN-4711"},
      {"0SN-4711\r\n", kOk, "SN-4711"},
      {"0 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n", kOk, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Reopen();
    peer->Run({{"?X#!", c.answer, 0}, {"?X#!", c.answer, 0}});
    EXPECT_EQ(SDIGetSensorSN(*sdi), c.result);
    ExpectScriptMet();
    EXPECT_STREQ(sdi->serialNumber, c.sn);
  }
  // An answer counts when the next ask gets it again: the address alone (a late "?!" answer) or
  // another command's answer standing in for the first is replaced by the sensor's own.
  const struct {
    const char* name;
    std::vector<std::string> answers;
    int32_t result;
    const char* sn;
  } asks[] = {
      {"address alone twice: no serial number", {"0\r\n", "0\r\n"}, kNothing, ""},
      {"address alone, then the number twice", {"0\r\n", "0 SN-4711\r\n", "0 SN-4711\r\n"}, kOk, "SN-4711"},
      {"a calibration, then the number twice", {"0 1.5 2.5\r\n", "0 SN-4711\r\n", "0 SN-4711\r\n"}, kOk, "SN-4711"},
      {"never the same twice", {"0 A\r\n", "0 B\r\n", "0 C\r\n", "0 D\r\n"}, kErrNotRecognised, ""},
  };
  for (const auto& c : asks) {
    SCOPED_TRACE(c.name);
    Reopen();
    std::vector<PtyPeer::Step> script;
    std::string sent;
    for (const std::string& a : c.answers) {
      script.push_back({"?X#!", a, 0});
      sent += "|?X#!";
    }
    peer->Run(script);
    EXPECT_EQ(SDIGetSensorSN(*sdi), c.result);
    ExpectScriptMet();
    EXPECT_STREQ(sdi->serialNumber, c.sn);
    EXPECT_EQ(Sent(), sent);
  }
  // With no serial number there is nothing to write back.
  Reopen();
  EXPECT_EQ(SDISetSensorSN(*sdi), kNothing);
  EXPECT_EQ(Sent(), "");
}

TEST_F(SDISensorReadTest, TypeLetterAndModelNameFallback) {
  // x8 "" = the request fails.
  const struct {
    const char* name;
    const char* info;
    std::string x8;
    std::string identification;  // asked for only when info is empty
    int32_t result;
    uint8_t type;
  } cases[] = {
      {"letter after a blank", "CORVANE HQ-3  388", "0 z\r\n", "", kOk, 'z'},
      {"letter right after the address", "CORVANE HQ-3  388", "0y\r\n", "", kOk, 'y'},
      {"request fails, ZR-KM model", "CORVANE ZR-KM 388", "", "", kOk, 125},
      {"no letter, 7QA model", "CORVANE 7QA   388", "0\r\n", "", kOk, 'z'},
      {"no letter, ZR-KE model", "CORVANE ZR-KE 388", "0\r\n", "", kOk, 127},
      {"no letter, identification read first", "", "0\r\n", "013CORVANE 7QA   388001\r\n", kOk, 'z'},
      {"no letter, unknown model", "CORVANE HQ-3  388", "0\r\n", "", kErrRefused, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(1);
    std::snprintf(sdi->sensorInfo, sizeof sdi->sensorInfo, "%s", c.info);
    sdi->sensorType = 0;
    std::vector<PtyPeer::Step> script = {{"?X8!", c.x8, 0}};
    script.push_back(c.x8.empty() ? PtyPeer::Step{"?!", "", 0} : PtyPeer::Step{"?X8!", c.x8, 0});
    if (!c.identification.empty()) {
      script.push_back({"?I!", c.identification, 0});
      script.push_back({"?I!", c.identification, 0});
    }
    peer->Run(script);
    EXPECT_EQ(SDIGetSensorType(*sdi), c.result);
    ExpectScriptMet();
    EXPECT_EQ(sdi->sensorType, c.type);
  }
  EXPECT_NE(LogText().find("SDIGetSensorType found sensor type as \"z\""), std::string::npos);
  EXPECT_NE(LogText().find("SDIGetSensorType couldn't detirmine sensor type"), std::string::npos);
}

}  // namespace
