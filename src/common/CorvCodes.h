// Result codes shared by every layer. The numbers are part of the system's contract (they show in
// log lines and user messages), so they are named once here and used by name everywhere.
#pragma once

#include <cerrno>
#include <cstdint>

namespace corv {

// Success and neutral results.
inline constexpr int32_t kOk = 1;       // done
inline constexpr int32_t kNothing = 0;  // nothing to do, or a wait that ended without its character

// Generic failures.
inline constexpr int32_t kErrRefused = -1;           // loader refused / device cannot do it / no verdict
inline constexpr int32_t kErrNeverOpened = -6;       // DSHostBaud on a record that never had a port
inline constexpr int32_t kErrMissingArgument = -10;  // something required is missing
inline constexpr int32_t kErrOutOfRange = -11;       // argument out of range or limits
inline constexpr int32_t kErrNotSupported = -13;     // connection kind not supported, or firmware too old

// Communication.
inline constexpr int32_t kErrNoDevice = -20;          // nothing listening / unable to connect
inline constexpr int32_t kErrNoAnswer = -21;          // port closed, or no answer at all
inline constexpr int32_t kErrNoAnswerAllTries = -22;  // no usable answer after all attempts
inline constexpr int32_t kErrNotRecognised = -30;     // answer present but not understood
inline constexpr int32_t kErrPromptOnly = -31;        // the device answered with its prompt only
inline constexpr int32_t kErrEcho = -32;              // the device repeats the command (echo)
inline constexpr int32_t kErrRelayActive = -33;       // a relay is active
inline constexpr int32_t kErrDeviceError = -34;       // the device answered "ERROR", "?" or "Unsupported"
inline constexpr int32_t kErrSettingsPartial = -35;   // settings read in part; still counts as captured
inline constexpr int32_t kErrSettingsOtherSensor = -36;  // the settings file names another serial number
inline constexpr int32_t kErrSettingsEmpty = -37;      // the sensor answered a settings read without a value
inline constexpr int32_t kErrSettingsMismatch = -38;   // read back, the sensor holds other settings than written
inline constexpr int32_t kErrSettingsAmbiguous = -39;  // more than one saved set of settings could be the sensor's
inline constexpr int32_t kErrSettingsUnsendable = -41;  // a setting holds a character the SDI-12 relay cannot pass

// User and resources.
inline constexpr int32_t kErrCancelled = -40;  // the user cancelled
inline constexpr int32_t kErrNoMemory = -60;   // out of memory / no read buffer

// Sensor and loader.
inline constexpr int32_t kErrCodeCorrupt = -66;     // the sensor reports its firmware corrupt
inline constexpr int32_t kErrLoaderActive = -80;    // a bootstrap loader is already active
inline constexpr int32_t kErrLoaderWaiting = -81;   // a bootstrap loader waits for a connection
inline constexpr int32_t kErrNoLoader = -82;        // the sensor has no bootstrap loader
inline constexpr int32_t kErrInvalidFirmwareFile = -100;
inline constexpr int32_t kErrImageDamaged = -101;   // compiled-in image failed its length or checksum
inline constexpr int32_t kErrLoaderConnect = -110;  // loader's connect answer lacked '#', or attach failed

// Settings file opening (negated C library error numbers 2, 5 and 6 plus 100).
inline constexpr int32_t kErrSettingsNotFound = -102;
inline constexpr int32_t kErrSettingsIo = -105;
inline constexpr int32_t kErrSettingsNoDevice = -106;

// Workflow outcomes.
inline constexpr int32_t kErrWrongDeviceVersion = -120;  // device or firmware version not supported
inline constexpr int32_t kErrWrongDevice = -121;         // not an NTB or DialMate
inline constexpr int32_t kErrBatteryLow = -130;

// Version check.
inline constexpr int32_t kErrWebConnect = -1001;
inline constexpr int32_t kErrWebParse = -1002;

// Platform errors (an errno value from the serial driver or a file operation) are reported in a
// range of their own, -10000 - errno, so that one never reads as a code above (EISDIR, 21, is not
// "no answer", -21). The two that the connection messages name keep their own numbers.
inline constexpr int32_t kErrPlatformBase = -10000;
inline constexpr int32_t kErrPortMissing = -2;  // the port (or file) does not exist
inline constexpr int32_t kErrPortBusy = -5;     // another program holds the port

// The code that reports the platform error `error` (0 counts as EIO).
constexpr int32_t PlatformError(int error) {
  if (error == ENOENT) return kErrPortMissing;
  if (error == EBUSY || error == EWOULDBLOCK) return kErrPortBusy;
  return kErrPlatformBase - (error > 0 ? error : EIO);
}

// The errno value behind a platform code (for log lines that name the system's error number).
constexpr int PlatformErrno(int32_t code) {
  if (code == kErrPortMissing) return ENOENT;
  if (code == kErrPortBusy) return EBUSY;
  return code < kErrPlatformBase ? static_cast<int>(kErrPlatformBase - code) : -code;
}

inline constexpr int32_t kErrPortDenied = PlatformError(EACCES);  // no permission (not in the dialout group)
inline constexpr int32_t kErrNotATty = PlatformError(ENOTTY);     // the path is not a serial device

}  // namespace corv
