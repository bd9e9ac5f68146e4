// What the user fills in on the feedback form, and the checks made before it is sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kFeedbackDescriptionMax = 2048;          // characters
inline constexpr uint64_t kFeedbackAttachmentMax = 8ull << 20;   // bytes (8 MB)
inline constexpr long kFeedbackLogTail = 32768;                  // bytes of the log sent along

// The response choices and feedback types offered, in the order shown.
inline constexpr const char* kResponseChoices[] = {"Reply by e-mail", "Reply by telephone", "No reply needed"};
inline constexpr const char* kFeedbackTypes[] = {"Problem report", "Question", "Suggestion", "Other"};

struct FeedbackForm {
  std::string name;
  std::string company;
  std::string email;
  std::string telephone;
  int responseChoice = 0;   // index into kResponseChoices
  int feedbackType = 0;     // index into kFeedbackTypes
  std::string description;  // UTF-8
  std::string attachmentPath;
  std::string representativeEmail;
};

// A plausible address: one "@", something before it, and a dotted domain without blanks.
bool LooksLikeEmail(const std::string& address);

// Number of characters (not bytes) of a UTF-8 text.
size_t Utf8Length(const std::string& text);

// One message per problem, in the order of the form; empty when the form may be sent.
// `attachmentSize` is the attached file's size in bytes, or negative when it cannot be read.
std::vector<std::string> ValidateFeedback(const FeedbackForm& form, int64_t attachmentSize);
