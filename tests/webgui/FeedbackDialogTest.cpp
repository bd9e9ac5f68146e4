/*
 * Drives the Qt feedback dialog against a local HTTP server and a recording presenter. Each test
 * fills the dialog's widgets by object name, calls Submit directly, then checks the returned code,
 * the requests the server captured, the messages the presenter recorded and the dialog's result.
 * FormParts splits a captured multipart body back into named parts so checks compare field values
 * instead of raw bytes. The fixture gives each test a temporary folder holding a log file named
 * after the product title.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "LocalHttpServer.h"
#include "RecordingPresenter.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "web/qt/FeedbackDialog.h"

namespace {

// Serves as the product field, the log file's name and the text in the log's last line.
const QString kTitle = QStringLiteral("HQ-3 Sensor Firmware Updater");

// The parts of a multipart/form-data body by name.
QMap<QByteArray, QByteArray> FormParts(const HttpRequest& request) {
  QMap<QByteArray, QByteArray> parts;
  const QByteArray type = request.headers.value("content-type");
  const qsizetype at = type.indexOf("boundary=");
  // A request that is not multipart, or has no boundary, gives an empty map.
  if (!type.startsWith("multipart/form-data") || at < 0) return parts;
  // The +9 skips "boundary="; the boundary runs to the end of the header value.
  const QByteArray delimiter = "--" + type.mid(at + 9);
  const QByteArray& body = request.body;
  qsizetype pos = body.indexOf(delimiter);
  while (pos >= 0) {
    const qsizetype start = pos + delimiter.size();
    // "--" right after a delimiter marks the closing delimiter.
    if (body.mid(start, 2) == "--") break;
    const qsizetype next = body.indexOf(delimiter, start);
    if (next < 0) break;
    // With the delimiter at 0 and 5 bytes long, start is 5 and content begins at 7; subtracting 4
    // drops both the leading CRLF and the CRLF before the next delimiter.
    const QByteArray part = body.mid(start + 2, next - start - 4);  // drop the CRLFs around it
    // Headers end at the first blank line, so binary content that itself contains CRLF CRLF stays
    // whole.
    const qsizetype split = part.indexOf("\r\n\r\n");
    const QByteArray headers = part.left(split);
    const qsizetype nameAt = headers.indexOf("name=\"");
    // "filename=\"" also contains "name=\"", but in Content-Disposition the part's name comes
    // first, so the first match is the part name.
    const QByteArray name = headers.mid(nameAt + 6, headers.indexOf('"', nameAt + 6) - nameAt - 6);
    // A repeated name keeps only the last part, since QMap::insert replaces.
    parts.insert(name, part.mid(split + 4));
    pos = next;
  }
  return parts;
}

WebOptions Options(RecordingPresenter& presenter, const QString& host) {
  WebOptions options;
  options.presenter = &presenter;
  options.host = host;
  // Each request is bounded at 5000 ms.
  options.timeoutMs = 5000;
  return options;
}

template <typename T>
T* Field(FeedbackDialog& dialog, const char* name) {
  // A missing widget is recorded by name and nullptr is returned to the caller.
  T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Response index 1 and type index 0 appear in the sent form as "Reply by telephone" and "Problem
// report"; the telephone is filled because choice 1 requires one.
void FillIn(FeedbackDialog& dialog) {
  Field<QLineEdit>(dialog, "feedbackName")->setText(QStringLiteral("Ana López"));
  Field<QLineEdit>(dialog, "feedbackCompany")->setText(QStringLiteral("Field Labs"));
  Field<QLineEdit>(dialog, "feedbackEmail")->setText(QStringLiteral("ana@fieldlabs.example"));
  Field<QLineEdit>(dialog, "feedbackTelephone")->setText(QStringLiteral("+1 555 0100"));
  Field<QComboBox>(dialog, "feedbackResponse")->setCurrentIndex(1);
  Field<QComboBox>(dialog, "feedbackType")->setCurrentIndex(0);
  Field<QPlainTextEdit>(dialog, "feedbackDescription")->setPlainText(QStringLiteral("The update stopped at 40 %."));
  Field<QLineEdit>(dialog, "feedbackRepresentative")->setText(QStringLiteral("bob@corvane.example"));
}

// A default response is what the server returns for every accepted request.
HttpResponse Ok() { return HttpResponse{}; }

class FeedbackDialogTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp skips the test body when no temporary folder could be made.
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    logPath = folder.filePath(kTitle + QStringLiteral(".errors.txt"));
  }
  QTemporaryDir folder;
  QString logPath;
};

}  // namespace

// The form goes to the web host with every field, the attached file and the end of the log; the
// log itself is cut to that end, and it notes that the form was opened.
TEST_F(FeedbackDialogTest, SendsFormWithLogTail) {
  // 2000 lines push the log past 60000 bytes, so the cut to its end is visible.
  CorvLog log(logPath.toUtf8().constData(), kLogProtocol);
  for (int i = 0; i < 2000; ++i) log.Print(kLogProtocol, "CorvSerial", "line %04d of the run before", i);
  ASSERT_GT(log.GetSize(), 60000);
  const QString attached = folder.filePath(QStringLiteral("photo.bin"));
  QFile file(attached);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The length is given because the data starts with a zero byte; the zeros, "--" and CRLF check
  // that the attachment passes through the framing unchanged.
  file.write(QByteArray("\x00\x01--binary\r\n", 13));
  file.close();

  LocalHttpServer server([](const HttpRequest&) { return Ok(); });
  RecordingPresenter presenter;
  FeedbackDialog dialog(nullptr, &log, kTitle, Options(presenter, server.Url()));
  dialog.show();
  FillIn(dialog);
  Field<QLineEdit>(dialog, "feedbackAttachment")->setText(attached);

  // Submit is called directly, so the send happens in this call and the server has the request on
  // return.
  EXPECT_EQ(dialog.Submit(), corv::kOk);
  ASSERT_EQ(server.Requests().size(), 1);
  const HttpRequest& request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/feedback/submit");
  const QMap<QByteArray, QByteArray> parts = FormParts(request);
  EXPECT_EQ(parts.value("product"), kTitle.toUtf8());
  EXPECT_EQ(parts.value("name"), QStringLiteral("Ana López").toUtf8());
  EXPECT_EQ(parts.value("company"), "Field Labs");
  EXPECT_EQ(parts.value("email"), "ana@fieldlabs.example");
  EXPECT_EQ(parts.value("telephone"), "+1 555 0100");
  EXPECT_EQ(parts.value("response"), "Reply by telephone");
  EXPECT_EQ(parts.value("type"), "Problem report");
  EXPECT_EQ(parts.value("description"), "The update stopped at 40 %.");
  EXPECT_EQ(parts.value("representative"), "bob@corvane.example");
  EXPECT_EQ(parts.value("attachment"), QByteArray("\x00\x01--binary\r\n", 13));

  QFile cut(logPath);
  ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
  const QByteArray kept = cut.readAll();
  // The log is cut to at most 32768 bytes of its end, and the part sent equals the cut file, whose
  // last line is the dialog's own note, so that note is written before the tail is taken.
  EXPECT_LE(kept.size(), 32768);
  EXPECT_GT(kept.size(), 30000);
  EXPECT_EQ(parts.value("log"), kept);
  EXPECT_TRUE(kept.endsWith(" - " + kTitle.toUtf8() + ": FeedbackDialog opened\r\n")) << kept.right(120).toStdString();
  EXPECT_TRUE(kept.contains("line 1999 of the run before"));
  // The oldest lines are gone while the newest remain.
  EXPECT_FALSE(kept.contains("line 0000 of the run before"));

  // Exactly one information message confirms the send.
  ASSERT_EQ(presenter.shown.size(), 1);
  EXPECT_EQ(presenter.shown[0].kind, WebPresenter::kInformation);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Without a log (the program could not open one) the form still goes out: the log part is there,
// empty, under its usual name, and no attachment part is sent when none was chosen.
TEST_F(FeedbackDialogTest, SendsFormWithoutALog) {
  LocalHttpServer server([](const HttpRequest&) { return Ok(); });
  RecordingPresenter presenter;
  // A nullptr log stands for a program that could not open one.
  FeedbackDialog dialog(nullptr, nullptr, kTitle, Options(presenter, server.Url()));
  dialog.show();
  FillIn(dialog);

  EXPECT_EQ(dialog.Submit(), corv::kOk);
  ASSERT_EQ(server.Requests().size(), 1);
  const HttpRequest& request = server.Requests()[0];
  const QMap<QByteArray, QByteArray> parts = FormParts(request);
  EXPECT_EQ(parts.value("description"), "The update stopped at 40 %.");
  ASSERT_TRUE(parts.contains("log"));
  EXPECT_TRUE(parts.value("log").isEmpty());
  // The empty log is still sent as a file part named "log.txt".
  EXPECT_TRUE(request.body.contains("filename=\"log.txt\"")) << request.body.left(600).toStdString();
  EXPECT_FALSE(parts.contains("attachment"));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Offline the form says so and keeps everything the user typed, to be sent again later.
TEST_F(FeedbackDialogTest, OfflineKeepsWhatWasTyped) {
  CorvLog log(logPath.toUtf8().constData(), kLogProtocol);
  RecordingPresenter presenter;
  // A local port the test expects to refuse connections, so Submit fails to connect.
  const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::ClosedPort());
  FeedbackDialog dialog(nullptr, &log, kTitle, Options(presenter, closed));
  dialog.show();
  FillIn(dialog);
  // The form is read before the failed send to compare field by field afterwards.
  const FeedbackForm before = dialog.Form();

  EXPECT_EQ(dialog.Submit(), corv::kErrWebConnect);
  ASSERT_EQ(presenter.shown.size(), 1);
  EXPECT_EQ(presenter.shown[0].kind, WebPresenter::kWarning);
  EXPECT_TRUE(presenter.shown[0].text.contains(QStringLiteral("could not be sent")));
  EXPECT_TRUE(presenter.shown[0].text.contains(QStringLiteral("What you typed has been kept.")));
  // After a failed send the dialog stays open and is not accepted.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  const FeedbackForm after = dialog.Form();
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.email, before.email);
  EXPECT_EQ(after.telephone, before.telephone);
  EXPECT_EQ(after.description, before.description);
  EXPECT_EQ(after.responseChoice, before.responseChoice);
  EXPECT_EQ(after.representativeEmail, before.representativeEmail);

  // Back online, the same form goes through.
  LocalHttpServer server([](const HttpRequest&) { return Ok(); });
  // A new dialog filled the same way stands for the later retry against a reachable server.
  FeedbackDialog again(nullptr, &log, kTitle, Options(presenter, server.Url()));
  FillIn(again);
  EXPECT_EQ(again.Submit(), corv::kOk);
  EXPECT_EQ(server.Requests().size(), 1);
}

// Problems are all named at once and nothing is sent.
TEST_F(FeedbackDialogTest, ValidationErrorsStopTheSend) {
  const QString big = folder.filePath(QStringLiteral("big.log"));
  QFile file(big);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // resize gives a file of 8 MiB plus one byte without writing its content.
  ASSERT_TRUE(file.resize((8 << 20) + 1));
  file.close();

  LocalHttpServer server([](const HttpRequest&) { return Ok(); });
  RecordingPresenter presenter;
  FeedbackDialog dialog(nullptr, nullptr, kTitle, Options(presenter, server.Url()));
  FillIn(dialog);
  // Three problems at once: a bad e-mail, 2049 characters and an oversized file.
  Field<QLineEdit>(dialog, "feedbackEmail")->setText(QStringLiteral("ana.fieldlabs.example"));
  Field<QPlainTextEdit>(dialog, "feedbackDescription")->setPlainText(QString(2049, QLatin1Char('x')));
  Field<QLineEdit>(dialog, "feedbackAttachment")->setText(big);

  // Validation failures return kErrOutOfRange and send nothing.
  EXPECT_EQ(dialog.Submit(), corv::kErrOutOfRange);
  EXPECT_TRUE(server.Requests().isEmpty());
  ASSERT_EQ(presenter.shown.size(), 1);
  const QString text = presenter.shown[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral("\"ana.fieldlabs.example\" does not look like an e-mail address")));
  EXPECT_TRUE(text.contains(QStringLiteral("2049 characters")));
  EXPECT_TRUE(text.contains(QStringLiteral("larger than 8 MB")));
  // "name" must not appear, since only the three broken fields are listed.
  EXPECT_FALSE(text.contains(QStringLiteral("name")));  // the name was fine

  // A missing file now gives the unreadable-attachment message while every other field is valid.
  Field<QLineEdit>(dialog, "feedbackAttachment")->setText(folder.filePath(QStringLiteral("missing.txt")));
  Field<QLineEdit>(dialog, "feedbackEmail")->setText(QStringLiteral("ana@fieldlabs.example"));
  Field<QPlainTextEdit>(dialog, "feedbackDescription")->setPlainText(QStringLiteral("ok"));
  presenter.shown.clear();
  EXPECT_EQ(dialog.Submit(), corv::kErrOutOfRange);
  ASSERT_EQ(presenter.shown.size(), 1);
  EXPECT_TRUE(presenter.shown[0].text.contains(QStringLiteral("cannot be read")));
  EXPECT_TRUE(server.Requests().isEmpty());
}
