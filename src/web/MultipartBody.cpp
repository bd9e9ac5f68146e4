/*
 * Collects parts as prepared header blocks with their content and joins them into a
 * multipart/form-data body only when Body() is called, so one boundary fixed at construction
 * serves every part.
 */
#include "web/MultipartBody.h"

std::string QuotedHeaderValue(const std::string& value) {
  std::string safe;
  for (char c : value) {
    // Replacing keeps the length, and a value such as a"b can neither close the quoted string
    // early nor start a new header line.
    if (c == '"' || c == '\r' || c == '\n' || c == '\\') {
      safe += '_';
    } else {
      safe += c;
    }
  }
  return safe;
}

void MultipartBody::AddField(const std::string& name, const std::string& value) {
  parts_.push_back({"Content-Disposition: form-data; name=\"" + QuotedHeaderValue(name) +
                        "\"\r\nContent-Type: text/plain; charset=utf-8\r\n",
                    value});
}

void MultipartBody::AddFile(const std::string& name, const std::string& fileName, const std::string& contentType,
                            const std::string& content) {
  parts_.push_back({"Content-Disposition: form-data; name=\"" + QuotedHeaderValue(name) + "\"; filename=\"" +
                        QuotedHeaderValue(fileName) + "\"\r\nContent-Type: " + contentType + "\r\n",
                    content});
}

std::string MultipartBody::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::string MultipartBody::Body(bool* ok) const {
  std::string body;
  bool clean = true;
  const std::string delimiter = "--" + boundary_;
  for (const Part& part : parts_) {
    // Only contents are searched for the delimiter; each part is the delimiter line, its headers
    // (already ending in CRLF), a blank line, then the content.
    if (part.content.find(delimiter) != std::string::npos) clean = false;
    body += delimiter + "\r\n" + part.headers + "\r\n" + part.content + "\r\n";
  }
  body += delimiter + "--\r\n";
  if (ok != nullptr) *ok = clean;
  return body;
}
