/*
 * Runs RunVersionCheck against a LocalHttpServer on loopback, with a RecordingPresenter that
 * records messages and browser launches instead of showing them. Each test checks the returned
 * code, the requests the server saw and the messages shown. Every test builds its own server and
 * presenter, so their lists start empty, and Options points the check at that server with a chosen
 * timeout. The reply body is a version followed by a link. The cases cover comparison with the
 * running image number, a redirect with a cookie, hosts that are unreachable or fail, a server
 * that never answers and how the host is chosen when none is given.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>
#include <cstdlib>
#include <string>
#include <vector>

#include "LocalHttpServer.h"
#include "RecordingPresenter.h"
#include "common/CorvCodes.h"
#include "web/qt/VersionCheck.h"

namespace {

// The path the check asks the server for. The first test confirms it arrives unchanged.
const QString kPath = QStringLiteral("/versionfinder/HQ3-Firmware.txt");
const QString kProduct = QStringLiteral("HQ-3 Sensor Firmware Updater");

// A 200 OK reply whose body is the given text.
HttpResponse Text(const QByteArray& body) {
  HttpResponse response;
  response.body = body;
  return response;
}

// Tests that leave timeoutMs out wait 5000 ms, and the hanging-server test passes 1000.
WebOptions Options(RecordingPresenter& presenter, const QString& host, int timeoutMs = 5000) {
  WebOptions options;
  options.presenter = &presenter;
  options.host = host;
  options.timeoutMs = timeoutMs;
  return options;
}

}  // namespace

// What the user sees for each reply, for images older, equal and newer than the one offered, in a
// quiet (start-up) and an interactive (menu) check.
TEST(VersionCheck, RepliesAndWhatTheUserSees) {
  // The result is the version number the check read, or a negative error code. As the rows show,
  // "3.88" comes back as 388, a bare "389" as 389 and a bare "4" as 400.
  struct Case {
    QByteArray reply;
    uint32_t image;
    bool quiet;
    int32_t result;
    QString title;  // of the one message shown; empty: nothing shown
    QString text;
  };
  const QString download = QStringLiteral(
      "There is newer version of HQ-3 Sensor Firmware Updater available for download.\n\n"
      "Would you like to download this new version with your web browser now?");
  const QString latest = QStringLiteral("You are using the latest version of HQ-3 Sensor Firmware Updater.");
  const QString newer = QStringLiteral(
      "You are running a newer version of HQ-3 Sensor Firmware Updater\nthan is available from Corvane's web site.");
  const QString page = QStringLiteral(
      "There is information about a newer version of HQ-3 Sensor Firmware Updater\navailable at "
      "http://127.0.0.1/news.html\n\nWould you like to visit this page with your web browser now?");
  const QString parse = QStringLiteral(
      "Error parsing the version information returned by \nCorvane's version check service.\n[error -1002]"
      "\n\nPlease try again or contact Corvane for help.");
  // With quiet set, the "latest" and "newer" notes and parse errors are not shown, but a newer
  // version is still offered. The presenter answers No by default, so no link is opened.
  const std::vector<Case> cases = {
      {"3.88 http://127.0.0.1/CorvBSL.exe", 387, false, 388, "New Version Available", download},
      {"3.88 http://127.0.0.1/CorvBSL.exe", 387, true, 388, "New Version Available", download},
      {"3.88 http://127.0.0.1/CorvBSL.exe", 388, false, 388, "Version Finder", latest},
      {"3.88 http://127.0.0.1/CorvBSL.exe", 388, true, 388, "", ""},
      {"3.88 http://127.0.0.1/CorvBSL.exe", 389, false, 388, "Version Finder", newer},
      {"3.88 http://127.0.0.1/CorvBSL.exe", 389, true, 388, "", ""},
      {"389 http://127.0.0.1/news.html", 388, false, 389, "New Version Available",
       page},
      {"388 http://127.0.0.1/news.html", 388, false, 388, "Version Finder", latest},
      {"4 http://127.0.0.1/CorvBSL.exe", 388, true, 400, "New Version Available", download},
      {"version 4 is out", 388, false, corv::kErrWebParse, "Version Check Error", parse},
      {"version 4 is out", 388, true, corv::kErrWebParse, "", ""},
  };
  for (const Case& c : cases) {
    // Failures are labelled with the reply, the image number and quiet, so a failing row can be
    // told apart.
    SCOPED_TRACE(c.reply.toStdString() + " image " + std::to_string(c.image) + (c.quiet ? " quiet" : ""));
    // A new server for each row means Requests() holds only this row's request. The lambda
    // captures c by reference, and c lives for the whole iteration.
    LocalHttpServer server([&c](const HttpRequest&) { return Text(c.reply); });
    ASSERT_TRUE(server.Listening());
    RecordingPresenter presenter;
    EXPECT_EQ(RunVersionCheck(nullptr, c.image, kPath, c.quiet, kProduct, Options(presenter, server.Url())), c.result);
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests()[0].path, kPath.toUtf8());
    if (c.title.isEmpty()) {
      // If a message was shown anyway, its text is printed. value(0) gives an empty message when
      // the list is empty.
      EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.value(0).text.toStdString();
      continue;
    }
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown[0].title, c.title);
    EXPECT_EQ(presenter.shown[0].text, c.text);
    // A negative result must be shown as an error and any other result as information.
    const bool error = c.result < 0;
    EXPECT_EQ(presenter.shown[0].kind, error ? WebPresenter::kError : WebPresenter::kInformation);
    EXPECT_TRUE(presenter.opened.isEmpty());  // every question was answered No
  }
}

// The first run answers Yes and the link opens, so only the question is shown. The second run
// makes the launch fail, so a warning follows the question. The reply ends in CRLF, and the
// expected URL has no line ending.
TEST(VersionCheck, YesOpensTheLinkAndABrowserFailureIsExplained) {
  LocalHttpServer server([](const HttpRequest&) { return Text("3.90 http://127.0.0.1/CorvBSL-3.90.exe\r\n"); });
  RecordingPresenter presenter;
  presenter.answerYes = true;
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, true, kProduct, Options(presenter, server.Url())), 390);
  ASSERT_EQ(presenter.opened.size(), 1);
  EXPECT_EQ(presenter.opened[0], QUrl(QStringLiteral("http://127.0.0.1/CorvBSL-3.90.exe")));
  EXPECT_EQ(presenter.shown.size(), 1);

  presenter.browserWorks = false;
  // Only shown is cleared, so opened still holds the first run's URL and is not checked again.
  presenter.shown.clear();
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, true, kProduct, Options(presenter, server.Url())), 390);
  ASSERT_EQ(presenter.shown.size(), 2);
  EXPECT_EQ(presenter.shown[1].kind, WebPresenter::kWarning);
  EXPECT_EQ(presenter.shown[1].title, QStringLiteral("Web Browser Launch Error"));
  EXPECT_EQ(presenter.shown[1].text,
            QStringLiteral("HQ-3 Sensor Firmware Updater had trouble launching your web browser.\n"
                           "Please try manually going to:\nhttp://127.0.0.1/CorvBSL-3.90.exe"));
}

// A link that is no web address is never handed to the desktop.
TEST(VersionCheck, OnlyWebLinksReachTheBrowser) {
  // The link's scheme begins with the letters "http" but is a different scheme. The launch must be
  // refused and explained, not opened.
  LocalHttpServer server([](const HttpRequest&) { return Text("3.90 httpx-helper:run"); });
  RecordingPresenter presenter;
  presenter.answerYes = true;
  // The version is still returned, because a refused link does not turn the check into a failure.
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, false, kProduct, Options(presenter, server.Url())), 390);
  EXPECT_TRUE(presenter.opened.isEmpty());
  ASSERT_EQ(presenter.shown.size(), 2);
  EXPECT_EQ(presenter.shown[1].title, QStringLiteral("Web Browser Launch Error"));
}

// The request names the program, accepts pages, follows a redirect and keeps the cookie set on
// the way.
TEST(VersionCheck, FollowsRedirectWithCookiesAndHeaders) {
  // The first path redirects and sets a cookie. The mirror path answers only when that cookie
  // comes back. Anything else gets 404, so a dropped redirect or cookie shows up as an error
  // result instead of 388.
  LocalHttpServer server([](const HttpRequest& request) {
    HttpResponse response;
    if (request.path == kPath.toUtf8()) {
      response.status = 302;
      response.reason = "Found";
      response.headers = {{"Location", "/mirror/HQ3.txt"}, {"Set-Cookie", "visit=42; Path=/"}};
      return response;
    }
    if (request.path == "/mirror/HQ3.txt" && request.headers.value("cookie") == "visit=42") {
      return Text("3.88 http://127.0.0.1/CorvBSL.exe");
    }
    response.status = 404;
    response.reason = "Not Found";
    return response;
  });
  RecordingPresenter presenter;
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, true, kProduct, Options(presenter, server.Url())), 388);
  // Collects every request's method, path, cookie and client port, and prints them if the request
  // count is wrong. The server closes each connection after its reply, so each request arrives on
  // a new connection.
  std::string seen;
  for (const HttpRequest& request : server.Requests()) {
    seen += request.method.toStdString() + " " + request.path.toStdString() + " cookie=" +
            request.headers.value("cookie").toStdString() + " port " +
            std::to_string(request.peerPort) + "\n";
  }
  ASSERT_EQ(server.Requests().size(), 2) << seen;
  EXPECT_EQ(server.Requests()[1].path, "/mirror/HQ3.txt");
  // The request headers are checked on the redirected request as well as the first one.
  for (const HttpRequest& request : server.Requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.value("accept"), "text/html, */*");
    EXPECT_EQ(request.headers.value("user-agent"), "CorvBSL/1.15.0.45");
  }
}

