// Reading the communication device's answers, apart from the port, so they can be checked on any
// text.
#pragma once

#include <cstdint>

#include "protocol/AQUEL_Protocol.h"

// Reads "NAME major.dd" from an answer to "get -ver" into the channel's identity (version text and
// number, family, capabilities). Returns the number of fields read; the identity changes only when
// it is 3 or more.
int ParseVersionAnswer(AQUEL_Protocol& ch, const char* answer);

// What an answer to "show" (old Tq3 firmware) says about the device.
struct ShowFields {
  int32_t radio = 0;
  int32_t wake = 0;
  int32_t resets = 0;
};

// Reads the name, version text and number of a "show" answer into `id` and the other fields into
// `fields`. Returns a mask of what is missing: 1 name, 2 version, 4 radio, 8 wake, 16 resets.
int ParseShowAnswer(const char* text, ChannelIdentity& id, ShowFields& fields);

// Copies the device name of a "show" answer (at most 8 characters); false when there is none.
bool ShowAnswerName(const char* text, char* dest, size_t destSize);
