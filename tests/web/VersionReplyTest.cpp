/*
 * Tests reading the version service's reply, comparing versions and the fixed message texts.
 * ExpectReply checks the status of every case and, only when it is kOk, the version, link and
 * download flag, so the other fields of failing cases go unchecked. In the cases, values below 10
 * come out multiplied by 100 and larger ones as whole numbers, both rounded, and links ending in
 * ".exe" count as downloads.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "common/CorvCodes.h"
#include "web/VersionReply.h"
#include "web/VersionTexts.h"

namespace {

// `latest` is the expected number after scaling and rounding; `download` is whether the link
// counts as a download.
struct ReplyCase {
  std::string text;
  int32_t status;
  uint32_t latest;
  std::string link;
  bool download;
};

void ExpectReply(const ReplyCase& c) {
  const VersionReply reply = ParseVersionReply(c.text);
  EXPECT_EQ(reply.status, c.status) << c.text;
  if (c.status != corv::kOk) return;
  EXPECT_EQ(reply.latest, c.latest) << c.text;
  EXPECT_EQ(reply.link, c.link) << c.text;
  EXPECT_EQ(reply.download, c.download) << c.text;
}

}  // namespace

// Worked values: "3.9" gives 390, "4" gives 400 and "0.5" gives 50, while "12" stays 12, "150.6"
// rounds to 151 and "3.875" rounds up to 388.
TEST(VersionReply, ReadsVersionAndLink) {
  const std::vector<ReplyCase> cases = {
      {"3.88 http://h/CorvBSL-3.88.exe", corv::kOk, 388, "http://h/CorvBSL-3.88.exe", true},
      {"388 http://h/news.html", corv::kOk, 388, "http://h/news.html", false},
      {"4 https://h/new.exe", corv::kOk, 400, "https://h/new.exe", true},
      // Written as versions: a decimal, or a whole number below 10; from 10 on it is the number itself.
      {"3.9 http://h/x.exe", corv::kOk, 390, "http://h/x.exe", true},
      {"0.5 http://h/p", corv::kOk, 50, "http://h/p", false},
      {"12 http://h/p", corv::kOk, 12, "http://h/p", false},
      {"150.6 http://h/p", corv::kOk, 151, "http://h/p", false},
      {"3.875 http://h/p", corv::kOk, 388, "http://h/p", false},
      // Any one separator; blanks, tabs and line ends around the parts are dropped.
      {" 3.88\r\nhttp://h/a.exe \r\n", corv::kOk, 388, "http://h/a.exe", true},
      {"3.88\thttp://h/a.exe", corv::kOk, 388, "http://h/a.exe", true},
      {"+4 http://h/p", corv::kOk, 400, "http://h/p", false},
      // Not readable as a version.
      {"no link in here", corv::kErrWebParse, 0, "", false},
      {"", corv::kErrWebParse, 0, "", false},
      {"http://h/only-a-link", corv::kErrWebParse, 0, "", false},
      {"x http://h/p", corv::kErrWebParse, 0, "", false},
      {"3,88 http://h/p", corv::kErrWebParse, 0, "", false},
      {"3.88.1 http://h/p", corv::kErrWebParse, 0, "", false},
      {"nan http://h/p", corv::kErrWebParse, 0, "", false},
      {"inf http://h/p", corv::kErrWebParse, 0, "", false},
      // A negative or oversized version is a broken reply, never an offer of newer firmware.
      {"-5 http://h/p", corv::kErrWebParse, 0, "", false},
      {"-0.5 http://h/p", corv::kErrWebParse, 0, "", false},
      {"99999999999 http://h/p", corv::kErrWebParse, 0, "", false},
      {"1e9999 http://h/p", corv::kErrWebParse, 0, "", false},
      {"3000000000.5 http://h/p", corv::kErrWebParse, 0, "", false},
  };
  for (const ReplyCase& c : cases) ExpectReply(c);
}

TEST(VersionReply, LinkIsCutAt999Characters) {
  const std::string longLink = "http://h/" + std::string(1200, 'a') + ".exe";
  const VersionReply reply = ParseVersionReply("3.88 " + longLink);
  ASSERT_EQ(reply.status, corv::kOk);
  EXPECT_EQ(reply.link, longLink.substr(0, 999));
  EXPECT_FALSE(reply.download);  // the ".exe" lay beyond the cut
}

// The server writes "3.88" whatever the decimal separator of the user's language.
TEST(VersionReply, DecimalPointDoesNotDependOnTheLocale) {
  // Falls back to C.UTF-8 when the German locale is missing, in which case the test only covers
  // the ordinary decimal point.
  const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (german == nullptr) german = std::setlocale(LC_NUMERIC, "C.UTF-8");
  const VersionReply reply = ParseVersionReply("3.88 http://h/x.exe");
  // Reset right after parsing and before any check, so later tests in the same process see the
  // default numeric locale.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(reply.status, corv::kOk);
  EXPECT_EQ(reply.latest, 388u);
}

// The current version comes first and the latest second: 387 against 388 is older.
TEST(VersionReply, StandingAgainstTheLatest) {
  EXPECT_EQ(CompareWithLatest(387, 388), VersionStanding::kOlder);
  EXPECT_EQ(CompareWithLatest(388, 388), VersionStanding::kSame);
  EXPECT_EQ(CompareWithLatest(389, 388), VersionStanding::kNewer);
}

// Texts are compared exactly, including the blank before some embedded newlines.
TEST(VersionTexts, WordForWord) {
  EXPECT_EQ(ConnectErrorText(""),
            "Error connecting to Corvane's version check service.\nThis feature requires your computer to be "
            "connected \nto the internet.\n\n\nPlease make a connection to the internet and try again.");
  // A nonempty detail is appended after two newlines as "Error: ..."; an empty one adds nothing.
  EXPECT_EQ(ConnectErrorText("Connection refused"),
            ConnectErrorText("") + "\n\nError: Connection refused");
  EXPECT_EQ(ParseErrorText(-1002),
            "Error parsing the version information returned by \nCorvane's version check service.\n"
            "[error -1002]\n\nPlease try again or contact Corvane for help.");
  // The download flag chooses between two questions; only the page form names the link.
  EXPECT_EQ(NewVersionQuestion("HQ-3 Sensor Firmware Updater", "http://h/a.exe", true),
            "There is newer version of HQ-3 Sensor Firmware Updater available for download.\n\nWould you like "
            "to download this new version with your web browser now?");
  EXPECT_EQ(NewVersionQuestion("HQ-3 Sensor Firmware Updater", "http://h/p", false),
            "There is information about a newer version of HQ-3 Sensor Firmware Updater\navailable at "
            "http://h/p\n\nWould you like to visit this page with your web browser now?");
  EXPECT_EQ(BrowserErrorText("P", "http://h/p"),
            "P had trouble launching your web browser.\nPlease try manually going to:\nhttp://h/p");
  EXPECT_EQ(LatestVersionText("P"), "You are using the latest version of P.");
  EXPECT_EQ(NewerThanOfferedText("P"),
            "You are running a newer version of P\nthan is available from Corvane's web site.");
}
