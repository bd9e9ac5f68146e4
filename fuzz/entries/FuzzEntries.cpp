/*
 * Pairs each target's name with its entry function; built once on first call and then shared by
 * every caller.
 */
#include "FuzzEntries.h"

const std::vector<FuzzEntry>& FuzzEntries() {
  static const std::vector<FuzzEntry> entries = {
      {"titext", FuzzTiText},           {"settings", FuzzSettingsFile},
      {"channel", FuzzChannelAnswer},   {"sdi", FuzzSdiAnswer},
      {"loader", FuzzLoaderAnswer},      {"versionreply", FuzzVersionReply},
  };
  return entries;
}
