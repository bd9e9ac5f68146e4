// A small JSON value with a writer and a parser: enough for the simulator's report and state file,
// and for tests that read a report back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvsim {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Json() = default;
  Json(bool value) : kind_(Kind::Bool), bool_(value) {}  // NOLINT: implicit on purpose
  Json(int value) : kind_(Kind::Number), number_(value) {}
  Json(int64_t value) : kind_(Kind::Number), number_(static_cast<double>(value)) {}
  Json(uint64_t value) : kind_(Kind::Number), number_(static_cast<double>(value)) {}
  Json(uint32_t value) : kind_(Kind::Number), number_(value) {}
  Json(double value) : kind_(Kind::Number), number_(value) {}
  Json(const char* value) : kind_(Kind::String), string_(value) {}
  Json(std::string value) : kind_(Kind::String), string_(std::move(value)) {}

  static Json Array() { Json j; j.kind_ = Kind::Array; return j; }
  static Json Object() { Json j; j.kind_ = Kind::Object; return j; }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }

  // Readers give the fallback when the value has another kind.
  bool AsBool(bool fallback = false) const { return kind_ == Kind::Bool ? bool_ : fallback; }
  double AsNumber(double fallback = 0) const { return kind_ == Kind::Number ? number_ : fallback; }
  int64_t AsInt(int64_t fallback = 0) const {
    return kind_ == Kind::Number ? static_cast<int64_t>(number_) : fallback;
  }
  const std::string& AsString() const;

  // Arrays.
  void Push(Json value);
  size_t Size() const;
  const Json& At(size_t index) const;

  // Objects: Set keeps insertion order for readable output.
  void Set(const std::string& key, Json value);
  bool Has(const std::string& key) const;
  const Json& operator[](const std::string& key) const;  // null value when absent
  const std::vector<std::pair<std::string, Json>>& Members() const { return members_; }

  // A dotted path through objects ("flash.crcMatches"); null value when any step is missing.
  const Json& Path(const std::string& dotted) const;

  std::string Dump(int indent = 2) const;

  // Parses a whole text; on failure returns false and says where in `error`.
  static bool Parse(const std::string& text, Json* out, std::string* error);

 private:
  void DumpTo(std::string& out, int indent, int depth) const;

  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace corvsim
