/*
 * Checks a filled-in feedback form field by field and turns each failed check into one message for
 * the user, in the order of the fields; an empty list means the form may be sent.
 */
#include "web/FeedbackForm.h"

#include <cctype>

namespace {

// True for an empty text as well as for one made only of spaces, tabs or line breaks, so a field
// of blanks counts as unfilled.
bool Blank(const std::string& text) {
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

bool LooksLikeEmail(const std::string& address) {
  const size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) return false;
  for (char c : address) {
    if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 0x20) return false;
  }
  const std::string domain = address.substr(at + 1);
  const size_t dot = domain.find('.');
  return dot != std::string::npos && dot > 0 && domain.back() != '.' && domain.find("..") == std::string::npos;
}

size_t Utf8Length(const std::string& text) {
  size_t count = 0;
  for (char c : text) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so the two-byte "é" counts
    // once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::vector<std::string> ValidateFeedback(const FeedbackForm& form, int64_t attachmentSize) {
  std::vector<std::string> problems;
  if (Blank(form.name)) problems.push_back("Please enter your name.");
  if (Blank(form.email)) {
    problems.push_back("Please enter your e-mail address.");
  } else if (!LooksLikeEmail(form.email)) {
    problems.push_back("Your e-mail address \"" + form.email + "\" does not look like an e-mail address.");
  }
  // Index 1 is the telephone reply, the only choice that makes a telephone number required.
  if (form.responseChoice == 1 && Blank(form.telephone)) {
    problems.push_back("Please enter your telephone number so that we can call you.");
  }
  if (Blank(form.description)) {
    problems.push_back("Please describe your feedback.");
  } else if (Utf8Length(form.description) > kFeedbackDescriptionMax) {
    problems.push_back("The description has " + std::to_string(Utf8Length(form.description)) +
                       " characters; at most " + std::to_string(kFeedbackDescriptionMax) + " can be sent.");
  }
  if (!Blank(form.attachmentPath)) {
    if (attachmentSize < 0) {
      problems.push_back("The attached file \"" + form.attachmentPath + "\" cannot be read.");
    } else if (static_cast<uint64_t>(attachmentSize) > kFeedbackAttachmentMax) {
      problems.push_back("The attached file is larger than 8 MB; please attach a smaller file.");
    }
  }
  if (!Blank(form.representativeEmail) && !LooksLikeEmail(form.representativeEmail)) {
    problems.push_back("The representative's e-mail address \"" + form.representativeEmail +
                       "\" does not look like an e-mail address.");
  }
  return problems;
}
