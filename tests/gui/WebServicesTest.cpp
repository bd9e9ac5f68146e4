// The Help menu's web services and the quiet version check after start-up, against a small HTTP
// server on 127.0.0.1.
#include <QAction>
#include <QDialog>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdlib>

#include "GuiTestSupport.h"
#include "web/qt/FeedbackDialog.h"

namespace {

// Answers every GET with one fixed text and remembers the paths asked for.
class VersionServer : public QObject {
 public:
  // Listens on the loopback address and gives each new connection a readyRead handler that serves
  // it with this server's one fixed body.
  explicit VersionServer(QByteArray body) : body_(std::move(body)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // Takes every queued connection in one signal, since several can arrive before the slot
      // runs.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
      }
    });
    // Port 0 lets the system choose a free port; Url reads the chosen number back through
    // serverPort.
    server_.listen(QHostAddress::LocalHost, 0);
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  const QList<QByteArray>& Paths() const { return paths_; }

 private:
  // Collects bytes per socket until the blank line that ends the headers, then records the second
  // word of the request line and sends the fixed body with Connection: close. For example, "GET
  // /versionfinder/HQ3-Firmware.txt HTTP/1.1" records "/versionfinder/HQ3-Firmware.txt".
  void Serve(QTcpSocket* socket) {
    QByteArray& seen = pending_[socket];
    seen += socket->readAll();
    if (!seen.contains("\r\n\r\n")) return;
    const QList<QByteArray> words = seen.left(seen.indexOf("\r\n")).split(' ');
    if (words.size() >= 2) paths_.push_back(words[1]);
    // The finished request's buffer is removed, so pending_ holds only requests still being read.
    pending_.remove(socket);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QByteArray body_;
  QList<QByteArray> paths_;
  // Bytes received so far for each socket, because one request can arrive across several readyRead
  // signals.
  QHash<QTcpSocket*, QByteArray> pending_;
};

class WebServices : public GuiTest {
 protected:
  void TearDown() override {
    GuiTest::TearDown();
    setenv("CORVBSL_WEB_HOST", "http://127.0.0.1:1", 1);
  }
};

}  // namespace

TEST_F(WebServices, QuietCheckAfterStartOffersANewerVersion) {
  VersionServer server("3.89 http://127.0.0.1:1/HQ3-Updater.exe\r\n");
  setenv("CORVBSL_WEB_HOST", server.Url().toLatin1().constData(), 1);
  answerer_->ThenBox(QMessageBox::No);
  StartWindow();
  ASSERT_TRUE(WaitUntil([&] { return !answerer_->Boxes().empty(); }, 10000));
  EXPECT_EQ(server.Paths(), QList<QByteArray>{"/versionfinder/HQ3-Firmware.txt"});
  const SeenBox& box = answerer_->Boxes()[0];
  EXPECT_EQ(box.title, "New Version Available");
  EXPECT_TRUE(box.text.startsWith("There is newer version of HQ-3 Sensor Firmware Updater available"))
      << box.text.toStdString();
}

TEST_F(WebServices, QuietCheckWithTheHostAwaySaysNothingAndTheMenuCheckSaysWhy) {
  // The web host is 127.0.0.1:1, where nothing listens.
  StartWindow();
  // Gives the quiet check 1.5 s to fail against the closed port; a quiet check that fails must
  // show no box.
  QTest::qWait(1500);
  EXPECT_TRUE(answerer_->Boxes().empty());
  Child<QAction>("CheckforNewerFirmwareVersion1")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !answerer_->Boxes().empty(); }, 10000));
  EXPECT_EQ(answerer_->Boxes()[0].title, "Version Check Error");
}

TEST_F(WebServices, MenuCheckUsesTheChosenSensorType) {
  VersionServer server("3.88 http://127.0.0.1:1/TB5-Updater.exe\r\n");
  setenv("CORVBSL_WEB_HOST", server.Url().toLatin1().constData(), 1);
  TfrmMain& window = StartWindow({"-factory"});
  ASSERT_TRUE(WaitUntil([&] { return server.Paths().size() == 1; }, 10000));  // the quiet one
  // Choosing the TB5 sensor type changes which versionfinder file the menu check asks for.
  Child<QAction>("TB5F1")->trigger();
  Child<QAction>("CheckforNewerFirmwareVersion1")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !answerer_->Boxes().empty(); }, 10000));
  ASSERT_EQ(server.Paths().size(), 2);
  EXPECT_EQ(server.Paths()[1], "/versionfinder/TB5-Firmware.txt");
  EXPECT_EQ(answerer_->Boxes()[0].title, "Version Finder");
  EXPECT_EQ(answerer_->Boxes()[0].text.toStdString(),
            "You are using the latest version of " + window.state.deviceName +
                " Firmware Updater.");
}

TEST_F(WebServices, FeedbackOpensTheFeedbackWindow) {
  StartWindow();
  QString title;
  bool wasFeedback = false;
  // Rejecting the dialog inside the handler lets trigger return, so the checks below see what was
  // shown.
  answerer_->Then([&](QWidget* modal) {
    wasFeedback = qobject_cast<FeedbackDialog*>(modal) != nullptr;
    title = modal->windowTitle();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  Child<QAction>("SendFeedbacktoCorvane1")->trigger();
  EXPECT_TRUE(wasFeedback);
  EXPECT_EQ(title, kFeedbackTitle);
}
