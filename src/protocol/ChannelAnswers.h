// Reading the communication device's answers, apart from the port, so they can be checked on any
// text.
#pragma once

#include "protocol/AQUEL_Protocol.h"

// Reads "NAME major.dd" from an answer to "get -ver" into the channel's identity (version text and
// number, family, capabilities). Returns the number of fields read; the identity changes only when
// it is 3 or more.
int ParseVersionAnswer(AQUEL_Protocol& ch, const char* answer);
