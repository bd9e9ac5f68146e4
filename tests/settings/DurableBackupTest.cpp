// The settings file is replaced only by a complete new one, and every file written leaves a dated
// copy that no later write replaces.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cctype>

#include "SettingsTestSupport.h"
#include "common/CorvCodes.h"
#include "protocol/SettingsBackup.h"
#include "protocol/SettingsFile.h"

using namespace settingstest;

namespace {

// Each test gets the scratch folder from ScratchFixture; the tests below expect that folder to
// hold only the settings file, the backups folder and the log after a write.
class DurableWriteTest : public ScratchFixture {};

// Checks that `count` characters from `from` are all decimal digits; false when the text ends
// first, and true for a count of zero.
bool Digits(const std::string& text, size_t from, size_t count) {
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// "<who>-YYYYMMDD-HHMMSS[-n].settings.txt"
bool IsCopyOf(const std::string& name, const std::string& who) {
  const std::string suffix = ".settings.txt";
  // The name must start with who and a dash, and be long enough for the dash, eight digits, a
  // dash, six digits and the suffix: 5 + 16 + 13 = 34 for "A-100".
  if (name.rfind(who + "-", 0) != 0 || name.size() < who.size() + 16 + suffix.size()) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const size_t at = who.size() + 1;
  if (!Digits(name, at, 8) || name[at + 8] != '-' || !Digits(name, at + 9, 6)) return false;
  const std::string rest = name.substr(at + 15, name.size() - suffix.size() - at - 15);
  // Anything between the time and the suffix must be a dash followed by one or more digits.
  return rest.empty() || (rest[0] == '-' && rest.size() > 1 && Digits(rest, 1, rest.size() - 1));
}

// Lets every file this process writes grow only to `limit` bytes (a full disk in miniature); a
// write beyond it fails with EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first so that going over the limit makes the write fail rather than end the
  // process; the old handler and limit are kept for the destructor.
  explicit FileSizeLimit(rlim_t limit) {
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = limit;
    // ok_ records whether the lowered limit took effect; a test that relies on the limit should
    // check ok() before writing.
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  // Puts back the file size limit, then the signal handler, which undoes the constructor's two
  // steps.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t oldHandler_{};
  bool ok_ = false;
};

TEST_F(DurableWriteTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string path = Path("HQ-3 Sensor.settings.txt");
  FillSensor(Sdi(), '3', "old sensor", "1.5 2.25", "", "OLD-1");
  ASSERT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);
  const std::string good = ReadWholeFile(path);

  FillSensor(Sdi(), '7', "new sensor", std::string(200, '9'), std::string(200, '8'), "NEW-2");
  int32_t result = 0;
  {
    // The limit applies to the whole process, so it is scoped to this block and lifted before the
    // file is read back and the folder is listed.
    FileSizeLimit limit(100);  // the header and a few lines fit, the calibrations do not
    ASSERT_TRUE(limit.ok());
    result = WriteInfoFile(*session_, path.c_str());
  }
  // The failed write must leave the earlier file byte for byte and no temporary file beside it.
  EXPECT_EQ(result, corv::PlatformError(EFBIG));
  EXPECT_EQ(ReadWholeFile(path), good);
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"HQ-3 Sensor.settings.txt", "backups", "log"}));

  // The old file still reads back as the old sensor.
  ASSERT_EQ(ReadInfoFile(*session_, path.c_str()), corv::kOk);
  EXPECT_EQ(Sdi().address, '3');
  EXPECT_STREQ(Sdi().serialNumber, "OLD-1");
}

TEST_F(DurableWriteTest, SuccessfulWriteReplacesTheFileCompletely) {
  const std::string path = Path("HQ-3 Sensor.settings.txt");
  // The new content has no 'x' in it, so any 'x' still found means the old bytes were overwritten
  // in place and the file was not replaced.
  WriteRaw(path, std::string(5000, 'x'));  // longer than the new content: nothing may remain of it
  FillSensor(Sdi(), '5', "info", "1 2", "", "S5");
  ASSERT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);
  const std::string text = ReadWholeFile(path);
  EXPECT_EQ(text.rfind("***** Auto-Generated", 0), 0u);
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"HQ-3 Sensor.settings.txt", "backups", "log"}));
}

class BackupTest : public ScratchFixture {
 protected:
  std::string BackupDir() const { return dir_ + "/backups"; }
};