TEST(VersionCheck, UnreachableHostShowsOnlyOnRequest) {
  // A port nothing listens on, so the connection is refused at once.
  const QString host = QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::ClosedPort());
  RecordingPresenter quiet;
  // In a quiet check the error code is returned without a message.
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, true, kProduct, Options(quiet, host)), corv::kErrWebConnect);
  EXPECT_TRUE(quiet.shown.isEmpty());

  RecordingPresenter asked;
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, false, kProduct, Options(asked, host)), corv::kErrWebConnect);
  ASSERT_EQ(asked.shown.size(), 1);
  EXPECT_EQ(asked.shown[0].kind, WebPresenter::kError);
  EXPECT_EQ(asked.shown[0].title, QStringLiteral("Version Check Error"));
  const QString prefix = QStringLiteral(
      "Error connecting to Corvane's version check service.\nThis feature requires your computer to be connected \n"
      "to the internet.\n\n\nPlease make a connection to the internet and try again.\n\nError: ");
  EXPECT_TRUE(asked.shown[0].text.startsWith(prefix)) << asked.shown[0].text.toStdString();
  // The client's own error text follows "Error: ", so the message must be longer than the prefix.
  EXPECT_GT(asked.shown[0].text.size(), prefix.size());  // the client's own words follow
}

