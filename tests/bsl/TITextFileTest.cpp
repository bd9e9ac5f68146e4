// Reading and writing TI-Text firmware files: packing rules, invalid and hostile files, naming the
// image after its file, and agreement with an independent TI-Text writer (srecord's srec_cat).
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BslTestUtil.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"

namespace {

using bsltest::WriteFile;

// Ends most files here: bytes 00 80 at 0xFFFE give vector slot 15 the value 0x8000, low byte
// first, and "q" is the end mark.
constexpr const char* kVectorTail = "@FFFE\n00 80\nq\n";

// Each case starts from a host carrying its compiled-in image. The loaded text, identity, version,
// device type and vectors are all read back from the host's fields.
class TITextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    logPath = dir.File("log.txt");
    log = std::make_unique<CorvLog>(logPath.c_str(), kLogSerial);
    host = std::make_unique<CorvBSLHost>(log.get());
    // A non-zero status means the host failed to build, and none of its fields could be trusted.
    ASSERT_EQ(host->status, 0);
    // Kept so that failed loads can be shown to leave the compiled-in image in place.
    builtinText = host->imageText;
  }
  std::string Log() const { return ReadWholeFile(logPath); }
  // The file name matters: identity, version and device type are taken from it.
  std::string Make(const std::string& name, const std::string& content) {
    const std::string path = dir.File(name);
    WriteFile(path, content);
    return path;
  }
  // The host still carries the compiled-in image, untouched.
  void ExpectBuiltinKept(const std::string& what) {
    EXPECT_TRUE(host->imageText == builtinText) << what;
    EXPECT_EQ(host->imageIdentity, "HQx 3.88") << what;
    EXPECT_EQ(host->deviceType, 10) << what;
    EXPECT_FALSE(host->imageFromFile) << what;
    // Only slot 15 is compared against the built-in table.
    EXPECT_EQ(host->vectors[15], kBuiltinImage.vectors[15]) << what;
  }

  bsltest::ScratchDir dir;
  std::string logPath;
  std::unique_ptr<CorvLog> log;
  std::unique_ptr<CorvBSLHost> host;
  std::string builtinText;
};

struct PackCase {
  const char* what;
  std::string file;
  std::string packed;
};

TEST_F(TITextTest, SmallFilesPackAsDescribed) {
  // Packed text is "@", the address in five hex digits, then each byte pair as one word, high byte
  // first. For example, "@8000\n0F 12 34" gives "@08000" + "120F" + "FF34", where the odd last
  // byte gets FF as its high byte. Code at 0xFA00-0xFDFF is dropped: F9FC with six bytes keeps
  // only F9FC-F9FF, and FDFC with seven keeps FE00-FE02 as "0605FF07".
  const PackCase cases[] = {
      {"odd byte count is completed with FF", "@8000\n0F 12 34\n" + std::string(kVectorTail), "@08000120FFF34"},
      {"loader range skipped, upper segment kept",
       "@FA00\n11 22\n@FE00\n33 44\n" + std::string(kVectorTail), "@0FE004433"},
      {"segment at FDFE is still the loader's", "@FDFE\n11 22\n@8000\n01 02\n" + std::string(kVectorTail),
       "@080000201"},
      {"two segments, blanks and line breaks skipped",
       "@8000\n01 02\n03 04\n@9000\n05 06 07 08\n" + std::string(kVectorTail), "@0800002010403@0900006050807"},
      {"lower-case digits become upper case", "@8000\nab cd ef\n" + std::string(kVectorTail), "@08000CDABFFEF"},
      {"CR LF line ends", "@8000\r\n0F 12\r\n@FFFE\r\n00 80\r\nq\r\n", "@08000120F"},
      {"everything after q ignored", "@8000\n0F 12\n@FFFE\n00 80\nq\n@9000\n11 22\n", "@08000120F"},
      {"code running into the loader's flash", "@F9FC\n01 02 03 04 05 06\n" + std::string(kVectorTail),
       "@0F9FC02010403"},
      {"code running out of the loader's flash", "@FDFC\n01 02 03 04 05 06 07\n" + std::string(kVectorTail),
       "@0FE000605FF07"},
      {"code running into the vectors", "@FFDC\n01 02 03 04 00 80\nq\n", "@0FFDC02010403"},
      {"a lone digit is filled with F", "@8000\n0F 1\n" + std::string(kVectorTail), "@080001F0F"},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case reuses one name, so each load replaces the last one.
    const std::string path = Make("7QA 1-00.txt", c.file);
    ASSERT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kOk);
    EXPECT_EQ(host->imageText, c.packed);
    // ImageLength counts the packed characters.
    EXPECT_EQ(host->ImageLength(), c.packed.size());
    EXPECT_TRUE(host->imageFromFile);
  }
}

