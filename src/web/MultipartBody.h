// Builds a multipart/form-data request body: text fields and files, each in its own part.
#pragma once

#include <string>
#include <vector>

class MultipartBody {
 public:
  // `boundary` must not occur in any part (Body() tells when it does, so pick another).
  explicit MultipartBody(std::string boundary) : boundary_(std::move(boundary)) {}

  void AddField(const std::string& name, const std::string& value);
  void AddFile(const std::string& name, const std::string& fileName, const std::string& contentType,
               const std::string& content);

  // "multipart/form-data; boundary=..."
  std::string ContentType() const;
  // The finished body; false in `ok` when the boundary turned up inside a part.
  std::string Body(bool* ok = nullptr) const;

 private:
  struct Part {
    std::string headers;
    std::string content;
  };
  std::string boundary_;
  std::vector<Part> parts_;
};

// Makes a header value safe to put between quotes (no quotes, no line breaks).
std::string QuotedHeaderValue(const std::string& value);
