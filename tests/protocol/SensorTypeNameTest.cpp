// Sensor type display names and the family check the workflow uses.
#include <gtest/gtest.h>

#include "sdi/SensorTypes.h"

// Each code goes through SensorTypeName and must give its text exactly. Codes outside the table
// come back as "Unknown Sensor (type N)" with N in decimal, so 's' shows as 115 and 'e' as 101.
// Several codes ('|', '~' and 127) share one name.
TEST(SensorTypeName, NamesTableAndUnknownRow) {
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {
      {94, "MJ-9 Rain Gauge"},   {95, "NW-6 Anemometer"}, {'f', "ZA-4 Vozidi"},      {'l', "KLT-6 Sensor"},
      {'m', "TB-5F Sensor"},     {'p', "HQ-3 Sensor"},    {'q', "TB-5 Sensor"},      {'t', "OSR Sensor"},
      {'u', "W8 Drain Gauge"},   {'v', "YZ5 Sensor"},     {'w', "HW2 Sensor"},       {'x', "7QB Sensor"},
      {'y', "KLT-2 Sensor"},     {'z', "7QA Sensor"},     {'|', "AQUEL-KE Sensor"},  {'~', "AQUEL-KE Sensor"},
      {127, "AQUEL-KE Sensor"},  {'}', "ZR-KM Sensor"},   {260, "PQN Family"},       {261, "KLT-2 or KLT-6"},
      {262, "OSR Family"},       {263, "Unknown Sensor (type 263)"},                   {0, "Unknown Sensor (type 0)"},
      {'s', "Unknown Sensor (type 115)"},                 {'e', "Unknown Sensor (type 101)"},
      {255, "Unknown Sensor (type 255)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SensorTypeName(c.code), c.name) << "code " << c.code;
  }
}

// The unknown form for the smallest int32 would be 21 + 11 + 1 = 33 characters. The name must
// therefore be cut to stay within 31, whatever the code.
TEST(SensorTypeName, NeverLongerThanItsField) {
  for (int32_t code : {-2147483647 - 1, -1, 4000000, 2147483647}) {
    EXPECT_LE(SensorTypeName(code).size(), 31u) << code;
  }
}

// A family code accepts exactly the types listed for it, and a plain type code accepts only
// itself. 263 accepts none.
TEST(SensorTypeMatches, FamiliesAcceptTheirMembersOnly) {
  const struct {
    int32_t selected;
    const char* accepted;
    const char* refused;
  } cases[] = {
      {260, "sron", "ytjiepfz"},
      {261, "yl", "sront"},
      {262, "tjie", "ylsp"},
      {263, "", "pfzy"},  // this family has no members the check knows
      {'z', "z", "xy"},
      {'p', "p", "f"},
  };
  for (const auto& c : cases) {
    for (const char* p = c.accepted; *p; ++p) {
      // The characters are cast to uint8_t, so each letter stands for its character code as a
      // sensor type.
      EXPECT_TRUE(SensorTypeMatches(c.selected, static_cast<uint8_t>(*p))) << c.selected << " " << *p;
    }
    for (const char* p = c.refused; *p; ++p) {
      EXPECT_FALSE(SensorTypeMatches(c.selected, static_cast<uint8_t>(*p))) << c.selected << " " << *p;
    }
  }
  // Type 0 matches no family, not even one without known members.
  EXPECT_FALSE(SensorTypeMatches(263, 0));
  EXPECT_FALSE(SensorTypeMatches(260, 0));
}

// Setting a family code keeps the sensor's own member type; the HQ-x family has members there.
TEST(SensorFamilyMember, EveryFamilyKnowsItsMembers) {
  // Unlike SensorTypeMatches, 263 does have members here ('p' and 'f'). A plain type such as 'p'
  // has none, not even itself.
  const struct {
    int32_t family;
    const char* members;
    const char* others;
  } cases[] = {{260, "sron", "ytp"}, {261, "yl", "sz"}, {262, "tjie", "yp"}, {263, "pf", "yzs"}, {'p', "", "pf"}};
  for (const auto& c : cases) {
    for (const char* p = c.members; *p; ++p) {
      EXPECT_TRUE(SensorFamilyMember(c.family, static_cast<uint8_t>(*p))) << c.family << " " << *p;
    }
    for (const char* p = c.others; *p; ++p) {
      EXPECT_FALSE(SensorFamilyMember(c.family, static_cast<uint8_t>(*p))) << c.family << " " << *p;
    }
  }
}