TEST_F(TITextTest, VectorSegmentsFillTheirSlots) {
  struct Case {
    const char* what;
    std::string file;
    uint32_t expected[16];
  };
  // Slot i is fed from 0xFFE0 + 2*i, low byte first. Slots no segment reaches stay 0xFFFF, and
  // words past 0xFFFF are ignored, so four words at FFFC fill slots 14 and 15 only.
  const Case cases[] = {
      {"only the reset vector", "@8000\n01 02\n@FFFE\n00 80\nq\n",
       {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
        0xFFFF, 0xFFFF, 0xFFFF, 0x8000}},
      {"full table, low byte first",
       "@8000\n01 02\n@FFE0\n00 81 02 81 04 81 06 81 08 81 0A 81 0C 81 0E 81\n"
       "10 81 12 81 14 81 16 81 18 81 1A 81 1C 81 00 80\nq\n",
       {0x8100, 0x8102, 0x8104, 0x8106, 0x8108, 0x810A, 0x810C, 0x810E, 0x8110, 0x8112, 0x8114, 0x8116,
        0x8118, 0x811A, 0x811C, 0x8000}},
      {"values beyond the last slot ignored", "@8000\n01 02\n@FFFC\n01 80 02 80 03 80 04 80\nq\n",
       {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
        0xFFFF, 0xFFFF, 0x8001, 0x8002}},
      {"two vector segments", "@8000\n01 02\n@FFE0\n34 12\n@FFF0\nCD AB\nq\n",
       {0x1234, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xABCD, 0xFFFF, 0xFFFF, 0xFFFF,
        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Make("vectors.txt", c.file);
    ASSERT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kOk);
    // Vector segments never enter the packed text; only the code at 0x8000 does.
    EXPECT_EQ(host->imageText, "@080000201");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(host->vectors[i], c.expected[i]) << "slot " << i;
  }
}

TEST_F(TITextTest, InvalidFilesAreRefusedWithTheirReasonAndTheImageKept) {
  struct Case {
    const char* what;
    std::string file;
    bool logged;         // files that are not TI-Text at all are refused without a line
    const char* reason;  // what the user is told
  };
  const Case cases[] = {
      {"no end mark", "@8000\n0F 12\n@FFFE\n00 80\n", false, "no end mark (\"q\")"},
      {"does not begin with @", " @8000\n0F 12\n@FFFE\n00 80\nq\n", false, "does not begin with \"@\""},
      {"empty file", "", false, "the file is empty"},
      {"blank file", " \r\n\n", false, "the file is empty"},
      {"Intel HEX", ":10800000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n", false, "Intel HEX"},
      {"S-records", "S00F000068656C6C6F202020202000003C\nS1130000285F245F2212226A000424290008237C2A\n", false,
       "S-record"},
      {"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), false, "binary"},
      {"no vector segment", "@8000\n0F 12\nq\n", true, "no interrupt vector segment"},
      {"only vectors, no code", "@FFFE\n00 80\nq\n", true, "no code segment"},
      {"incomplete vector", "@8000\n0F 12\n@FFFE\n00 8\nq\n", true, "line 3: the vector segment at @0FFFE"},
      {"address without digits", "@\n0F 12\n@FFFE\n00 80\nq\n", true, "line 1: \"@\": \"@\" is not followed"},
      {"address line without line feed", "@8000 0F 12\n@FFFE\n00 80\nq\n", true,
       "line 1: \"@8000 0F 12\": the address is not alone on its line"},
      {"address too wide for the image", "@100000\n0F 12\n@FFFE\n00 80\nq\n", true, "line 1: \"@100000\""},
      {"address runs into the end mark", "@8000q", true, "line 1"},
      {"a letter among the data", "@8000\n0F 12\n34 G6 78\n@FFFE\n00 80\nq\n", true,
       "line 3: \"34 G6 78\" holds \"G\", which is not a hexadecimal digit"},
      {"a lone digit inside the data", "@8000\n0F 1 2\n@FFFE\n00 80\nq\n", true,
       "line 2: \"0F 1 2\" has a byte with an odd number of digits"},
      {"zero byte before the end mark", std::string("@8000\n0F 12\n@FF", 15) + '\0' + "FE\n00 80\nq\n", false,
       "line 3 holds a zero byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the log leaves only this case's lines to be searched.
    std::remove(logPath.c_str());
    const std::string path = Make("7QA 9-99.txt", c.file);
    std::string reason;
    EXPECT_EQ(BSLLoadTIFile(*host, path.c_str(), &reason), corv::kErrInvalidFirmwareFile);
    // A substring check: the reason may carry more text around the expected words.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    ExpectBuiltinKept(c.what);
    // The line appears only for files read as TI-Text, as the logged flag of each case says.
    const bool hasLine = Log().find("BSLLoadTIFile: file " + path + " is not a valid TI-Text file") != std::string::npos;
    EXPECT_EQ(hasLine, c.logged);
  }
  std::string reason;
  // A folder is refused with its own reason.
  EXPECT_EQ(BSLLoadTIFile(*host, dir.Path().c_str(), &reason), corv::kErrInvalidFirmwareFile);
  EXPECT_EQ(reason, "it is a folder, not a file");
  // A missing file returns the negated errno, with the system's text as the reason.
  EXPECT_EQ(BSLLoadTIFile(*host, dir.File("absent.txt").c_str(), &reason), -ENOENT);
  EXPECT_EQ(reason, "No such file or directory");
  ExpectBuiltinKept("folder and missing file");
}

// The digital sensor's update erases 0x1000-0x10BF and 0x8000-0xF9FF; the loader rewrites
// 0xFE00-0xFFDF with the vectors. A segment anywhere else would be written over old bits (or, cut to
// four digits, over other flash), so the file is refused before anything is erased.
TEST_F(TITextTest, SegmentsOutsideTheErasedFlashAreRefused) {
  struct Case {
    const char* what;
    std::string segments;
    const char* reason;
  };
  // The reason names the first address outside the erased flash: "@10BE" with four bytes covers
  // 10BE-10C1, and 10C0 is the first one past 10BF. Odd counts include their filler byte: F9F1
  // plus fifteen bytes ends at F9FF, so the filler lands on FA00, and FFD1 lands on FFE0 the same
  // way. Overlap is judged on the filled length, so three bytes at 8000 reach 8003.
  const Case cases[] = {
      {"above 64K, would be cut to the loader", "@8000\n01 02\n@1FA00\n01 02\n", "line 3: the segment at @1FA00 writes address 1FA00"},
      {"above 64K, would be cut to info memory", "@11000\n01 02\n", "@11000 writes address 11000"},
      {"peripheral space", "@0200\n01 02\n", "@00200 writes address 00200"},
      {"RAM and unerased flash", "@4000\n01 02\n", "@04000 writes address 04000"},
      {"below the erased flash", "@7FFE\n01 02 03 04\n", "@07FFE writes address 07FFE"},
      {"info memory beyond its erased segments", "@10BE\n01 02 03 04\n", "@010BE writes address 010C0"},
      {"odd count filled into the loader", "@F9F1\n01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n",
       "filler byte would go to 0FA00"},
      {"odd count filled into the vectors", "@FFD1\n01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n",
       "filler byte would go to 0FFE0"},
      {"overlapping code", "@8000\n01 02 03 04\n@8002\n05 06\n", "line 3: the segment at @08002 overlaps the segment at @08000 (line 1)"},
      {"overlap through the filler", "@8000\n01 02 03\n@8003\n05\n", "overlaps the segment at @08000"},
      {"code running into a vector segment", "@FFDC\n01 02 03 04 00 80\n@FFE0\n00 81\n", "overlaps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector tail is appended, so the case's segments are the only fault.
    const std::string path = Make("7QA 3-99.txt", c.segments + kVectorTail);
    std::string reason;
    EXPECT_EQ(BSLLoadTIFile(*host, path.c_str(), &reason), corv::kErrInvalidFirmwareFile);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    ExpectBuiltinKept(c.what);
  }
  // The message names the device and its flash.
  std::string reason;
  const std::string path = Make("firmware.txt", "@4000\n01 02\n" + std::string(kVectorTail));
  EXPECT_EQ(BSLLoadTIFile(*host, path.c_str(), &reason), corv::kErrInvalidFirmwareFile);
  // Checked with a single segment at 0x4000, which lies in none of the three ranges.
  EXPECT_NE(reason.find("outside the flash that is erased on the Digital Sensor (01000-010BF, 08000-0F9FF, 0FE00-0FFDF)"),
            std::string::npos)
      << reason;
}

// The check follows the flash layout of the device the file is named for.
TEST_F(TITextTest, FiveDigitDevicesTakeTheirUpperFlash) {
  struct Case {
    const char* name;
    std::string segments;
    int32_t result;
    std::string packed;
  };
  // Accepted ranges follow the device in the file name: JD takes 1A000 and 1FE00 but not 20000,
  // KB6QRS takes 20000, ZEO takes 5C00 but not 5A00, and 7QA refuses 1A000.
  const Case cases[] = {
      {"JD 1-00.txt", "@1A000\n01 02\n", corv::kOk, "@1A0000201"},
      {"JD 1-00.txt", "@1FE00\n01 02\n", corv::kOk, "@1FE000201"},
      {"JD 1-00.txt", "@20000\n01 02\n", corv::kErrInvalidFirmwareFile, ""},
      {"KB6QRS 1-00.txt", "@20000\n01 02\n", corv::kOk, "@200000201"},
      {"ZEO 1-00.txt", "@5C00\n01 02\n", corv::kOk, "@05C000201"},
      {"ZEO 1-00.txt", "@5A00\n01 02\n", corv::kErrInvalidFirmwareFile, ""},
      {"7QA 1-00.txt", "@1A000\n01 02\n", corv::kErrInvalidFirmwareFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.segments);
    const std::string path = Make(c.name, c.segments + kVectorTail);
    EXPECT_EQ(BSLLoadTIFile(*host, path.c_str()), c.result);
    if (c.result == corv::kOk) {
      EXPECT_EQ(host->imageText, c.packed);
    }
  }
}

TEST_F(TITextTest, FailedLoadKeepsThePreviousFileImage) {
  // "1-12" in the name gives identity "7QB 1.12" and version 112.
  const std::string good = Make("7QB 1-12.txt", "@8000\n0F 12\n" + std::string(kVectorTail));
  ASSERT_EQ(BSLLoadTIFile(*host, good.c_str()), corv::kOk);
  const std::string bad = Make("TQ30 1-03.txt", "@8000\n0F 12\nq\n");
  // No vector segment, so the load fails and must not touch the first file's image.
  EXPECT_EQ(BSLLoadTIFile(*host, bad.c_str()), corv::kErrInvalidFirmwareFile);
  EXPECT_EQ(host->imageText, "@08000120F");
  EXPECT_EQ(host->imageIdentity, "7QB 1.12");
  EXPECT_EQ(host->deviceType, 10);
  EXPECT_EQ(host->imageVersion, 112u);
  EXPECT_EQ(host->vectors[15], 0x8000u);
}

TEST_F(TITextTest, MissingFileGivesTheSystemErrorAndALine) {
  const std::string path = dir.File("absent.txt");
  // The log names the errno (2), and the result is its negation.
  EXPECT_EQ(BSLLoadTIFile(*host, path.c_str()), -ENOENT);
  EXPECT_NE(Log().find("BSLLoadTIFile got error 2 trying to open datafile " + path), std::string::npos);
  // Empty and null paths are refused before any open.
  EXPECT_EQ(BSLLoadTIFile(*host, ""), corv::kErrMissingArgument);
  EXPECT_EQ(BSLLoadTIFile(*host, nullptr), corv::kErrMissingArgument);
  ExpectBuiltinKept("missing file");
}

TEST_F(TITextTest, SuccessIsLogged) {
  const std::string path = Make("7QA 3-04.txt", "@8000\n0F 12\n" + std::string(kVectorTail));
  ASSERT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kOk);
  // The log line goes on past the path, so only its start is compared.
  EXPECT_NE(Log().find("BSLLoadTIFile loaded file " + path + " ("), std::string::npos);
}

// Many short segments pack to far more characters than the file has; the text must grow.
TEST_F(TITextTest, FileThatPacksLongerThanItselfLoadsWhole) {
  // Each segment "@80xx\n1\n" is eight characters but packs to ten: "@08000"-style address plus
  // "FF1F", the lone digit filled to 1F under an FF high byte. 4000 segments make about 32000 file
  // characters and 40000 packed ones.
  std::string file;
  std::string expected;
  char line[32];
  for (int i = 0; i < 4000; ++i) {
    // Addresses step by two, so each one-word segment ends where the next begins and none overlap.
    std::snprintf(line, sizeof line, "@%X\n1\n", 0x8000 + 2 * i);
    file += line;
    std::snprintf(line, sizeof line, "@%05XFF1F", 0x8000 + 2 * i);
    expected += line;
  }
  file += kVectorTail;
  const std::string path = Make("crafted.txt", file);
  ASSERT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kOk);
  EXPECT_GT(host->ImageLength(), file.size());
  EXPECT_TRUE(host->imageText == expected);
}

TEST_F(TITextTest, HostileFilesNeverLoad) {
  // A fixed seed keeps the random bytes the same on every run.
  std::mt19937 random(20261212);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  // The first byte is forced to 0x7F, as in the binary case above.
  garbage[0] = '\x7F';

  // Noise that looks enough like TI-Text to reach the segment walk: '@' first and 'q' at the end.
  const std::string alphabet = "@0123456789ABCDEFabcdefxyz \r\n\t\x01\xFF";
  // 10 MiB drawn from the alphabet, so digits, letters, blanks and control bytes mix at random.
  std::string noise(10u << 20, ' ');
  for (char& c : noise) c = alphabet[random() % alphabet.size()];
  noise[0] = '@';
  noise.back() = 'q';

  const std::string valid = "@8000\n0F 12 34 56\n@FFFE\n00 80\nq\n";
  struct Case {
    const char* what;
    std::string file;
  };
  // Dropping the last five bytes removes the end mark and half the vector; keeping three leaves
  // only "@80".
  const Case cases[] = {
      {"binary garbage", garbage},
      {"truncated before the end mark", valid.substr(0, valid.size() - 5)},
      {"truncated inside an address", valid.substr(0, 3)},
      {"10 MB of noise", noise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Make("hostile.txt", c.file);
    EXPECT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kErrInvalidFirmwareFile);
    ExpectBuiltinKept(c.what);
  }
  // A folder is no file: a clear negative code, not a crash.
  EXPECT_LT(BSLLoadTIFile(*host, dir.Path().c_str()), 0);
  ExpectBuiltinKept("folder");
}

TEST_F(TITextTest, FileNameNamesTheImage) {
  struct Case {
    std::string name;
    std::string identity;
    uint8_t type;
    uint32_t version;
  };
  // The identity is the name without ".txt", with the hyphen between the version's digit groups
  // shown as a point; "1-12" gives version 112. An oversized number gives version 0, only the part
  // after the last backslash counts, other suffixes stay, and the identity is cut to 64 characters
  // ("TQ3 " plus 60 nines).
  const Case cases[] = {
      {"7QB 1-12.txt", "7QB 1.12", 10, 112},
      {"7QA 3-04.txt", "7QA 3.04", 10, 304},
      {"TQ30 1.03.txt", "TQ30 1.03", 3, 103},
      {"ntb_2-01.txt", "ntb_2.01", 13, 1},  // version digits follow the first blank or hyphen only
      {"AQUEL-KE 3.88.txt", "AQUEL-KE 3.88", 10, 388},
      {"ZR-KM 1-00.txt", "ZR-KM 1.00", 10, 100},
      {"HQx 3.88.txt", "HQx 3.88", 0, 388},
      {"Sensor.txt", "Sensor", 0, 0},
      {"7QA 99999999999.txt", "7QA 99999999999", 10, 0},
      {"7QA 3-04-beta.txt", "7QA 3.04-beta", 10, 304},
      {"back\\slash\\JD 1-50.txt", "JD 1.50", 14, 150},
      {"firmware.bin", "firmware.bin", 0, 0},
      {"TQ3 " + std::string(70, '9') + ".txt", "TQ3 " + std::string(60, '9'), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(c.name, "@8000\n0F 12\n" + std::string(kVectorTail));
    ASSERT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kOk);
    EXPECT_EQ(host->imageIdentity, c.identity);
    EXPECT_EQ(host->deviceType, c.type);
    EXPECT_EQ(host->imageVersion, c.version);
  }
}

// The dump shows the packed words 32 characters a line, each segment under its own address line,
// and the vectors at the end; it has no end mark, so it does not load back.
TEST_F(TITextTest, WrittenBuiltinImageMatchesThePackedText) {
  const std::string path = dir.File("dump.txt");
  ASSERT_EQ(BSLWriteTIFile(*host, path.c_str()), corv::kOk);
  EXPECT_NE(Log().find("BSLWriteTIFile wrote file " + path + " ("), std::string::npos);
  const std::string written = ReadWholeFile(path);

  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on line feeds. A last piece without one would be left out, which the check after the
  // loop catches.
  for (size_t nl = written.find('\n'); nl != std::string::npos; nl = written.find('\n', start)) {
    lines.push_back(written.substr(start, nl - start));
    start = nl + 1;
  }
  EXPECT_EQ(start, written.size()) << "the file ends with a line feed";
  // The compiled-in dump has 1989 lines. These are the @08000 head with 1952 full lines (31232
  // bytes), the @0FE00 head with 28 lines (448 bytes, up to 0xFFBF) and the @0FFC0 head with 2
  // lines (32 bytes). A blank line, @FFE0 and two vector lines follow.
  ASSERT_EQ(lines.size(), 1u + 1952 + 1 + 28 + 1 + 2 + 1 + 1 + 2);

  std::string packed;
  size_t i = 0;
  const std::pair<const char*, size_t> segments[] = {{"@08000", 1952}, {"@0FE00", 28}, {"@0FFC0", 2}};
  // Joining each head with its data lines must give back the packed text exactly, since the dump
  // only adds line feeds.
  for (const auto& [head, count] : segments) {
    EXPECT_EQ(lines[i++], head);
    packed += head;
    for (size_t n = 0; n < count; ++n, ++i) {
      EXPECT_EQ(lines[i].size(), 32u) << "line " << i;
      packed += lines[i];
    }
  }
  EXPECT_TRUE(packed == host->imageText);
  // The vector block starts with its own line feed, so after a full last data line it leaves an
  // empty line.
  EXPECT_EQ(lines[i++], "");
  EXPECT_EQ(lines[i++], "@FFE0");
  // Each vector line holds eight slots in order, each as four hex digits.
  char vectorLines[2][40];
  const uint32_t* v = host->vectors;
  std::snprintf(vectorLines[0], sizeof vectorLines[0], "%04X%04X%04X%04X%04X%04X%04X%04X", v[0], v[1], v[2],
                v[3], v[4], v[5], v[6], v[7]);
  std::snprintf(vectorLines[1], sizeof vectorLines[1], "%04X%04X%04X%04X%04X%04X%04X%04X", v[8], v[9], v[10],
                v[11], v[12], v[13], v[14], v[15]);
  EXPECT_EQ(lines[i++], vectorLines[0]);
  EXPECT_EQ(lines[i++], vectorLines[1]);

  // With no end mark the dump is refused as invalid, and the image stays as it was.
  EXPECT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kErrInvalidFirmwareFile);
  ExpectBuiltinKept("dump read back");
}

TEST_F(TITextTest, ShortSegmentsLeaveTheirLastLineOpen) {
  const std::string path = Make("x.txt", "@8000\n01 02 03 04 05 06\n@9000\n11 12\n" + std::string(kVectorTail));
  ASSERT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kOk);
  const std::string dump = dir.File("dump.txt");
  ASSERT_EQ(BSLWriteTIFile(*host, dump.c_str()), corv::kOk);
  // A short last line gets no line feed, so the next address follows on it ("020104030605@09000").
  // The line feed that opens the vector block ends "1211", and the last four digits are slot 15's
  // 8000.
  EXPECT_EQ(ReadWholeFile(dump),
            "@08000\n020104030605@09000\n1211\n@FFE0\n"
            "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\nFFFFFFFFFFFFFFFFFFFFFFFFFFFF8000\n");
}

