// A yes/no flag that one thread sets while another reads it (the request to stop a run). Unlike a
// bare std::atomic it can be copied with the struct that holds it; a copy takes the current value.
#pragma once

#include <atomic>

class SharedFlag {
 public:
  SharedFlag(bool value = false) : value_(value) {}  // implicit: it stands in for a plain bool
  SharedFlag(const SharedFlag& other) : value_(other.value_.load()) {}
  SharedFlag& operator=(const SharedFlag& other) {
    value_.store(other.value_.load());
    return *this;
  }
  SharedFlag& operator=(bool value) {
    value_.store(value);
    return *this;
  }
  operator bool() const { return value_.load(); }

 private:
  std::atomic<bool> value_;
};
