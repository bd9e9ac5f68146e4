// Writing the sensor: address, calibrations, serial number and type; the loader start and the
// firmware check; converting an old calibration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "common/CorvCodes.h"

using namespace corv;

namespace {

using SDISensorWriteTest = BridgeFixture;

// The command is always addressed to '0' and counts only when the answer is the requested address:
// asking for '3' and hearing "0" gives kErrNotRecognised, while '0' to '0' succeeds.
TEST_F(SDISensorWriteTest, Address) {
  const struct {
    char address;
    std::string answer;
    int32_t result;
  } cases[] = {{'3', "3\r\n", kOk}, {'3', "0\r\n", kErrNotRecognised}, {'0', "0\r\n", kOk}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Reopen();
    const std::string command = std::string("0A") + c.address + "!";
    peer->Run({{command, c.answer, 0}});
    EXPECT_EQ(SDISetSensorAddress(*sdi, c.address), c.result);
    ExpectScriptMet();
  }
  // Both lines come from the '3' cases, one success and one refusal, collected across the loop.
  EXPECT_NE(LogText().find("SDISetSensorAddress successfully set sensor address to '3'"), std::string::npos);
  EXPECT_NE(LogText().find("SDISetSensorAddress could not set sensor address to '3'"), std::string::npos);
}

// X5 carries calibrationX4 and Xb carries calibrationXa; of the types here y, z, w and x also send
// Xb, p and l do not. The address followed by OK confirms; ERROR on every try gives
// kErrDeviceError, the address alone on every try kErrNoAnswerAllTries. In the last case X5 fails
// in its single try, Xb is still sent and confirmed, and X5's error is returned.
TEST_F(SDISensorWriteTest, CalibrationWithItsSecondString) {
  // Answers per command in order; every command of `sent` must have gone out, those of `notSent` not.
  const struct {
    const char* name;
    uint8_t type;
    uint32_t tries;
    std::vector<PtyPeer::Step> script;
    int32_t result;
    std::vector<std::string> notSent;
  } cases[] = {
      {"HQ-3 X5 confirmed", 'p', 2, {{"?X51 2 3!", "0OK\r\n", 0}}, kOk, {"?Xb"}},
      {"ERROR on every try", 'p', 2, {{"?X51 2 3!", "0ERROR\r\n", 0}, {"?X51 2 3!", "0ERROR\r\n", 0}},
       kErrDeviceError, {}},
      {"ERROR, then confirmed", 'p', 2, {{"?X51 2 3!", "0ERROR\r\n", 0}, {"?X51 2 3!", "0OK\r\n", 0}}, kOk, {}},
      {"never confirmed", 'p', 2, {{"?X51 2 3!", "0\r\n", 0}, {"?X51 2 3!", "0\r\n", 0}}, kErrNoAnswerAllTries, {}},
      {"KLT-2 writes Xb", 'y', 2, {{"?X51 2 3!", "0OK\r\n", 0}, {"?Xb4 5!", "0OK\r\n", 0}}, kOk, {}},
      {"KLT-6 never writes Xb", 'l', 2, {{"?X51 2 3!", "0OK\r\n", 0}}, kOk, {"?Xb"}},
      {"7QA Xb refused", 'z', 2,
       {{"?X51 2 3!", "0OK\r\n", 0}, {"?Xb4 5!", "0ERROR\r\n", 0}, {"?Xb4 5!", "0ERROR\r\n", 0}}, kErrDeviceError, {}},
      {"HW2 Xb never confirmed is no success", 'w', 2,
       {{"?X51 2 3!", "0OK\r\n", 0}, {"?Xb4 5!", "0\r\n", 0}, {"?Xb4 5!", "0\r\n", 0}}, kErrNoAnswerAllTries, {}},
      {"failed X5 stands though Xb is confirmed", 'x', 1,
       {{"?X51 2 3!", "0ERROR\r\n", 0}, {"?Xb4 5!", "0OK\r\n", 0}}, kErrDeviceError, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.tries);
    sdi->sensorType = c.type;
    std::snprintf(sdi->calibrationX4, sizeof sdi->calibrationX4, "1 2 3");
    std::snprintf(sdi->calibrationXa, sizeof sdi->calibrationXa, "4 5");
    peer->Run(c.script);
    // A null text sends the record's own calibrationX4, as the scripted "?X51 2 3!" shows.
    EXPECT_EQ(SDISetSensorCalibration(*sdi, nullptr), c.result);
    ExpectScriptMet();
    const std::string sent = Sent();
    for (const auto& n : c.notSent) EXPECT_EQ(sent.find(n), std::string::npos) << sent;
    // The failure line must appear exactly when the result is not kOk.
    EXPECT_EQ(LogText().find("SDISetSensorCalibration did not set sensor calibration") != std::string::npos,
              c.result != kOk);
    // Removed so the next case's log check does not find this case's lines.
    std::filesystem::remove(logPath);
  }
}

TEST_F(SDISensorWriteTest, CalibrationTextsAreSentWholeOrNotAtAll) {
  // Nothing to write.
  EXPECT_EQ(SDISetSensorCalibration(*sdi, ""), kNothing);
  // Longer than a sensor's calibration field: refused before anything is sent.
  const std::string tooLong(257, '7');
  // One character over the 256 a sensor can report is refused before any write, so Sent stays
  // empty and the log names the length.
  EXPECT_EQ(SDISetSensorCalibration(*sdi, tooLong.c_str()), kErrOutOfRange);
  EXPECT_EQ(Sent(), "");
  EXPECT_NE(LogText().find("SDISetSensorCalibration refused X5 calibration of 257 characters"), std::string::npos);

  // The longest a sensor can report goes out whole, far beyond a 64-character command.
  std::string longest;
  while (longest.size() < 256) longest += "1.234567e+00 ";
  // Repeating the 13-character value and cutting at 256 gives exactly the longest accepted text;
  // the command around it is 260 characters.
  longest.resize(256);
  const std::string command = "?X5" + longest + "!";
  peer->Run({{command, "0OK\r\n", 0}});
  EXPECT_EQ(SDISetSensorCalibration(*sdi, longest.c_str()), kOk);
  ExpectScriptMet();
}

TEST_F(SDISensorWriteTest, SerialNumberIsConfirmed) {
  // The serial number goes out inside "?X#...!" and is confirmed by the address followed by OK.
  std::snprintf(sdi->serialNumber, sizeof sdi->serialNumber, "SN-4711");
  peer->Run({{"?X#SN-4711!", "0OK\r\n", 0}});
  EXPECT_EQ(SDISetSensorSN(*sdi), kOk);
  ExpectScriptMet();
  EXPECT_NE(LogText().find("SDISetSensorSN successfully set sensor serial number to \"SN-4711\""), std::string::npos);
}

// A letter goes out as "?X9 <letter>!"; 112 is the code of 'p' and sends it. 260 to 263 send the
// current letter only where allowed (261 takes 'l' not 'p', 260 and 263 refuse 'z'), else nothing
// is sent. ERROR gives kErrNotRecognised; 0, 255, 300 and -5 get kErrOutOfRange unsent.
TEST_F(SDISensorWriteTest, TypeLettersAndFamilies) {
  // command nullptr: nothing may be sent.
  const struct {
    uint8_t current;
    int32_t requested;
    const char* command;
    const char* answer;
    int32_t result;
  } cases[] = {
      {'l', 261, "?X9 l!", "0OK\r\n", kOk},
      {'p', 261, nullptr, nullptr, kErrNotRecognised},
      {'y', 112, "?X9 p!", "0OK\r\n", kOk},
      {'n', 260, "?X9 n!", "0OK\r\n", kOk},
      {'z', 260, nullptr, nullptr, kErrNotRecognised},
      {'e', 262, "?X9 e!", "0OK\r\n", kOk},
      {'f', 263, "?X9 f!", "0OK\r\n", kOk},
      {'z', 263, nullptr, nullptr, kErrNotRecognised},
      {'p', 'p', "?X9 p!", "0ERROR\r\n", kErrNotRecognised},
      {'p', 0, nullptr, nullptr, kErrOutOfRange},
      {'p', 255, nullptr, nullptr, kErrOutOfRange},
      {'p', 300, nullptr, nullptr, kErrOutOfRange},
      {'p', -5, nullptr, nullptr, kErrOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.current)) + " " + std::to_string(c.requested));
    Reopen();
    sdi->sensorType = c.current;
    // Only cases that expect a write get a script; the rest must leave Sent empty.
    if (c.command != nullptr) peer->Run({{c.command, c.answer, 0}});
    EXPECT_EQ(SDISetSensorType(*sdi, c.requested), c.result);
    if (c.command != nullptr) {
      ExpectScriptMet();
    } else {
      EXPECT_EQ(Sent(), "");
    }
  }
  // Logged by the 'p'-to-'p' case, whose ERROR answer leaves no valid type.
  EXPECT_NE(LogText().find("SDISetSensorType didn't get a valid KLT Sensor type (p)"), std::string::npos);
}