TEST_F(TITextTest, WriteIntoAMissingFolderFails) {
  const std::string path = dir.File("no/such/folder/dump.txt");
  // The open fails with -ENOENT and logs errno 2.
  EXPECT_EQ(BSLWriteTIFile(*host, path.c_str()), -ENOENT);
  EXPECT_NE(Log().find("BSLWriteTIFile got error 2 trying to open datafile " + path), std::string::npos);
}

// --- Agreement with srecord's TI-Text writer --------------------------------------------------

struct Region {
  uint32_t start;
  std::vector<uint8_t> bytes;
};

// Packs regions into the text the loader is expected to produce: five-digit address, then words
// high byte first, with FF filling an odd last byte. Eight bytes hold "@" plus five digits, or one
// four-digit word, with the terminator.
std::string ExpectedPacked(const std::vector<Region>& regions) {
  std::string text;
  char buffer[8];
  for (const Region& region : regions) {
    std::snprintf(buffer, sizeof buffer, "@%05X", region.start);
    text += buffer;
    for (size_t i = 0; i < region.bytes.size(); i += 2) {
      const unsigned high = i + 1 < region.bytes.size() ? region.bytes[i + 1] : 0xFF;
      std::snprintf(buffer, sizeof buffer, "%02X%02X", high, region.bytes[i]);
      text += buffer;
    }
  }
  return text;
}

