/*
 * Runs a small HTTP/1.1 server on loopback that collects each connection's bytes, parses one
 * request, records it, gets the reply from the handler and then closes the connection. Accept
 * takes over new sockets and connects their readyRead to Serve and their disconnect to cleanup.
 * pending_ keeps each socket's unparsed bytes between reads, so a request that arrives in pieces
 * is put together before the handler runs. A hanging response leaves the socket open with no
 * reply, so a client has to time out.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>

LocalHttpServer::LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
  connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
  // Port 0 lets the system choose a free port, and Url reads it back through serverPort. If listen
  // fails, Listening() reports false.
  server_.listen(QHostAddress::LocalHost, 0);
}

LocalHttpServer::~LocalHttpServer() { server_.close(); }

QString LocalHttpServer::Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

// Binds port 0 to get a free port number and then releases it. Nothing keeps the port reserved
// after the return.
quint16 LocalHttpServer::ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

void LocalHttpServer::Accept() {
  // The loop drains every queued connection, because one newConnection signal can stand for
  // several.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      pending_.remove(socket);
      socket->deleteLater();
    });
  }
}

void LocalHttpServer::Serve(QTcpSocket* socket) {
  // operator[] creates an empty buffer on a socket's first read.
  QByteArray& data = pending_[socket];
  data += socket->readAll();
  for (;;) {
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    HttpRequest request;
    // Splitting on '\n' leaves a '\r' at the end of each line, and trimmed() removes it.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // A missing Content-Length counts as 0. For example, a header end at 100 with length 12 needs
    // 116 bytes before the request is handled.
    if (data.size() < headerEnd + 4 + length) return;
    request.body = data.mid(headerEnd + 4, length);
    data.remove(0, headerEnd + 4 + length);
    request.peerPort = socket->peerPort();
    requests_.append(request);

    const HttpResponse response = handler_(request);
    // The request is already recorded, but no reply is written and the socket stays open.
    if (response.hang) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + response.reason + "\r\n";
    for (const auto& header : response.headers) out += header.first + ": " + header.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Content-Type: text/plain\r\n";
    // One request per connection keeps the exchange simple to follow.
    out += "Connection: close\r\n";
    out += "\r\n" + response.body;
    socket->write(out);
    socket->disconnectFromHost();
    return;
  }
}
