// The ASCII command channel to a communication device in its running-firmware mode: commands end in
// carriage return, answers end in the prompt '>'.
#pragma once

#include <cstdint>
#include <string>

#include "serial/CorvSerial.h"

inline constexpr uint32_t kAnswerBufferSize = 2049;

// Connection kinds.
inline constexpr int32_t kConnectNone = 0;
inline constexpr int32_t kConnectDirect = 10;

struct ChannelSettings {
  uint8_t keepPortOpen = 0;
  uint32_t directTries = 3;   // at most 12; 0 means the default
  uint32_t radioTries = 5;    // at most 12; 0 means the default
  uint8_t progress = 0;
  uint8_t echoMode = 0;       // 0 to 3
  int32_t extraTimeout = 0;   // ms, at most 30000; added to every DeviceCommand timeout
};

// What the device reported about itself; cleared at every connect and disconnect.
struct ChannelIdentity {
  uint32_t capabilityMask = 0;
  uint8_t family = 0;          // 2 Tq3, 3 Tq30, 4 RC, 5 SX, 6 Tq3b, 8 NTB, 9 AQUEL_CAL, 10 JD, 11 wK7, 12 QRL
  char familyName[16] = {};
  char deviceName[9] = {};
  char versionText[21] = {};
  int32_t versionNumber = 0;   // major * 100 + two digits
  bool newFirmware = false;    // the device understood "get -ver"
  int32_t wake = 0;
  int32_t radio = 0;
};

struct ConnectRecord {
  std::string portName;
  int32_t kind = kConnectDirect;
  uint8_t baudIndex = 0;       // into 0, 1200, 9600, ... ; 0 means 2 (9600)
  char loginName[9] = {};
  char password[9] = {};
  uint8_t accessLevel = 0;
};

// The channel talks over a port it borrows from its owner (the protocol session): connecting opens
// that port, disconnecting closes it unless the settings keep it open.
class AQUEL_Protocol {
 public:
  AQUEL_Protocol(CorvLog* logPtr, CorvSerial& portRef);
  ~AQUEL_Protocol();
  AQUEL_Protocol(const AQUEL_Protocol&) = delete;
  AQUEL_Protocol& operator=(const AQUEL_Protocol&) = delete;

  CorvLog* log = nullptr;
  CorvSerial& port;
  int32_t status = 1;
  ChannelSettings settings;
  ChannelIdentity identity;
  ConnectRecord connect;       // connect.kind is the connection state (0 = not connected)
  uint32_t tries = 3;
  int32_t resets = 0;
  char answer[kAnswerBufferSize] = {};

  bool Connected() const { return connect.kind != kConnectNone; }
};

// Baud rate table indexed by the connect record's baud index.
extern const uint32_t kBaudTable[9];

// set = false copies the current settings out; set = true validates and installs them.
[[nodiscard]] int32_t ChannelConfigure(AQUEL_Protocol& channel, ChannelSettings* settings, bool set);
[[nodiscard]] int32_t ChannelConnect(AQUEL_Protocol& channel, const ConnectRecord* record);
[[nodiscard]] int32_t DeviceCommand(AQUEL_Protocol& channel, const char* command, char terminator,
                      uint32_t timeoutMs, char* buffer, uint32_t* capacity, uint32_t* elapsedMs);
[[nodiscard]] int32_t VerCommand(AQUEL_Protocol& channel, int flag);
[[nodiscard]] int32_t ParseShowCommand(AQUEL_Protocol& channel, char* nameDest);
[[nodiscard]] int32_t SetBaudCommand(AQUEL_Protocol& channel, uint32_t baud);
[[nodiscard]] int32_t DeviceLogin(AQUEL_Protocol& channel, char* loginName, const char* password,
                    uint8_t* baudIndex);
[[nodiscard]] int32_t DisconnectDevice(AQUEL_Protocol& channel, bool flag);