// Writes each region as a binary file and lets srec_cat assemble the TI-Text file.
std::string SrecTIText(const bsltest::ScratchDir& dir, const std::vector<Region>& regions,
                       const uint32_t* vectors, const std::string& name) {
  std::string command = "srec_cat";
  // The loop runs one pass past the regions. That last pass writes the 16 vectors, low byte first,
  // as a 32-byte file placed at 0xFFE0.
  for (size_t r = 0; r <= regions.size(); ++r) {
    std::vector<uint8_t> bytes;
    uint32_t start = 0xFFE0;
    if (r < regions.size()) {
      bytes = regions[r].bytes;
      start = regions[r].start;
    } else {
      for (int i = 0; i < 16; ++i) {
        bytes.push_back(static_cast<uint8_t>(vectors[i] & 0xFF));
        bytes.push_back(static_cast<uint8_t>(vectors[i] >> 8));
      }
    }
    const std::string binary = dir.File("region" + std::to_string(r) + ".bin");
    WriteFile(binary, std::string(bytes.begin(), bytes.end()));
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%X", start);
    // Quoted because the file names hold blanks.
    command += " " + bsltest::Quote(binary) + " -binary -offset " + offset;
  }
  const std::string path = dir.File(name);
  command += " -o " + bsltest::Quote(path) + " -ti-txt";
  // srec_cat must exit with 0, or the file it leaves cannot be relied on.
  EXPECT_EQ(bsltest::Run(command), 0) << command;
  return path;
}

