/*
 * Tests the feedback form's checks and its multipart encoder. Each validation case starts from
 * GoodForm, applies one change through a function pointer plus an attachment size, and expects
 * either no problem or exactly one message containing a given fragment. The multipart test
 * compares a whole body byte for byte and checks the flag Body sets when a value contains the
 * boundary.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/FeedbackForm.h"
#include "web/MultipartBody.h"

namespace {

// This form must pass on its own, so each case that changes one field isolates one problem.
FeedbackForm GoodForm() {
  FeedbackForm form;
  form.name = "Ana Lopez";
  form.company = "Field Labs";
  form.email = "ana@fieldlabs.example";
  form.description = "The update stopped at 40 %.";
  return form;
}

// Repeats raw bytes; with a two-byte UTF-8 sequence, 2048 repeats give 2048 characters in 4096
// bytes, which must still pass, so the limit counts characters, not bytes.
std::string Utf8Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

// Rejected shapes: no local part, no domain, a domain without a dot, empty domain labels, a blank
// inside and a second @.
TEST(FeedbackForm, EmailShape) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ana@fieldlabs.example", true}, {"a.b+c@x.co", true},   {"ana", false},
      {"@fieldlabs.example", false},  {"ana@", false},         {"ana@localhost", false},
      {"ana@x..example", false},       {"ana@.example", false}, {"ana@example.", false},
      {"an a@x.example", false},       {"a@b@x.example", false},
  };
  // Streaming the address names the failing input in the message.
  for (const auto& [address, good] : cases) EXPECT_EQ(LooksLikeEmail(address), good) << address;
}

TEST(FeedbackForm, ValidationNamesEachProblem) {
  struct Case {
    const char* what;
    void (*change)(FeedbackForm&);
    int64_t attachmentSize;
    std::string expected;  // part of the one message expected; empty: no problem
  };
  // Limits appear in pairs: 2048 characters pass and 2049 fail; 8 << 20 bytes pass and one more
  // fails; -1 as the size is the unreadable file; a telephone number is required only with
  // responseChoice 1.
  const std::vector<Case> cases = {
      {"good", [](FeedbackForm&) {}, 0, ""},
      {"no name", [](FeedbackForm& f) { f.name = "  "; }, 0, "Please enter your name."},
      {"no e-mail", [](FeedbackForm& f) { f.email.clear(); }, 0, "Please enter your e-mail address."},
      {"bad e-mail", [](FeedbackForm& f) { f.email = "ana at labs"; }, 0, "\"ana at labs\" does not look like"},
      {"call without number", [](FeedbackForm& f) { f.responseChoice = 1; }, 0, "telephone number"},
      {"call with number", [](FeedbackForm& f) { f.responseChoice = 1; f.telephone = "+1 555 0100"; }, 0, ""},
      {"no description", [](FeedbackForm& f) { f.description = "\n"; }, 0, "Please describe your feedback."},
      {"2048 characters", [](FeedbackForm& f) { f.description = Utf8Repeat("\xC3\xA9", 2048); }, 0, ""},
      {"2049 characters", [](FeedbackForm& f) { f.description = std::string(2049, 'x'); }, 0, "2049 characters"},
      {"file of 8 MB", [](FeedbackForm& f) { f.attachmentPath = "/tmp/a.log"; }, 8 << 20, ""},
      {"file over 8 MB", [](FeedbackForm& f) { f.attachmentPath = "/tmp/a.log"; }, (8 << 20) + 1, "larger than 8 MB"},
      {"file unreadable", [](FeedbackForm& f) { f.attachmentPath = "/tmp/a.log"; }, -1, "cannot be read"},
      {"bad representative", [](FeedbackForm& f) { f.representativeEmail = "bob"; }, 0, "representative's"},
      {"good representative", [](FeedbackForm& f) { f.representativeEmail = "bob@corvane.example"; }, 0, ""},
  };
  for (const Case& c : cases) {
    FeedbackForm form = GoodForm();
    c.change(form);
    const std::vector<std::string> problems = ValidateFeedback(form, c.attachmentSize);
    if (c.expected.empty()) {
      EXPECT_TRUE(problems.empty()) << c.what << ": " << (problems.empty() ? "" : problems[0]);
    } else {
      // ASSERT ends the whole test on a wrong count, so problems[0] below is read only when it
      // exists.
      ASSERT_EQ(problems.size(), 1u) << c.what;
      EXPECT_NE(problems[0].find(c.expected), std::string::npos) << c.what << ": " << problems[0];
    }
  }
  // Every problem at once, in the order of the form.
  EXPECT_EQ(ValidateFeedback(FeedbackForm{}, 0),
            (std::vector<std::string>{"Please enter your name.", "Please enter your e-mail address.",
                                      "Please describe your feedback."}));
}

// Fields get a UTF-8 text/plain part type, file parts keep the type given, double quotes in a
// filename become underscores, each part's content is followed by CRLF before the next delimiter,
// and the last delimiter ends with "--".
TEST(MultipartBody, FramesFieldsAndFiles) {
  MultipartBody body("XyZ");
  body.AddField("name", "Ana");
  body.AddFile("log", "HQ-3 \"Sensor\".errors.txt", "text/plain", "line 1\r\nline 2\r\n");
  bool clean = false;
  EXPECT_EQ(body.ContentType(), "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(body.Body(&clean),
            "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "\r\nAna\r\n"
            "--XyZ\r\nContent-Disposition: form-data; name=\"log\"; filename=\"HQ-3 _Sensor_.errors.txt\"\r\n"
            "Content-Type: text/plain\r\n\r\nline 1\r\nline 2\r\n\r\n"
            "--XyZ--\r\n");
  EXPECT_TRUE(clean);

  // A value containing the boundary still yields a body; the clash is reported only through the
  // flag.
  MultipartBody clash("XyZ");
  clash.AddField("description", "text with --XyZ inside");
  clash.Body(&clean);
  EXPECT_FALSE(clean);
}
