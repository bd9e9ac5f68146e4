// The device catalogue: version texts to device records, and the per-type rules.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/DeviceCatalogue.h"
#include "common/CorvCodes.h"

namespace {

// One row per version text: the expected return code and the record fields IdentityLookup must
// set.
struct LookupCase {
  const char* text;
  int32_t result;
  uint8_t type;
  uint32_t firmware;
  bool supported;
  const char* name;
};

// The rows show the rules. The identity word matches in any case, and the version becomes major *
// 100 + minor, with a one-digit minor counted as tenths: "3.9" gives 390 and "0.01" gives 1.
// Support depends on a minimum per type, for example RC from 1.05 and BORYX from 1.18. TQ3 and SX
// are unsupported even at 9.99 and 9.00.
TEST(DeviceCatalogueTest, LookupTable) {
  const LookupCase cases[] = {
      {"TQ30 1.03", 1, 3, 103, true, "Tq30"},
      {"TQ30 1.02", 1, 3, 102, false, "Tq30"},
      {"tq30 1.03", 1, 3, 103, true, "Tq30"},
      {"AQUEL-KE 3.88", 1, 10, 388, true, "Digital Sensor"},
      {"aquel-ke 3.9", 1, 10, 390, true, "Digital Sensor"},
      {"NTB 1.23", 1, 13, 123, true, "NTB"},
      {"JD 2.05", 1, 14, 205, true, "DialMate"},
      {"TQ3 9.99", 1, 1, 999, false, "Tq3"},
      {"RC 1.04", 1, 4, 104, false, "RelayCenter"},
      {"RC 1.05", 1, 4, 105, true, "RelayCenter"},
      {"SX 9.00", 1, 5, 900, false, "SignalPost"},
      {"BORYX 1.17", 1, 6, 117, false, "Vapomax Lite"},
      {"BORYX 1.18", 1, 6, 118, true, "Vapomax Lite"},
      {"FX44 1.49", 1, 8, 149, false, "Lumatra FX-44"},
      {"FX44 1.50", 1, 8, 150, true, "Lumatra FX-44"},
      {"Y7N 3.50", 1, 12, 350, false, "Vapomax Series 3"},
      {"Y7N 3.51", 1, 12, 351, true, "Vapomax Series 3"},
      {"KB6 2.02", 1, 15, 202, true, "Vapomax 4"},
      {"KB6QRS 1.00", 1, 22, 100, true, "Vapomax 4 QRS"},
      {"WUE 0.01", 1, 23, 1, true, "Duplex Soakmeter"},
      {"TQ3B 0.10", 1, 2, 10, true, "Tq3b"},
      {"NOSUCH 1.23", corv::kErrNotRecognised, 0, 123, false, "UNKNOWN"},
      {"END 1.00", corv::kErrNotRecognised, 0, 100, false, "UNKNOWN"},
      {"UNKNOWN 1.00", corv::kErrNotRecognised, 0, 100, false, "UNKNOWN"},
      {"NTB", 1, 0, 0, false, "UNKNOWN"},
      {"hello world", 1, 0, 0, false, "UNKNOWN"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.text);
    DeviceIdentity record;
    // Filling the record with 0xA5 first makes any field that the lookup leaves unset fail its
    // comparison.
    std::memset(&record, 0xA5, sizeof record);
    EXPECT_EQ(IdentityLookup(c.text, &record), c.result);
    EXPECT_EQ(record.typeCode, c.type);
    EXPECT_EQ(record.firmwareNumber, c.firmware);
    EXPECT_EQ(record.firmwareSupported, c.supported);
    EXPECT_STREQ(record.displayName, c.name);
    EXPECT_STREQ(record.versionText, c.text);
  }
}

// A malformed version gives kErrNotRecognised, and an empty or null text gives
// kErrMissingArgument. In each case type 13 and firmware 77, set beforehand, survive untouched.
TEST(DeviceCatalogueTest, UnreadableTextsLeaveTheRecordAlone) {
  const struct {
    const char* text;
    int32_t result;
  } cases[] = {
      {"TQ30 1.", corv::kErrNotRecognised},   // ends right after the "."
      {"TQ30 .12", corv::kErrNotRecognised},  // no major number
      {"TQ30 -1.03", corv::kErrNotRecognised},
      {".", corv::kErrNotRecognised},
      {"", corv::kErrMissingArgument},
      {nullptr, corv::kErrMissingArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    DeviceIdentity record{};
    record.typeCode = 13;
    record.firmwareNumber = 77;
    EXPECT_EQ(IdentityLookup(c.text, &record), c.result);
    EXPECT_EQ(record.typeCode, 13);
    EXPECT_EQ(record.firmwareNumber, 77u);
  }
  // A null record is refused with the same code as a missing text.
  EXPECT_EQ(IdentityLookup("NTB 1.23", nullptr), corv::kErrMissingArgument);
}

// The lookup still succeeds on the leading "AQUEL-KE 3.88". The stored versionText keeps only the
// first 21 characters.
TEST(DeviceCatalogueTest, LongVersionTextIsKeptToTheField) {
  DeviceIdentity record{};
  const char* text = "AQUEL-KE 3.88 build 2026-03-03 extra";
  EXPECT_EQ(IdentityLookup(text, &record), 1);
  EXPECT_EQ(std::string(record.versionText), std::string(text).substr(0, 21));
}

// The memory layout and loader settings IdentityFill is expected to give one type code.
struct LayoutCase {
  uint8_t type;
  uint32_t flashStart, flashEnd;
  uint8_t eraseMode;
  uint32_t infoStart, infoSegments, infoSegmentSize;
  bool fiveDigit;
  uint32_t loaderBaud;
  bool usesLogin;
};

// Type 0 gets the same layout as 13. In these rows, erase mode 1 always goes with fiveDigit and a
// 57600 loader rate. IdentityFill empties versionText.
TEST(DeviceCatalogueTest, FillGivesEachTypeItsLayout) {
  const LayoutCase cases[] = {
      {0, 0x1100, 0xF9FF, 0, 0x1000, 2, 128, false, 9600, false},
      {6, 0x1100, 0xF9FF, 0, 0x1000, 2, 128, false, 9600, true},
      {10, 0x8000, 63999, 0, 0x1000, 3, 64, false, 9600, false},
      {13, 0x1100, 0xF9FF, 0, 0x1000, 2, 128, false, 9600, false},
      {14, 0x2100, 0x1FF00, 1, 0x1000, 3, 64, true, 57600, false},
      {15, 0x2100, 0x1FF00, 1, 0x1000, 3, 64, true, 57600, true},
      {16, 0x5C00, 0x3BFFF, 1, 0x1800, 3, 128, true, 57600, false},
      {17, 0x1100, 0xF9FF, 0, 0x1000, 2, 128, false, 9600, true},
      {20, 0x1100, 0xF9FF, 0, 0x1000, 2, 128, false, 9600, true},
      {21, 0x2100, 0x1FF00, 1, 0x1000, 3, 64, true, 57600, false},
      {22, 0x8000, 0x27FFF, 1, 0x1800, 3, 128, true, 57600, true},
      {23, 0x2100, 0x1FF00, 1, 0x1000, 3, 64, true, 57600, false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    DeviceIdentity record;
    // The 0xA5 fill proves IdentityFill writes every compared field rather than leaving old bytes.
    std::memset(&record, 0xA5, sizeof record);
    IdentityFill(c.type, 100, &record);
    EXPECT_EQ(record.typeCode, c.type);
    EXPECT_EQ(record.flashStart, c.flashStart);
    EXPECT_EQ(record.flashEnd, c.flashEnd);
    EXPECT_EQ(record.flashEraseMode, c.eraseMode);
    EXPECT_EQ(record.infoStart, c.infoStart);
    EXPECT_EQ(record.infoSegments, c.infoSegments);
    EXPECT_EQ(record.infoSegmentSize, c.infoSegmentSize);
    EXPECT_EQ(record.fiveDigit, c.fiveDigit);
    EXPECT_EQ(record.loaderBaud, c.loaderBaud);
    EXPECT_EQ(record.usesLogin, c.usesLogin);
    EXPECT_STREQ(record.versionText, "");
  }
}

// One record is reused across the calls below, so each expectation also shows that IdentityFill
// overwrites values from the previous type.
TEST(DeviceCatalogueTest, FillSetsTheSensorAndWindowRules) {
  DeviceIdentity record{};
  // Digital Sensor at firmware 388 is supported, has sensor type 112 and gets a window of 388 to
  // 999.
  IdentityFill(kTypeDigitalSensor, 388, &record);
  EXPECT_TRUE(record.firmwareSupported);
  EXPECT_EQ(record.sensorType, 112u);
  EXPECT_TRUE(record.windowApplies);
  EXPECT_EQ(record.windowMin, 388u);
  EXPECT_EQ(record.windowMax, 999u);
  EXPECT_FALSE(record.oldSeries);

  // Type 15 gets a window starting at 202 whatever firmware is given, and its sensor type goes
  // back to 0.
  IdentityFill(15, 150, &record);
  EXPECT_TRUE(record.windowApplies);
  EXPECT_EQ(record.windowMin, 202u);
  EXPECT_EQ(record.windowMax, 999u);
  EXPECT_EQ(record.sensorType, 0u);

  // Type 1 is marked old series, unsupported at 500, and has no window.
  IdentityFill(1, 500, &record);
  EXPECT_TRUE(record.oldSeries);
  EXPECT_FALSE(record.firmwareSupported);
  EXPECT_FALSE(record.windowApplies);

  // Outside the catalogue: the unknown device.
  IdentityFill(24, 100, &record);
  EXPECT_EQ(record.typeCode, 0);
  EXPECT_STREQ(record.displayName, "UNKNOWN");
  EXPECT_FALSE(record.firmwareSupported);
  IdentityFill(200, 100, &record);
  EXPECT_EQ(record.typeCode, 0);
}

// FindIdentityWord matches case-sensitively and gives 0 for the sentinels and for null. Both
// tables end with "END" at index kCatalogueSize.
TEST(DeviceCatalogueTest, WordsNamesAndErasingFlags) {
  EXPECT_EQ(FindIdentityWord("AQUEL-KE"), 10);
  EXPECT_EQ(FindIdentityWord("WUE"), 23);
  EXPECT_EQ(FindIdentityWord("KB6"), 15);
  EXPECT_EQ(FindIdentityWord("KB6QRS"), 22);
  EXPECT_EQ(FindIdentityWord("UNKNOWN"), 0);
  EXPECT_EQ(FindIdentityWord("END"), 0);
  EXPECT_EQ(FindIdentityWord("ntb"), 0);  // callers upper-case first
  EXPECT_EQ(FindIdentityWord(nullptr), 0);
  EXPECT_STREQ(kIdentityWords[kCatalogueSize], "END");
  EXPECT_STREQ(kDisplayNames[kCatalogueSize], "END");
  EXPECT_STREQ(kDisplayNames[kTypeDialMate], "DialMate");

  // Per type, says whether an update wipes the device's stored data. Codes outside the catalogue,
  // such as 200, give false.
  EXPECT_FALSE(UpdateErasesStoredData(kTypeDigitalSensor));
  EXPECT_TRUE(UpdateErasesStoredData(1));
  EXPECT_TRUE(UpdateErasesStoredData(kTypeDialMate));
  EXPECT_FALSE(UpdateErasesStoredData(kTypeNTB));
  EXPECT_FALSE(UpdateErasesStoredData(21));
  EXPECT_FALSE(UpdateErasesStoredData(200));
}

}  // namespace
