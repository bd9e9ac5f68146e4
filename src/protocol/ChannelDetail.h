// Small pieces the channel's files share: the log source, text copies, the identity's reset and
// capabilities. Not for use outside src/protocol.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/AQUEL_Protocol.h"

namespace channel_detail {

// Channel lines name the port they are about.
const char* Src(const AQUEL_Protocol& ch);

// Copies a text, cut to fit the destination.
void CopyText(char* dest, size_t destSize, const char* src);

// Milliseconds since `start` (a tick).
uint32_t Since(uint32_t start);

// Forgets what the device reported about itself.
void ClearIdentity(AQUEL_Protocol& ch);

// True for a non-empty answer made of line ends and prompts only: the device said nothing.
bool OnlyPrompt(const char* text);

// The capability mask of a device family with its firmware, and the family code of its name (upper
// case; 0 when unknown).
uint32_t CapabilityMask(uint8_t family, bool newFirmware, int32_t fw);
uint8_t FamilyCode(const char* upperName);

// Sets the identity's capability mask from its family and firmware.
void SetCapabilities(AQUEL_Protocol& ch);

}  // namespace channel_detail
