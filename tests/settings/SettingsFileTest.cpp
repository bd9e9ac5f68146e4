// The settings file's text: what is written, and what is read back from files written by this
// program, by hand or by other devices.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "SettingsTestSupport.h"
#include "common/CorvCodes.h"
#include "protocol/SettingsFile.h"

using namespace settingstest;

namespace {

const char kHeader[] = "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n";

class SettingsFileTest : public ScratchFixture {};

TEST_F(SettingsFileTest, FullBlockIsWrittenInOrderAndReadsBackIntoAFreshSession) {
  FillSensor(Sdi(), '3', "CORVANEHQ-3  388 S1", "1.5 2.25 -3", "1 1.39619 2.03054 2.54573 2.9907",
             "HQ3-0042");
  const std::string path = Path("HQ-3 Sensor.settings.txt");
  ASSERT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);

  EXPECT_EQ(ReadWholeFile(path), std::string(kHeader) +
                                     "type=\"Digital Sensor\"\r\n"
                                     "identity=\"CORVANEHQ-3  388 S1\"\r\n"
                                     "address=\"3\"\r\n"
                                     "addressInt=\"51\"\r\n"
                                     "calibration=\"1.5 2.25 -3\"\r\n"
                                     "calibration2=\"1 1.39619 2.03054 2.54573 2.9907\"\r\n"
                                     "sn=\"HQ3-0042\"\r\n");

  DPSession fresh(nullptr);
  fresh.deviceType = kTypeDigitalSensor;
  ASSERT_EQ(ReadInfoFile(fresh, path.c_str()), corv::kOk);
  const CorvSDI12& back = *fresh.sdiBridge;
  EXPECT_EQ(back.address, '3');
  EXPECT_STREQ(back.calibrationX4, "1.5 2.25 -3");
  EXPECT_STREQ(back.calibrationXa, "1 1.39619 2.03054 2.54573 2.9907");
  EXPECT_STREQ(back.serialNumber, "HQ3-0042");
  EXPECT_STREQ(back.sensorInfo, "") << "the identity line is not read back";
  EXPECT_EQ(SettingsFlagsOf(back),
            kSavedAddress | kSavedCalibration | kSavedCalibration2 | kSavedSerialNumber);
}

