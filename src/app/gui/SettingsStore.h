// Where the window keeps its per-user settings between runs: QSettings under the maker's
// organisation and the program's name, with three values.
#pragma once

inline constexpr const char* kSettingsOrganisation = "Corvane Devices, Inc";
inline constexpr const char* kSettingsApplication = "CorvBSL";

inline constexpr const char* kSettingFindAllComms = "FindAllComms";  // bool
inline constexpr const char* kSettingCommPort = "CommPort";          // text: the remembered port
inline constexpr const char* kSettingVerboseLog = "VerboseLog";      // bool, written only
