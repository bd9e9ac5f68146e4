#pragma once

// The program's file version (1.15.0.45), compiled in from the build.
const char* CorvFileVersion();
