/*
 * Hands out the version text that the build defines as CORV_FILE_VERSION.
 */
#include "common/Version.h"

const char* CorvFileVersion() { return CORV_FILE_VERSION; }
