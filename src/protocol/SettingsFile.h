// The settings file: the sensor's address, serial number and calibrations, kept while its flash is
// erased and rewritten.
#pragma once

#include <cstdint>

class DPSession;

int32_t WriteInfoFile(DPSession& session, const char* path);
int32_t ReadInfoFile(DPSession& session, const char* path);
