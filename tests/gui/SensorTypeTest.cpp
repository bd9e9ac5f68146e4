// Choosing the sensor type: the checked item, the device name and the version-finder path.
#include <QAction>
#include <QLabel>

#include "GuiTestSupport.h"
#include "app/SensorTypeSelection.h"
#include "sdi/SensorTypes.h"

namespace {

// Items whose action isn't found in the window are skipped, so the result lists only the object
// names of items that exist and are checked.
std::vector<QString> CheckedItems(TfrmMain& window) {
  std::vector<QString> checked;
  for (const SensorTypeItem& item : kSensorTypeItems) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(item.name));
    if (action != nullptr && action->isChecked()) checked.push_back(action->objectName());
  }
  return checked;
}

}  // namespace

TEST_F(GuiTest, MenuItemsSelectTheirTypeAndPath) {
  TfrmMain& window = StartWindow({"-factory"});
  for (const SensorTypeItem& item : kSensorTypeItems) {
    QAction* action = Child<QAction>(item.name);
    ASSERT_NE(action, nullptr);
    action->trigger();
    // A menu trigger stores both the item's code and its version-finder path in the window state.
    EXPECT_EQ(window.state.selectedSensorType, item.code) << item.name;
    EXPECT_EQ(window.state.versionFinderPath, item.versionFinderPath) << item.name;
    // Exactly one item is checked after each trigger: the one just triggered.
    EXPECT_EQ(CheckedItems(window), std::vector<QString>{QString::fromLatin1(item.name)});
    EXPECT_EQ(window.state.deviceName, SensorTypeName(item.code));
    EXPECT_EQ(Child<QLabel>("userText1")->text().toStdString(),
              "This utility updates " + SensorTypeName(item.code) + " firmware to");
    // The caption and the connection texts keep the type the program started with.
    EXPECT_EQ(window.windowTitle(), "HQ-3 Sensor Firmware Updater");
    EXPECT_EQ(window.state.caption, "HQ-3 Sensor Firmware Updater");
    EXPECT_EQ(Child<QLabel>("lblConnect")->text(), "Connect NTB to computer comm port.");
    EXPECT_EQ(Child<QAction>("About1")->text(), "About HQ-3 Sensor Firmware Updater");
  }
}

TEST_F(GuiTest, TB5AndTB5FShareTheirPath) {
  TfrmMain& window = StartWindow({"-factory"});
  Child<QAction>("TB5F1")->trigger();
  const std::string tb5f = window.state.versionFinderPath;
  Child<QAction>("TB51")->trigger();
  EXPECT_EQ(window.state.versionFinderPath, tb5f);
  // TB5F is triggered first, then TB51; equal paths show that switching between the two keeps the
  // same file.
  EXPECT_EQ(tb5f, "/versionfinder/TB5-Firmware.txt");
}

TEST_F(GuiTest, FamilyMembersCheckTheirFamilyAndUnknownCodesCheckNothing) {
  TfrmMain& window = StartWindow({"-factory"});
  const std::pair<int32_t, const char*> members[] = {
      {105, "OSR1"}, {101, "OSR1"}, {106, "OSR1"}, {116, "OSR1"}, {108, "KLT21"}, {121, "KLT21"}};
  for (const auto& [code, item] : members) {
    // This calls the selection directly by code; several codes map to one family item, which is
    // the one that gets checked.
    window.SelectSensorType(code);
    EXPECT_EQ(CheckedItems(window), std::vector<QString>{QString::fromLatin1(item)}) << code;
    EXPECT_EQ(window.state.selectedSensorType, code);
    EXPECT_EQ(window.state.deviceName, SensorTypeName(code));
  }
  // The last member, 121, belongs to KLT21, so that family's path is in effect after the loop.
  EXPECT_EQ(window.state.versionFinderPath, "/versionfinder/KLT2-Firmware.txt");

  // A code without an item: stored, nothing checked, the path kept.
  window.SelectSensorType(200);
  EXPECT_TRUE(CheckedItems(window).empty());
  EXPECT_EQ(window.state.selectedSensorType, 200);
  EXPECT_EQ(window.state.versionFinderPath, "/versionfinder/KLT2-Firmware.txt");
  // The device text still follows the unknown code through SensorTypeName, even though no item is
  // checked.
  EXPECT_EQ(Child<QLabel>("userText1")->text().toStdString(),
            "This utility updates " + SensorTypeName(200) + " firmware to");
}