TEST_F(TITextTest, RandomImagesWrittenBySrecordLoadExactly) {
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<Region> regions;
    // The first region starts at an even address from 0x8000 to 0x807E.
    uint32_t address = 0x8000 + 2 * (random() % 64);
    const uint32_t count = 1 + random() % 4;
    for (uint32_t r = 0; r < count; ++r) {
      Region region{address, std::vector<uint8_t>(1 + random() % 1500)};
      for (uint8_t& b : region.bytes) b = static_cast<uint8_t>(random());
      address += static_cast<uint32_t>(region.bytes.size());
      // The gap is at least four bytes in even steps, plus one when the region ended at an odd
      // address. So every start is even, regions never touch, and four regions of at most 1500
      // bytes stay far below 0xFA00.
      address += 4 + 2 * (random() % 500) + (address % 2);  // a gap keeps the regions apart
      regions.push_back(std::move(region));
    }
    uint32_t vectors[16];
    // Even values from 0x1100 up to 0xF0FE.
    for (uint32_t& v : vectors) v = 0x1100 + 2 * (random() % 0x7000);

    const std::string path = SrecTIText(dir, regions, vectors, "random " + std::to_string(seed) + ".txt");
    ASSERT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kOk);
    // The bytes are random, so only equality with ExpectedPacked checks them.
    EXPECT_TRUE(host->imageText == ExpectedPacked(regions));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(host->vectors[i], vectors[i]) << "slot " << i;
  }
}