// A file's text, and what reading it must leave in a bridge record that held
// address 'q', "old-x4", "old-xa" and "old-sn" before.
struct ReadCase {
  const char* name;
  std::string text;
  int32_t result;
  char address;
  const char* x4;
  const char* xa;
  const char* sn;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::string Block(const std::string& lines) { return kHeader + lines; }

const std::string kAddress3 = "address=\"3\"\r\naddressInt=\"51\"\r\n";
const std::string kType = "type=\"Digital Sensor\"\r\n";

const ReadCase kReadCases[] = {
    {"WithoutHeader",
     kType + kAddress3 + "calibration=\"1 2\"\r\ncalibration2=\"3 4\"\r\nsn=\"S9\"\r\n", 1, '3', "1 2",
     "3 4", "S9"},
    {"FileOfAnotherDevice",
     Block("type=\"Logger\"\r\n" + kAddress3 + "calibration=\"1 2\"\r\nsn=\"S9\"\r\n"), -30, 'q',
     "old-x4", "old-xa", "old-sn"},
    {"NoTypeLine", Block(kAddress3 + "calibration=\"1 2\"\r\nsn=\"S9\"\r\n"), -30, 'q', "old-x4",
     "old-xa", "old-sn"},
    {"SnLettersInIdentityAndCalibration",
     Block(kType + "identity=\"CORVANE snow 388 sn\"\r\n" + kAddress3 +
           "calibration=\"0 sn 1.5\"\r\ncalibration2=\"sn=7\"\r\nsn=\"HQ3-0042\"\r\n"),
     1, '3', "0 sn 1.5", "sn=7", "HQ3-0042"},
    {"Calibration2MovedAboveCalibration",
     Block(kType + kAddress3 + "calibration2=\"second\"\r\ncalibration=\"first\"\r\nsn=\"S9\"\r\n"),
     1, '3', "first", "second", "S9"},
    // A sensor may have no second calibration and no serial number: their lines are there, empty.
    {"EmptySecondCalibrationAndSerialNumber",
     Block(kType + kAddress3 + "calibration=\"1 2\"\r\ncalibration2=\"\"\r\nsn=\"\"\r\n"), 1, '3',
     "1 2", "", ""},
    {"LineFeedOnlyAndBlanksAroundEquals",
     "type=\"Digital Sensor\"\naddressInt = \"65\"\n  calibration =\t\"1 2\"\ncalibration2=\"\"\nsn= \"S9\"\n",
     1, 'A', "1 2", "", "S9"},
    {"ByteOrderMarkBeforeTheFirstKey",
     "\xEF\xBB\xBFtype=\"Digital Sensor\"\r\naddressInt=\"51\"\r\ncalibration=\"1\"\r\ncalibration2=\"\"\r\n"
     "sn=\"S9\"\r\n",
     1, '3', "1", "", "S9"},
    {"AddressIntWithLeadingBlank",
     Block(kType + "addressInt=\" 122\"\r\ncalibration=\"1\"\r\ncalibration2=\"\"\r\nsn=\"S9\"\r\n"), 1, 'z',
     "1", "", "S9"},
    // A file that does not hold every setting whole is damaged: restoring it would write empty or
    // cut settings into the sensor and call that a success.
    {"NoSettingLines", Block(kType + kAddress3), -30, 'q', "old-x4", "old-xa", "old-sn"},
    {"NoSnLine", Block(kType + kAddress3 + "calibration=\"1 2\"\r\ncalibration2=\"\"\r\n"), -30, 'q',
     "old-x4", "old-xa", "old-sn"},
    {"NoCalibrationLine", Block(kType + kAddress3 + "calibration2=\"3 4\"\r\nsn=\"S9\"\r\n"), -30, 'q',
     "old-x4", "old-xa", "old-sn"},
    {"EmptyCalibration", Block(kType + kAddress3 + "calibration=\"\"\r\ncalibration2=\"\"\r\nsn=\"S9\"\r\n"),
     -30, 'q', "old-x4", "old-xa", "old-sn"},
    {"ValueCutAtItsLineEnd",
     Block(kType + kAddress3 + "calibration=\"1 2\r\ncalibration2=\"\"\r\nsn=\"S9\"\r\n"), -30, 'q', "old-x4",
     "old-xa", "old-sn"},
    {"FileCutInsideTheSerialNumber",
     Block(kType + kAddress3 + "calibration=\"1 2\"\r\ncalibration2=\"\"\r\nsn=\"HQ3-01"), -30, 'q', "old-x4",
     "old-xa", "old-sn"},
    {"FileCutInsideAddressInt", Block(kType + "addressInt=\"5"), -30, 'q', "old-x4", "old-xa", "old-sn"},
    {"NulByteInTheFile",
     Block(kType + kAddress3 + "calibration=\"1 2\"\r\n" + std::string(1, '\0') +
           "calibration2=\"\"\r\nsn=\"S9\"\r\n"),
     -30, 'q', "old-x4", "old-xa", "old-sn"},
    {"SensorTypeNotALetter",
     Block(kType + kAddress3 + "calibration=\"1\"\r\ncalibration2=\"\"\r\nsn=\"S9\"\r\nsensorType=\"0\"\r\n"), -30,
     'q', "old-x4", "old-xa", "old-sn"},
    {"NoAddressInt", Block(kType + "address=\"3\"\r\ncalibration=\"1 2\"\r\nsn=\"S9\"\r\n"), -30,
     'q', "old-x4", "old-xa", "old-sn"},
    {"AddressIntNotANumber", Block(kType + "addressInt=\"three\"\r\nsn=\"S9\"\r\n"), -30, 'q',
     "old-x4", "old-xa", "old-sn"},
    {"AddressIntEmpty", Block(kType + "addressInt=\"\"\r\nsn=\"S9\"\r\n"), -30, 'q', "old-x4",
     "old-xa", "old-sn"},
    {"AddressIntAboveAByte", Block(kType + "addressInt=\"307\"\r\nsn=\"S9\"\r\n"), -30, 'q',
     "old-x4", "old-xa", "old-sn"},
    {"AddressIntNegative", Block(kType + "addressInt=\"-1\"\r\nsn=\"S9\"\r\n"), -30, 'q', "old-x4",
     "old-xa", "old-sn"},
    {"AddressIntNoSdiAddress", Block(kType + "addressInt=\"63\"\r\nsn=\"S9\"\r\n"), -30, 'q',
     "old-x4", "old-xa", "old-sn"},
};

class SettingsReadTest : public ScratchFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadTest, ReadsTheRightValuesOrNothing) {
  const ReadCase& c = GetParam();
  FillSensor(Sdi(), 'q', "old-info", "old-x4", "old-xa", "old-sn");
  const std::string path = Path("in.settings.txt");
  WriteRaw(path, c.text);

