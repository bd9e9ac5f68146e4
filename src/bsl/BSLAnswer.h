// The loader's answer rules, apart from the port, so they can be checked on any text.
#pragma once

// Whether the zero-terminated `answer` accepts a command: `dataFrame` for commands that carry data
// bytes, false for commands that carry values.
bool BSLAnswerAccepted(const char* answer, bool dataFrame);
