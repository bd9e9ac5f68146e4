/*
 * Holds the menu table of sensor types and maps a type code to its item. Selecting a type records,
 * in the window state, the code, the item's version-finder path and the type's name. Codes of
 * family members are mapped to their family's item before the table is searched.
 */
#include "app/SensorTypeSelection.h"

#include "app/UpdateWindow.h"
#include "sdi/SensorTypes.h"

const SensorTypeItem kSensorTypeItems[kSensorTypeItemCount] = {
    {"N7QA1", "7QA", 122, "/versionfinder/7QA-Firmware.txt", true},
    {"N7QB1", "7QB", 120, "/versionfinder/7QB-Firmware.txt", true},
    {"GH1", "HW2", 119, "/versionfinder/HW2-Firmware.txt", true},
    {"YZ51", "YZ5", 118, "/versionfinder/YZ5-Firmware.txt", true},
    {"KLT21", "KLT-2 && KLT-6", 261, "/versionfinder/KLT2-Firmware.txt", true},
    {"W8PX1", "W8PX", 117, "/versionfinder/W8PX-Firmware.txt", true},
    {"OSR1", "OSR Family", 262, "/versionfinder/OSR-Firmware.txt", true},
    {"TB51", "TB-5", 113, "/versionfinder/TB5-Firmware.txt", true},
    {"TB5F1", "TB-5F", 109, "/versionfinder/TB5-Firmware.txt", true},
    {"HQ31", "HQ-3", 112, "/versionfinder/HQ3-Firmware.txt", true},
    {"HQ41", "HQ-4", 102, "/versionfinder/HQ4-Firmware.txt", false},
    {"PQN1", "PQN Family", 260, "/versionfinder/PQN-Firmware.txt", true},
    {"NW61", "NW-6", 95, "/versionfinder/NW6-Firmware.txt", false},
    {"MJ91", "MJ-9", 94, "/versionfinder/MJ9-Firmware.txt", true},
};

namespace {

// Family members that check their family's item.
int32_t FamilyOfMember(int32_t code) {
  // The codes listed here are folded into the returned item code; any other code is looked up as
  // it is. For example, 105 becomes 262, which is "OSR Family" at index 6.
  switch (code) {
    case 101:
    case 105:
    case 106:
    case 116:
      return 262;
    case 108:
    case 121:
      return 261;
    default:
      return code;
  }
}

}  // namespace

int SensorTypeItemIndex(int32_t code) {
  const int32_t itemCode = FamilyOfMember(code);
  // Linear search over the table in menu order; the first item with the code wins.
  for (int i = 0; i < kSensorTypeItemCount; ++i) {
    if (kSensorTypeItems[i].code == itemCode) return i;
  }
  return -1;
}

int SelectSensorType(UpdateWindowState& state, int32_t code) {
  state.selectedSensorType = code;
  const int index = SensorTypeItemIndex(code);
  // For a code without an item the previous path stays, while deviceName is still replaced by
  // SensorTypeName's result.
  if (index >= 0) state.versionFinderPath = kSensorTypeItems[index].versionFinderPath;
  state.deviceName = SensorTypeName(code);
  return index;
}