TEST_F(BackupTest, EverySaveKeepsItsOwnCopyBesideTheFile) {
  const std::string path = Path("HQ-3 Sensor.settings.txt");
  FillSensor(Sdi(), '3', "sensor A", "1 2", "", "A-100");
  ASSERT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);
  const std::string fileA = ReadWholeFile(path);
  // The same sensor again within the same second, then another sensor replacing the file.
  ASSERT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);
  // Sensor B has no serial number, so its copy is named after the address: "address-4".
  FillSensor(Sdi(), '4', "sensor B", "3 4", "", "");
  ASSERT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);
  const std::string fileB = ReadWholeFile(path);
  // Copies must outlive the settings file.
  std::remove(path.c_str());  // as after a successful update

  const std::vector<std::string> copies = FilesIn(BackupDir());
  // Three saves give three copies. Two of A-100 fall in the same second and must still get
  // distinct names, which IsCopyOf allows through its "-n" part.
  ASSERT_EQ(copies.size(), 3u);
  int seenA = 0;
  int seenB = 0;
  for (const std::string& name : copies) {
    const std::string content = ReadWholeFile(BackupDir() + "/" + name);
    if (IsCopyOf(name, "A-100")) {
      EXPECT_EQ(content, fileA) << name;
      ++seenA;
    } else if (IsCopyOf(name, "address-4")) {
      EXPECT_EQ(content, fileB) << name;
      ++seenB;
    } else {
      ADD_FAILURE() << "unexpected copy " << name;
    }
  }
  EXPECT_EQ(seenA, 2);
  EXPECT_EQ(seenB, 1);
  EXPECT_NE(LogText().find("WriteInfoFile kept a copy in " + BackupDir() + "/A-100-"),
            std::string::npos);
}

// The write may happen in this second or the next, so both possible names are taken first; the
// write must then add a third file and leave both "older copy" files as they were.
TEST_F(BackupTest, AnExistingCopyIsNeverOverwritten) {
  std::tm when{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &when);
  // Occupy the names this second and the next could give.
  ::mkdir(BackupDir().c_str(), 0777);
  for (int s = 0; s < 2; ++s) {
    std::tm t = when;
    t.tm_sec += s;
    // mktime normalises tm_sec, so adding a second at :59 carries into the next minute.
    std::mktime(&t);
    WriteRaw(BackupDir() + "/" + SettingsBackupName("A-100", '3', t), "older copy");
  }
  FillSensor(Sdi(), '3', "sensor A", "1 2", "", "A-100");
  ASSERT_EQ(WriteInfoFile(*session_, Path("s.txt").c_str()), corv::kOk);
  int older = 0;
  for (const std::string& name : FilesIn(BackupDir())) {
    if (ReadWholeFile(BackupDir() + "/" + name) == "older copy") ++older;
  }
  EXPECT_EQ(older, 2);
  EXPECT_EQ(FilesIn(BackupDir()).size(), 3u);
}

TEST_F(BackupTest, CopyNamesAreSafeFileNames) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 2;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  const struct {
    const char* serial;
    char address;
    const char* name;
  } cases[] = {
      {"HQ3-0042", '3', "HQ3-0042-20261202-090507.settings.txt"},
      {"", 'b', "address-b-20261202-090507.settings.txt"},
      {nullptr, '7', "address-7-20261202-090507.settings.txt"},
      {"../../etc/x", '3', "_._.._etc_x-20261202-090507.settings.txt"},
      {"SN 12/3\\4*", '3', "SN_12_3_4_-20261202-090507.settings.txt"},
      {"", '?', "address-63-20261202-090507.settings.txt"},
      {"0123456789012345678901234567890123456789", '3',
       "01234567890123456789012345678901-20261202-090507.settings.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsBackupName(c.serial, c.address, when), c.name);
  }
}

TEST(BackupFolderTest, CopiesLiveInABackupsFolderBesideTheSettingsFile) {
  EXPECT_EQ(SettingsBackupFolder("/home/u/.local/share/Corvane/CorvBSL/HQ-3 Sensor.settings.txt"),
            "/home/u/.local/share/Corvane/CorvBSL/backups");
  // A bare file name gives "./backups", and a file in the root gives "/backups".
  EXPECT_EQ(SettingsBackupFolder("HQ-3 Sensor.settings.txt"), "./backups");
  EXPECT_EQ(SettingsBackupFolder("/HQ-3 Sensor.settings.txt"), "/backups");
}

TEST_F(BackupTest, ACopyThatCannotBeWrittenIsLoggedAndTheSaveStillSucceeds) {
  // A plain file stands where the backups folder should be, so the copy cannot be made; the log
  // must record this, but the save itself must still succeed.
  WriteRaw(BackupDir(), "a file where the folder should be");
  const std::string path = Path("HQ-3 Sensor.settings.txt");
  FillSensor(Sdi(), '3', "sensor A", "1 2", "", "A-100");
  EXPECT_EQ(WriteInfoFile(*session_, path.c_str()), corv::kOk);
  ASSERT_EQ(ReadInfoFile(*session_, path.c_str()), corv::kOk);
  EXPECT_STREQ(Sdi().serialNumber, "A-100");
  EXPECT_NE(LogText().find("WriteInfoFile got error 20 writing a backup copy in " + BackupDir()),
            std::string::npos);
}

}  // namespace
