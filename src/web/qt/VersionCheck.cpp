/*
 * Asks the web host for the latest firmware at a path, parses the answer and compares it with the
 * image's firmware number. It then speaks through a WebPresenter: an offer to open the link when
 * the image is older, otherwise a note, or an error that a quiet check keeps back. The result is
 * the parsed latest number, or a negative code from the connection or the parse.
 */
#include "web/qt/VersionCheck.h"

#include "common/CorvCodes.h"
#include "web/VersionReply.h"
#include "web/VersionTexts.h"
#include "web/WebHost.h"
#include "web/qt/WebPresenter.h"
#include "web/qt/WebSettings.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The link comes from the network: only a web page or download may be handed to the desktop.
bool OpenLink(WebPresenter& presenter, const QString& link) {
  const QUrl url(link, QUrl::TolerantMode);
  // Only http and https pass; any other scheme from the answer is refused, and the caller then
  // warns that the browser could not be started.
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    return false;
  }
  return presenter.OpenBrowser(url);
}

}  // namespace

int32_t RunVersionCheck(QWidget* parent, uint32_t imageFirmwareNumber, const QString& path, bool quiet,
                        const QString& productName, const WebOptions& options) {
  // Without a path or an image number no request is made.
  if (path.isEmpty() || imageFirmwareNumber == 0) return corv::kNothing;
  QtWebPresenter boxes;
  // The local boxes are used only when the options bring no presenter.
  WebPresenter& presenter = options.presenter != nullptr ? *options.presenter : boxes;
  const QString host = options.host.isEmpty() ? ConfiguredWebHost() : options.host;
  const std::string product = productName.toStdString();

  // No body is passed, so this is a GET.
  const HttpOutcome outcome =
      HttpExchange(QUrl(Q(WebAddress(host.toStdString(), path.toStdString()))), options.timeoutMs);
  if (!outcome.ok) {
    if (!quiet) {
      presenter.Tell(parent, WebPresenter::kError, kVersionErrorTitle,
                     Q(ConnectErrorText(outcome.error.toStdString())));
    }
    return corv::kErrWebConnect;
  }

  const VersionReply reply = ParseVersionReply(outcome.body.toStdString());
  if (reply.status < 0) {
    if (!quiet) presenter.Tell(parent, WebPresenter::kError, kVersionErrorTitle, Q(ParseErrorText(reply.status)));
    // The parser's own negative code is passed straight back to the caller.
    return reply.status;
  }

  const QString link = QString::fromUtf8(reply.link.c_str());
  switch (CompareWithLatest(imageFirmwareNumber, reply.latest)) {
    case VersionStanding::kOlder:
      // Offered even after a quiet check: that is what the check is for.
      if (presenter.AskYesNo(parent, kNewVersionTitle, Q(NewVersionQuestion(product, reply.link, reply.download))) &&
          !OpenLink(presenter, link)) {
        presenter.Tell(parent, WebPresenter::kWarning, kBrowserErrorTitle, Q(BrowserErrorText(product, reply.link)));
      }
      break;
    case VersionStanding::kSame:
      if (!quiet) presenter.Tell(parent, WebPresenter::kInformation, kVersionFinderTitle, Q(LatestVersionText(product)));
      break;
    case VersionStanding::kNewer:
      if (!quiet) {
        presenter.Tell(parent, WebPresenter::kInformation, kVersionFinderTitle, Q(NewerThanOfferedText(product)));
      }
      break;
  }
  // Returned for every standing, even when the user declined the offer of a newer version.
  return static_cast<int32_t>(reply.latest);
}