TEST_F(TITextTest, BuiltinImageRoundTripsThroughSrecord) {
  std::vector<Region> regions;
  // The compiled-in text is unpacked into regions, so srec_cat writes the same flash as a separate
  // file.
  for (const auto& segment : bsltest::Unpack(builtinText)) regions.push_back({segment.start, segment.bytes});
  uint32_t vectors[16];
  for (int i = 0; i < 16; ++i) vectors[i] = host->vectors[i];
  const std::string path = SrecTIText(dir, regions, vectors, "HQx 3-88.txt");
  ASSERT_EQ(BSLLoadTIFile(*host, path.c_str()), corv::kOk);
  // srec_cat joins the adjacent upper segments and the vectors into one range; the loader splits
  // the vectors off again, so the same flash results from fewer segments.
  const auto segments = bsltest::Unpack(host->imageText);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].start, 0x08000u);
  EXPECT_EQ(segments[1].start, 0x0FE00u);
  // The 448 bytes at FE00 and the 32 at FFC0 arrive as one 480-byte segment covering FE00-FFDF.
  EXPECT_EQ(segments[1].bytes.size(), 448u + 32u);
  // FlashOf compares the resulting flash contents, not the segment layout.
  EXPECT_TRUE(bsltest::FlashOf(host->imageText, host->vectors) == bsltest::FlashOf(builtinText, vectors));
  // Identity and version come from the name "HQx 3-88.txt".
  EXPECT_EQ(host->imageIdentity, "HQx 3.88");
  EXPECT_EQ(host->imageVersion, 388u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(host->vectors[i], vectors[i]) << "slot " << i;
}

}  // namespace
