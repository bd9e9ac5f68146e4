// Dated copies of every settings file written, kept in a "backups" folder beside it, so that the
// file of one sensor being replaced by another's never destroys the only copy of a calibration.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// File name of a copy: "<serial>-<YYYYMMDD-HHMMSS>.settings.txt", or "address-<a>-..." when the
// sensor has no serial number. Characters that do not belong in a file name become '_'.
std::string SettingsBackupName(const char* serialNumber, char address, const std::tm& when);

// Folder that holds the copies of the settings file at `settingsPath`.
std::string SettingsBackupFolder(const std::string& settingsPath);

// Writes `content` as a new copy (the folder is created when missing; an existing copy is never
// overwritten: a second copy within the same second gets "-2", "-3", ... before ".settings.txt").
// 1 with the copy's path in `written`, or the negated C library error number.
[[nodiscard]] int32_t WriteSettingsBackup(const std::string& settingsPath, const std::string& content,
                            const char* serialNumber, char address, std::string* written);