  EXPECT_EQ(ReadInfoFile(*session_, path.c_str()), c.result);
  EXPECT_EQ(Sdi().address, c.address);
  EXPECT_STREQ(Sdi().calibrationX4, c.x4);
  EXPECT_STREQ(Sdi().calibrationXa, c.xa);
  EXPECT_STREQ(Sdi().serialNumber, c.sn);
  EXPECT_STREQ(Sdi().sensorInfo, "old-info");
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, ValuesLongerThanTheirFieldsAreRefusedAndAFullSerialNumberReadsWhole) {
  const std::string longCal(300, '7');
  const std::string fullCal(256, '7');
  const std::string longSn(33, 'S');
  const std::string fullSn(32, 'S');
  const struct {
    std::string x4, xa, sn;
    int32_t result;
  } cases[] = {{longCal, "", "S9", -30}, {"1", longCal, "S9", -30}, {"1", "", longSn, -30},
               {fullCal, fullCal, fullSn, 1}};
  for (const auto& c : cases) {
    FillSensor(Sdi(), 'q', "", "old-x4", "", "old-sn");
    WriteRaw(Path("long.txt"), Block(kType + kAddress3 + "calibration=\"" + c.x4 + "\"\r\ncalibration2=\"" + c.xa +
                                     "\"\r\nsn=\"" + c.sn + "\"\r\n"));
    ASSERT_EQ(ReadInfoFile(*session_, Path("long.txt").c_str()), c.result) << c.sn;
    if (c.result < 0) {
      EXPECT_STREQ(Sdi().calibrationX4, "old-x4");
      continue;
    }
    EXPECT_EQ(std::string(Sdi().calibrationX4), fullCal);
    EXPECT_EQ(std::string(Sdi().calibrationXa), fullCal);
    EXPECT_EQ(std::string(Sdi().serialNumber), fullSn);  // all 32 characters the sensor can hold
  }
}

// The sensor type travels in the file for a run that cannot ask the sensor; a type read in this
// run stands.
TEST_F(SettingsFileTest, SensorTypeIsWrittenAndReadWhereTheRecordHasNone) {
  FillSensor(Sdi(), '3', "info", "1 2", "1 1.5", "S9");
  Sdi().sensorType = 'z';
  const std::string path = Path("typed.settings.txt");
  ASSERT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);
  EXPECT_NE(ReadWholeFile(path).find("sn=\"S9\"\r\nsensorType=\"122\"\r\n"), std::string::npos);
  DPSession fresh(nullptr);
  fresh.deviceType = kTypeDigitalSensor;
  ASSERT_EQ(ReadInfoFile(fresh, path.c_str()), corv::kOk);
  EXPECT_EQ(fresh.sdiBridge->sensorType, 'z');
  fresh.sdiBridge->sensorType = 'p';
  ASSERT_EQ(ReadInfoFile(fresh, path.c_str()), corv::kOk);
  EXPECT_EQ(fresh.sdiBridge->sensorType, 'p');
}

// A FIFO in the settings file's place would block the run for ever; it is refused at once.
TEST_F(SettingsFileTest, AFifoInThePlaceOfTheFileIsRefused) {
  const std::string path = Path("HQ-3 Sensor.settings.txt");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadInfoFile(*session_, path.c_str()), corv::kErrNotRecognised);
  EXPECT_NE(LogText().find("is not a regular file"), std::string::npos);
}

