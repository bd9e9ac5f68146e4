/*
 * Runs one HTTP GET or POST to the end on the calling thread. A local event loop spins until the
 * reply finishes or a single-shot timer aborts it. The reply is then folded into an HttpOutcome.
 */
#include "web/qt/HttpExchange.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "common/Version.h"

HttpOutcome HttpExchange(const QUrl& url, int timeoutMs, const QByteArray& contentType, const QByteArray& body) {
  QNetworkAccessManager manager;
  manager.setCookieJar(new QNetworkCookieJar(&manager));
  // Redirects are followed unless they lead from HTTPS down to HTTP.
  manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

  QNetworkRequest request(url);
  request.setRawHeader("Accept", "text/html, */*");
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("CorvBSL/") + CorvFileVersion());

  QNetworkReply* reply = nullptr;
  // A null body chooses GET; an empty but non-null body is still POSTed.
  if (body.isNull()) {
    reply = manager.get(request);
  } else {
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    reply = manager.post(request, body);
  }

  bool timedOut = false;
  QEventLoop loop;
  QTimer bound;
  bound.setSingleShot(true);
  // When the bound runs out, the flag is set before abort(), and the finished signal that abort()
  // raises then ends the loop.
  QObject::connect(&bound, &QTimer::timeout, &loop, [&timedOut, reply] {
    timedOut = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  bound.start(timeoutMs);
  // Painting and timers go on; clicks and keys wait, so no second request starts meanwhile.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  bound.stop();

  HttpOutcome outcome;
  outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Checked before the reply's own error, since an aborted reply reports one too and only this
  // wording names the bound; (timeoutMs + 999) / 1000 rounds up, so 1500 ms reads as 2 seconds.
  if (timedOut) {
    outcome.error = QStringLiteral("No answer from %1 within %2 seconds.")
                        .arg(url.host())
                        .arg((timeoutMs + 999) / 1000);
  } else if (reply->error() != QNetworkReply::NoError) {
    outcome.error = reply->errorString();
  } else {
    outcome.ok = true;
    outcome.body = reply->readAll();
  }
  reply->deleteLater();
  return outcome;
}
