// What to do next after a message of the update: one or two sentences a technician can act on,
// shown after the message's own text (the command line's "What to do:" line, the window's
// informative text). Chosen by the message's title and the "[Error N]" code in its text.
#pragma once

#include <string>

struct UpdateWindowState;

// Empty when the message needs no advice (information, questions).
std::string AdviceFor(const std::string& title, const std::string& text, const UpdateWindowState& state);

// The code in a message's "[Error N]" or "Error N" part; 0 when it has none.
int ErrorCodeInText(const std::string& text);
