// One HTTP request to the maker's web host, run on the calling thread: the window keeps painting
// (user input waits) until the answer is in or the time bound runs out.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

inline constexpr int kWebTimeoutMs = 15000;

struct HttpOutcome {
  bool ok = false;     // a successful (2xx) answer arrived
  int status = 0;      // the HTTP status, 0 when no answer came
  QByteArray body;
  QString error;       // what went wrong, in the client's words, when not ok
};

// GET when `body` is null; otherwise POST of `body` with `contentType`. Redirects are followed and
// cookies kept for the exchange.
HttpOutcome HttpExchange(const QUrl& url, int timeoutMs, const QByteArray& contentType = QByteArray(),
                         const QByteArray& body = QByteArray());
