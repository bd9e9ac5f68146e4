// Opening a TI-Text firmware file in place of the built-in image: loads it into the loader host
// and points the window state at the file's device (name, firmware number, settings file, progress
// increment). The window refreshes its own texts from the state afterwards.
#pragma once

#include <cstdint>
#include <string>

class UpdateWindow;
class CorvBSLHost;

// 1 when the file was loaded; otherwise the load's negative code, told to the user ("File Error")
// and nothing changed: the previous image stays in use.
int32_t OpenFirmwareFile(UpdateWindow& window, CorvBSLHost& host, const std::string& path);
