/*
 * Holds a small JSON value type and its text form. Parser is a recursive-descent reader over a
 * borrowed string, with one position and one error message; Json::Parse runs it and hands out the
 * value only on success. The lookups At, operator[], Path and AsString return a shared null or
 * empty string instead of failing, so callers can chain them over missing data. DumpTo writes
 * values back, compact or indented, and escapes strings so that each byte outside printable ASCII
 * survives a round trip through ParseString.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvsim {

namespace {

// The one null returned by reference for every missing element or key; it lives for the whole
// program, so references to it stay valid.
const Json& NullValue() {
  static const Json kNull;
  return kNull;
}

void AppendEscaped(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Bytes outside printable ASCII are kept byte-exact as \u00XX.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

class Parser {
 public:
  // text_ is a reference, so the string must outlive the parser; Json::Parse keeps both on its own
  // stack.
  explicit Parser(const std::string& text) : text_(text) {}

  bool ParseDocument(Json* out, std::string* error) {
    SkipSpace();
    if (!ParseValue(out, 0)) {
      // The offset is where parsing stopped, after whatever the failing step had already consumed.
      if (error) *error = error_ + " at offset " + std::to_string(pos_);
      return false;
    }
    SkipSpace();
    if (pos_ != text_.size()) {
      if (error) *error = "trailing characters at offset " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  bool Fail(const char* what) {
    error_ = what;
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  bool Literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    // Only a prefix is compared, so "trueX" yields true and leaves 'X' for the caller to reject.
    if (text_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }

  bool ParseValue(Json* out, int depth) {
    // A value inside more than 64 nested arrays or objects is refused, which bounds the recursion
    // through ParseValue, ParseArray and ParseObject.
    if (depth > 64) return Fail("nesting too deep");
    if (pos_ >= text_.size()) return Fail("unexpected end");
    char c = text_[pos_];
    if (c == '{') return ParseObject(out, depth);
    if (c == '[') return ParseArray(out, depth);
    if (c == '"') {
      std::string s;
      if (!ParseString(&s)) return false;
      *out = Json(std::move(s));
      return true;
    }
    if (Literal("true")) { *out = Json(true); return true; }
    if (Literal("false")) { *out = Json(false); return true; }
    if (Literal("null")) { *out = Json(); return true; }
    return ParseNumber(out);
  }

  bool ParseNumber(Json* out) {
    const char* begin = text_.c_str() + pos_;
    char* end = nullptr;
    // Whatever std::strtod reads from here is the number, e.g. "-1.5e3" gives -1500; the string's
    // terminating zero stops it at the end of the text.
    double value = std::strtod(begin, &end);
    if (end == begin) return Fail("value expected");
    pos_ += static_cast<size_t>(end - begin);
    *out = Json(value);
    return true;
  }

  bool ParseHex4(unsigned* value) {
    if (pos_ + 4 > text_.size()) return Fail("short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      // Four hex digits in either case, high digit first, so "00e9" gives 0xE9; each step advances
      // pos_ even when a digit turns out bad.
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return Fail("bad \\u escape");
    }
    *value = v;
    return true;
  }

  bool ParseString(std::string* out) {
    // Callers have already checked that pos_ is on the quote.
    ++pos_;  // opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the last character falls through to the unterminated-string failure.
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'u': {
          unsigned v = 0;
          if (!ParseHex4(&v)) return false;
          // Values below 0x100 become one raw byte, which matches AppendEscaped; larger values are
          // encoded as UTF-8, e.g. 0x416 becomes 0xD0 0x96.
          if (v < 0x100) {
            *out += static_cast<char>(v);  // byte-exact round trip of what the writer produced
          } else if (v < 0x800) {
            *out += static_cast<char>(0xC0 | (v >> 6));
            *out += static_cast<char>(0x80 | (v & 0x3F));
          } else {
            *out += static_cast<char>(0xE0 | (v >> 12));
            *out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (v & 0x3F));
          }
          break;
        }
        default: return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }

  bool ParseArray(Json* out, int depth) {
    ++pos_;
    *out = Json::Array();
    SkipSpace();
    // An empty array closes at once, while "[1,]" fails because the text after the comma is parsed
    // as a value and ']' is not one.
    if (pos_ < text_.size() && text_[pos_] == ']') { ++pos_; return true; }
    while (true) {
      SkipSpace();
      Json item;
      if (!ParseValue(&item, depth + 1)) return false;
      out->Push(std::move(item));
      SkipSpace();
      if (pos_ >= text_.size()) return Fail("unterminated array");
      char c = text_[pos_++];
      if (c == ']') return true;
      if (c != ',') return Fail("',' or ']' expected");
    }
  }

  bool ParseObject(Json* out, int depth) {
    ++pos_;
    *out = Json::Object();
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') { ++pos_; return true; }
    while (true) {
      SkipSpace();
      // Keys must be strings; a repeated key replaces the earlier value through Set and keeps its
      // first position.
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("key expected");
      std::string key;
      if (!ParseString(&key)) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("':' expected");
      ++pos_;
      SkipSpace();
      Json value;
      if (!ParseValue(&value, depth + 1)) return false;
      out->Set(key, std::move(value));
      SkipSpace();
      if (pos_ >= text_.size()) return Fail("unterminated object");
      char c = text_[pos_++];
      if (c == '}') return true;
      if (c != ',') return Fail("',' or '}' expected");
    }
  }

  const std::string& text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

const std::string& Json::AsString() const {
  static const std::string kEmpty;
  // Values that are not strings read as an empty string instead of failing.
  return kind_ == Kind::String ? string_ : kEmpty;
}

void Json::Push(Json value) {
  // Pushing onto any value turns it into an array, so a default null becomes an array with its
  // first item.
  kind_ = Kind::Array;
  items_.push_back(std::move(value));
}

size_t Json::Size() const {
  if (kind_ == Kind::Array) return items_.size();
  if (kind_ == Kind::Object) return members_.size();
  return 0;
}

const Json& Json::At(size_t index) const {
  // An index out of range, or a value that is not an array, gives the shared null.
  return (kind_ == Kind::Array && index < items_.size()) ? items_[index] : NullValue();
}

void Json::Set(const std::string& key, Json value) {
  kind_ = Kind::Object;
  // The linear search keeps members in insertion order, and Dump writes them in that order.
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  members_.emplace_back(key, std::move(value));
}

bool Json::Has(const std::string& key) const {
  for (const auto& member : members_) {
    if (member.first == key) return true;
  }
  return false;
}

const Json& Json::operator[](const std::string& key) const {
  for (const auto& member : members_) {
    if (member.first == key) return member.second;
  }
  return NullValue();
}

const Json& Json::Path(const std::string& dotted) const {
  const Json* node = this;
  size_t start = 0;
  // Each dot-separated key is looked up in turn, e.g. "device.rate" reads member "rate" of member
  // "device"; a missing key ends the walk with null, and a trailing dot looks up the empty key.
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    std::string key = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    node = &(*node)[key];
    if (node->IsNull() || dot == std::string::npos) return *node;
    start = dot + 1;
  }
  return *node;
}

void Json::DumpTo(std::string& out, int indent, int depth) const {
  auto newline = [&](int d) {
    // With indent 0 or less no line breaks or padding are written, which gives the compact form.
    if (indent <= 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += bool_ ? "true" : "false"; break;
    case Kind::Number: {
      char buf[40];
      // Whole numbers below 1e15 in magnitude print as integers (3.0 gives "3"), other finite
      // values keep three decimals (2.5 gives "2.500"), and NaN or infinity prints as 0.
      if (std::isfinite(number_) && number_ == std::floor(number_) && std::fabs(number_) < 1e15) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(number_));
      } else if (std::isfinite(number_)) {
        std::snprintf(buf, sizeof buf, "%.3f", number_);
      } else {
        std::snprintf(buf, sizeof buf, "0");
      }
      out += buf;
      break;
    }
    case Kind::String: AppendEscaped(out, string_); break;
    case Kind::Array:
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        newline(depth + 1);
        items_[i].DumpTo(out, indent, depth + 1);
      }
      // Empty containers stay "[]" or "{}" with no line break inside.
      if (!items_.empty()) newline(depth);
      out += ']';
      break;
    case Kind::Object:
      out += '{';
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        newline(depth + 1);
        AppendEscaped(out, members_[i].first);
        // Indented output puts a space after the colon; compact output does not.
        out += indent > 0 ? ": " : ":";
        members_[i].second.DumpTo(out, indent, depth + 1);
      }
      if (!members_.empty()) newline(depth);
      out += '}';
      break;
  }
}

std::string Json::Dump(int indent) const {
  std::string out;
  DumpTo(out, indent, 0);
  return out;
}

bool Json::Parse(const std::string& text, Json* out, std::string* error) {
  Parser parser(text);
  Json value;
  // out is assigned only after a fully successful parse, so a failed parse leaves the caller's
  // value as it was.
  if (!parser.ParseDocument(&value, error)) return false;
  *out = std::move(value);
  return true;
}

}  // namespace corvsim