TEST_F(SDISensorWriteTest, LoaderStart) {
  sdi->tries = 2;
  sdi->timeoutMs = 300;
  peer->Run({{"?B!", "0\r\n", 0}, {"]", "", 0}, {"P", "", 0}});
  EXPECT_EQ(SDIInvokeCorvBSL(*sdi), kOk);
  ExpectScriptMet();
  // The wake character precedes "?B!" only; "]" and "P" follow without one and get no answer.
  EXPECT_EQ(Sent(), "|?B!]P");
  // The loader start leaves tries at 5 and timeoutMs at 2000 whether the sensor accepts or answers
  // "No BSL".
  EXPECT_EQ(sdi->tries, 5u);
  EXPECT_EQ(sdi->timeoutMs, 2000u);

  Reopen();
  peer->Run({{"?B!", "0No BSL\r\n", 0}});
  EXPECT_EQ(SDIInvokeCorvBSL(*sdi), kErrNoLoader);
  ExpectScriptMet();
  EXPECT_EQ(Sent(), "|?B!");
  EXPECT_EQ(sdi->tries, 5u);
  EXPECT_EQ(sdi->timeoutMs, 2000u);
}

// The verdict text of "?post!" decides the code: Code Good, Code Corrupt, and anything else is
// refused.
TEST_F(SDISensorWriteTest, FirmwareCheckVerdicts) {
  const struct {
    const char* answer;
    int32_t result;
  } cases[] = {{"0Code Good\r\n", kOk}, {"0Code Corrupt\r\n", kErrCodeCorrupt}, {"0busy\r\n", kErrRefused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Reopen();
    peer->Run({{"?post!", c.answer, 0}});
    EXPECT_EQ(SDICheckBinary(*sdi), c.result);
    ExpectScriptMet();
  }
}

// Converts only the record's X4 text, so the record needs no log or port. Version 339 converts
// while 340 returns kNothing; only nine numbers whose second and third differ become six values,
// trailing blanks allowed, and any other text stays as it was with kErrNotRecognised.
TEST(SDIConvertOldCalibration, NineValuesBecomeSix) {
  const struct {
    const char* name;
    int32_t version;
    const char* x4;
    int32_t result;
    const char* expect;
  } cases[] = {
      {"old string", 339, "0.5 10 20 0 3 5 0 0 7", kOk, "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0"},
      {"equal second and third values are kept", 300, "0.5 10 10 0 3 5 0 0 7", kErrNotRecognised,
       "0.5 10 10 0 3 5 0 0 7"},
      {"new firmware needs nothing", 340, "0.5 10 20 0 3 5 0 0 7", kNothing, "0.5 10 20 0 3 5 0 0 7"},
      // Anything but the nine numbers is left as it is and counts as unreadable: zeros made up for
      // it would be saved and written into the sensor as its calibration.
      {"fewer than nine values", 300, "2 4", kErrNotRecognised, "2 4"},
      {"empty", 300, "", kErrNotRecognised, ""},
      {"ten values", 300, "0.5 10 20 0 3 5 0 0 7 9", kErrNotRecognised, "0.5 10 20 0 3 5 0 0 7 9"},
      {"a word among the values", 300, "0.5 10 20 0 x 5 0 0 7", kErrNotRecognised, "0.5 10 20 0 x 5 0 0 7"},
      {"trailing blanks are fine", 300, "0.5 10 20 0 3 5 0 0 7  ", kOk,
       "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CorvSDI12 sdi(nullptr, nullptr);
    sdi.version = c.version;
    std::snprintf(sdi.calibrationX4, sizeof sdi.calibrationX4, "%s", c.x4);
    EXPECT_EQ(SDIConvertOldCalibration(sdi), c.result);
    EXPECT_STREQ(sdi.calibrationX4, c.expect);
  }
}

}  // namespace
