// A compact JSON writer that appends straight to a text: the form of every record file
// (members in the order written, no white space, UTF-8 as is, the short escapes). It is the one
// writer of the records; their JSON values (records.h) are read back from its output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace json {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // A member name; the value follows with the next call.
  void key(std::string_view name);
  void text(std::string_view value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void boolean(bool value);
  void null();

 private:
  void open(char c);
  void close(char c);
  void separate();

  std::string& out_;
  bool first_ = true;    // no value yet in the current container
  bool after_key_ = false;
};

// The compact text of anything with a `write(Writer&, const T&)`, and its JSON value.
template <typename T>
std::string write_text(const T& record) {
  std::string out;
  Writer w(out);
  write(w, record);
  return out;
}

template <typename T>
Ordered value_of(const T& record) {
  return Ordered::parse(write_text(record));
}

// Appends `value` as a JSON string. Invalid UTF-8 is written as U+FFFD.
void append_quoted(std::string& out, std::string_view value);

}  // namespace json