TEST_F(SettingsFileTest, OpeningFailuresGiveTheirCodes) {
  // A socket in the file system cannot be opened as a file (ENXIO).
  const std::string socketPath = Path("sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  WriteRaw(Path("plain"), "x");

  const struct {
    const char* path;
    int32_t result;
  } cases[] = {
      {nullptr, corv::kErrMissingArgument},
      {"", corv::kErrMissingArgument},
      {"/nonexistent-corv-folder/HQ-3 Sensor.settings.txt", corv::kErrSettingsNotFound},
      {socketPath.c_str(), corv::kErrSettingsNoDevice},
      {dir_.c_str(), corv::PlatformError(EISDIR)},
  };
  for (const auto& c : cases) {
    FillSensor(Sdi(), 'q', "", "old-x4", "", "old-sn");
    EXPECT_EQ(ReadInfoFile(*session_, c.path), c.result) << (c.path ? c.path : "(null)");
    EXPECT_STREQ(Sdi().calibrationX4, "old-x4");
  }
  const std::string underFile = Path("plain") + "/x.txt";
  EXPECT_EQ(ReadInfoFile(*session_, underFile.c_str()), corv::PlatformError(ENOTDIR));
  ::close(fd);
  EXPECT_NE(LogText().find("ReadInfoFile got error 2 trying to open settings file "
                           "/nonexistent-corv-folder/HQ-3 Sensor.settings.txt"),
            std::string::npos);
}

TEST_F(SettingsFileTest, OnlyTheDigitalSensorHasASettingsBlock) {
  FillSensor(Sdi(), '3', "info", "1 2", "", "S9");
  const std::string path = Path("dev.txt");
  WriteRaw(path, "previous good file");
  session_->deviceType = kTypeNTB;
  EXPECT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kErrNotSupported);
  EXPECT_EQ(ReadWholeFile(path), "previous good file");
  EXPECT_EQ(ReadInfoFile(*session_, path.c_str()), corv::kErrNotRecognised);
}

// Values that would not read back as written (the file has no escapes) are refused before any
// file is touched, so the update stops while the sensor still holds them.
TEST_F(SettingsFileTest, ValuesThatCannotReadBackAreRefused) {
  const struct {
    const char* name;
    char address;
    const char* x4;
    const char* xa;
    const char* sn;
  } cases[] = {
      {"quote in calibration", '3', "1 \"2\"", "", "S9"},
      {"line feed in calibration2", '3', "1 2", "3\n4", "S9"},
      {"carriage return in serial number", '3', "1 2", "", "S\r9"},
      {"no SDI-12 address", '?', "1 2", "", "S9"},
      {"address is a NUL", '\0', "1 2", "", "S9"},
  };
  const std::string path = Path("refuse.txt");
  for (const auto& c : cases) {
    WriteRaw(path, "previous good file");
    FillSensor(Sdi(), c.address, "info", c.x4, c.xa, c.sn);
    EXPECT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kErrOutOfRange) << c.name;
    EXPECT_EQ(ReadWholeFile(path), "previous good file") << c.name;
  }
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"log", "refuse.txt"}));
}

TEST_F(SettingsFileTest, QuoteOrLineBreakInIdentityIsBlankedNotRefused) {
  FillSensor(Sdi(), '3', "CORVANE \"HQ\"\n3", "1 2", "", "S9");
  const std::string path = Path("id.txt");
  ASSERT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);
  EXPECT_NE(ReadWholeFile(path).find("identity=\"CORVANE  HQ  3\"\r\n"), std::string::npos);
  FillSensor(Sdi(), 'q', "", "", "", "");
  ASSERT_EQ(ReadInfoFile(*session_, path.c_str()), corv::kOk);
  EXPECT_EQ(Sdi().address, '3');
  EXPECT_STREQ(Sdi().serialNumber, "S9");
}

TEST_F(SettingsFileTest, WriteFailuresAreNegativeAndNamed) {
  FillSensor(Sdi(), '3', "info", "1 2", "", "S9");
  WriteRaw(Path("plain"), "x");
  const std::string underFile = Path("plain") + "/HQ-3 Sensor.settings.txt";
  const std::string noFolder = Path("missing") + "/HQ-3 Sensor.settings.txt";
  EXPECT_EQ(WriteInfoFile(*session_, nullptr), corv::kErrMissingArgument);
  EXPECT_EQ(WriteInfoFile(*session_, ""), corv::kErrMissingArgument);
  EXPECT_EQ(WriteInfoFile(*session_, underFile.c_str()), corv::PlatformError(ENOTDIR));
  EXPECT_EQ(WriteInfoFile(*session_, noFolder.c_str()), corv::kErrPortMissing);
  EXPECT_NE(LogText().find("WriteInfoFile got error 20 trying to open settings file " + underFile),
            std::string::npos);
}

}  // namespace
