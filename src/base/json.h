// The one JSON layer of the program.
//
// Records are written with `Ordered` (members in declaration order, compact, UTF-8 as is) and
// read strictly: one value, only whitespace after it, no member named twice in an object, and
// members of the exact kind and range the record asks for. Request bodies use `Sorted`, whose
// objects keep their members in ascending byte order of the names.
//
// Every reader here takes time and memory in proportion to its text, and refuses a document
// whose arrays and objects nest more than kMaxDepth levels deep. The library copies, compares
// and writes values by recursion, so a value read here can be copied, compared and written on
// any thread's stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json {

using Ordered = nlohmann::ordered_json;
using Sorted = nlohmann::json;

// Why a document could not be read. Never shown to the user.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects a reader accepts; far beyond any record.
inline constexpr std::size_t kMaxDepth = 512;

// Parses `text` as one JSON value. Any member named twice in one object makes the document
// unreadable, except in the objects found at the JSON pointers listed in `duplicates_allowed`
// (there the later value wins).
std::expected<Ordered, std::string> parse_strict(
    std::string_view text, std::initializer_list<std::string_view> duplicates_allowed = {});

// Parses `text` as one JSON value and reports, instead of refusing, the members named twice
// (as JSON pointers with "*" for array elements, e.g. "/targets/*/source"); the later value
// is kept. For readers that must name the repeated field in their error.
struct WithDuplicates {
  Ordered value;
  std::set<std::string, std::less<>> duplicates;
};
std::expected<WithDuplicates, std::string> parse_with_duplicates(std::string_view text);

// Parses `text` as one JSON value; a member named twice keeps its later value. For outside
// documents that are not records (any reply value, transcript lines).
std::expected<Ordered, std::string> parse_lenient(std::string_view text);

// Compact text of a value. Never throws: an invalid UTF-8 sequence in a text is written as
// U+FFFD.
std::string write(const Ordered& value);
std::string write(const Sorted& value);

// Field access for record readers. Each throws ReadError when the document does not have the
// required shape; the record reader's entry point turns that into an error value.
const Ordered& as_object(const Ordered& value, std::string_view what);
const Ordered& as_array(const Ordered& value, std::string_view what);
const Ordered& required(const Ordered& object, std::string_view name);
// The member, or nullptr when it is missing or null.
const Ordered* optional(const Ordered& object, std::string_view name);
std::string as_text(const Ordered& value, std::string_view what);
// A required text member, and an optional one (missing or null: none).
std::string required_text(const Ordered& object, std::string_view name);
std::optional<std::string> optional_text(const Ordered& object, std::string_view name);
bool as_bool(const Ordered& value, std::string_view what);
std::int64_t as_i64(const Ordered& value, std::string_view what);
std::uint64_t as_u64(const Ordered& value, std::string_view what);

// Runs `read` (which may throw ReadError or nlohmann errors) and returns its value or the error.
template <typename F>
auto read_guarded(F&& read) -> std::expected<decltype(read()), std::string> {
  try {
    return read();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace json
