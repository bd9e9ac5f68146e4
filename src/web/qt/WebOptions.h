// What a caller may change about the web services: who shows their messages, which host they ask
// and how long they wait.
#pragma once

#include <QString>

#include "web/qt/HttpExchange.h"

class WebPresenter;

struct WebOptions {
  WebPresenter* presenter = nullptr;  // null: plain message boxes and the desktop's browser
  QString host;                       // empty: the configured host (see ConfiguredWebHost)
  int timeoutMs = kWebTimeoutMs;      // a request gives up after this long
};