// The 404 body holds a valid-looking version, but the status alone decides: the result is
// kErrWebConnect, not 388. Quiet mode keeps it silent.
TEST(VersionCheck, ServerErrorCountsAsUnreachable) {
  LocalHttpServer server([](const HttpRequest&) {
    HttpResponse response;
    response.status = 404;
    response.reason = "Not Found";
    response.body = "3.88 http://127.0.0.1/not-this.exe";
    return response;
  });
  RecordingPresenter presenter;
  EXPECT_EQ(RunVersionCheck(nullptr, 387, kPath, true, kProduct, Options(presenter, server.Url())),
            corv::kErrWebConnect);
  EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST(VersionCheck, HangingServerGivesUpAfterTheBound) {
  LocalHttpServer server([](const HttpRequest&) {
    HttpResponse response;
    response.hang = true;
    return response;
  });
  RecordingPresenter presenter;
  QElapsedTimer clock;
  clock.start();
  // A 1000 ms bound. The lower limit of 900 ms allows for timer slack, and the message gives the
  // bound in whole seconds, so 1000 becomes 1.
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, false, kProduct, Options(presenter, server.Url(), 1000)),
            corv::kErrWebConnect);
  EXPECT_GE(clock.elapsed(), 900);
  // The request reached the handler, so the wait was for the reply and not for the connection.
  EXPECT_EQ(server.Requests().size(), 1);
  ASSERT_EQ(presenter.shown.size(), 1);
  EXPECT_TRUE(presenter.shown[0].text.endsWith(QStringLiteral("Error: No answer from 127.0.0.1 within 1 seconds.")))
      << presenter.shown[0].text.toStdString();
}

// An empty path or an image of 0 returns kNothing before any request is sent or message shown.
TEST(VersionCheck, NothingToDoWithoutPathOrImage) {
  LocalHttpServer server([](const HttpRequest&) { return Text("3.88 http://127.0.0.1/CorvBSL.exe"); });
  RecordingPresenter presenter;
  EXPECT_EQ(RunVersionCheck(nullptr, 388, QString(), false, kProduct, Options(presenter, server.Url())), corv::kNothing);
  EXPECT_EQ(RunVersionCheck(nullptr, 0, kPath, false, kProduct, Options(presenter, server.Url())), corv::kNothing);
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(presenter.shown.isEmpty());
}

// Without a host given, the environment variable wins over the stored setting.
TEST(VersionCheck, HostFromEnvironmentOrSetting) {
  // The two servers answer different versions, so the result shows which host was used: 389 means
  // the environment and 388 means the setting.
  LocalHttpServer fromSetting([](const HttpRequest&) { return Text("3.88 http://127.0.0.1/a.exe"); });
  LocalHttpServer fromEnvironment([](const HttpRequest&) { return Text("3.89 http://127.0.0.1/a.exe"); });
  // Stored in QSettings, which the test main keeps in a temporary home folder.
  QSettings(QStringLiteral("Corvane Devices, Inc"), QStringLiteral("CorvBSL"))
      .setValue(QStringLiteral("WebHost"), fromSetting.Url());
  // The test main sets this variable to a closed loopback port, so its value is saved and put back
  // afterwards.
  const std::string saved = std::getenv("CORVBSL_WEB_HOST") ? std::getenv("CORVBSL_WEB_HOST") : "";
  RecordingPresenter presenter;

  setenv("CORVBSL_WEB_HOST", fromEnvironment.Url().toUtf8().constData(), 1);
  // An empty host makes the check look the host up itself.
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, true, kProduct, Options(presenter, QString())), 389);
  unsetenv("CORVBSL_WEB_HOST");
  EXPECT_EQ(RunVersionCheck(nullptr, 388, kPath, true, kProduct, Options(presenter, QString())), 388);

  setenv("CORVBSL_WEB_HOST", saved.c_str(), 1);
  // Removing the setting keeps later tests from reaching this server.
  QSettings(QStringLiteral("Corvane Devices, Inc"), QStringLiteral("CorvBSL")).remove(QStringLiteral("WebHost"));
  // Each host received exactly one of the two checks.
  EXPECT_EQ(fromSetting.Requests().size(), 1);
  EXPECT_EQ(fromEnvironment.Requests().size(), 1);
}
