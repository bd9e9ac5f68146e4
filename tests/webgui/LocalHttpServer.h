// A tiny HTTP server on 127.0.0.1 inside the test process, answering from a handler on the test's
// own thread (it is served while the code under test waits in its event loop).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

struct HttpRequest {
  QByteArray method;
  QByteArray path;
  QHash<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  quint16 peerPort = 0;  // tells connections apart
};

struct HttpResponse {
  int status = 200;
  QByteArray reason = "OK";
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  bool hang = false;  // never answer
};

class LocalHttpServer : public QObject {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit LocalHttpServer(Handler handler);
  ~LocalHttpServer() override;

  bool Listening() const { return server_.isListening(); }
  QString Url() const;  // http://127.0.0.1:port
  const QList<HttpRequest>& Requests() const { return requests_; }

  // A port on 127.0.0.1 that nothing listens on.
  static quint16 ClosedPort();

 private:
  void Accept();
  void Serve(QTcpSocket* socket);

  QTcpServer server_;
  Handler handler_;
  QList<HttpRequest> requests_;
  QHash<QTcpSocket*, QByteArray> pending_;
};
