// The sensor types the updater can be set to: the Settings menu's items, the type code each selects
// and the version-finder path that goes with it; and the selection itself.
#pragma once

#include <cstdint>

struct UpdateWindowState;

inline constexpr int kSensorTypeItemCount = 14;

struct SensorTypeItem {
  const char* name;               // the menu item's name, such as "HQ31"
  const char* caption;            // the menu caption; "&&" shows as one "&"
  int32_t code;                   // the type code the item selects
  const char* versionFinderPath;  // the web path of the version check for this type
  bool shownInFactoryMode;        // "HQ-4" and "NW-6" are never shown
};

// In menu order.
extern const SensorTypeItem kSensorTypeItems[kSensorTypeItemCount];

// Index into kSensorTypeItems of the item a code checks (the family members 101, 105, 106, 116
// check "OSR Family", 108 and 121 "KLT-2 && KLT-6"); -1 when no item goes with the code.
int SensorTypeItemIndex(int32_t code);

// Selects a sensor type: stores the code, takes the item's version-finder path (kept as it was for a
// code without an item) and names the device after the type. Returns the item to check, or -1.
int SelectSensorType(UpdateWindowState& state, int32_t code);
