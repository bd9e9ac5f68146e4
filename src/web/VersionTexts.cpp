/*
 * Builds the version finder's dialog texts from the product name, the link and error details, with
 * the line breaks written into the strings themselves.
 */
#include "web/VersionTexts.h"

std::string ConnectErrorText(const std::string& clientMessage) {
  std::string text = std::string("Error connecting to Corvane's version check service.\n") +
                     "This feature requires your computer to be connected \n" + "to the internet.\n" +
                     "\n\nPlease make a connection to the internet and try again.";
  // The client's own message is appended after a blank line only when there is one.
  if (!clientMessage.empty()) text += "\n\nError: " + clientMessage;
  return text;
}

std::string ParseErrorText(int32_t code) {
  return std::string("Error parsing the version information returned by \n") +
         "Corvane's version check service.\n" + "[error " + std::to_string(code) + "]" +
         "\n\nPlease try again or contact Corvane for help.";
}

std::string NewVersionQuestion(const std::string& productName, const std::string& link, bool download) {
  // The download question leaves the link out; the page question shows it so the user sees where
  // the browser would go.
  if (download) {
    return "There is newer version of " + productName + " available for download." +
           "\n\nWould you like to download this new version with your web browser now?";
  }
  return "There is information about a newer version of " + productName + "\navailable at " + link +
         "\n\nWould you like to visit this page with your web browser now?";
}

std::string BrowserErrorText(const std::string& productName, const std::string& link) {
  // Shows the link so the user can open it by hand.
  return productName + " had trouble launching your web browser.\n" + "Please try manually going to:\n" + link;
}

std::string LatestVersionText(const std::string& productName) {
  return "You are using the latest version of " + productName + ".";
}

std::string NewerThanOfferedText(const std::string& productName) {
  return "You are running a newer version of " + productName + "\nthan is available from Corvane's web site.";
}
