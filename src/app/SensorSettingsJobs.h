// The sensor's settings outside an update as a front end with an update window runs them: read the
// sensor to save its settings, and restore a saved set (current -> saved per setting, asked first,
// read back and compared). Every failure and the outcome are told through the window, so the Qt
// window can run these on its worker thread exactly like an update.
#pragma once

#include <cstdint>
#include <string>

class CorvSDI12;
class DPSession;
class UpdateWindow;

// Connects on the window's remembered port, reads the sensor's settings into the session's bridge
// record (nothing is erased) and leaves the device. 1, or a negative code once the user was told.
int32_t ReadSensorForSave(UpdateWindow& window, DPSession& session);

// Writes what ReadSensorForSave read to `path` and reads the file back; tells the user the outcome
// (information on success). 1, or a negative code.
int32_t SaveReadSettings(UpdateWindow& window, DPSession& session, const std::string& path);

// Writes the settings `saved` (read from the file `fileName`) into the sensor on the window's
// remembered port after showing what changes and asking; reads the sensor back and compares.
// 1 when the sensor holds them (or already did), kErrCancelled when the user declined, or a
// negative code; the user has been told the outcome in every case.
int32_t RestoreSensorSettingsJob(UpdateWindow& window, DPSession& session, const CorvSDI12& saved,
                                 const std::string& fileName);
