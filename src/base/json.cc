#include "base/json.h"

#include <limits>
#include <set>
#include <vector>

namespace json {
namespace {

// Tracks the member names of every open object while the parser runs, so that a repeated name
// can be found (the DOM builder itself silently keeps the later value).
class DuplicateFinder {
 public:
  explicit DuplicateFinder(std::initializer_list<std::string_view> allowed) {
    for (auto path : allowed) allowed_.emplace(path);
  }

  bool on_event(nlohmann::detail::parse_event_t event, const Ordered& parsed) {
    using E = nlohmann::detail::parse_event_t;
    switch (event) {
      case E::object_start:
        frames_.push_back({child_path(), true, {}, {}});
        break;
      case E::array_start:
        frames_.push_back({child_path(), false, {}, {}});
        break;
      case E::key: {
        auto& frame = frames_.back();
        auto name = parsed.get<std::string>();
        if (!frame.names.insert(name).second) {
          all_duplicates_.insert(frame.path + "/" + name);
          if (!allowed_.contains(frame.path)) duplicate_ = frame.path + "/" + name;
        }
        frame.current = std::move(name);
        break;
      }
      case E::object_end:
      case E::array_end:
        frames_.pop_back();
        break;
      case E::value:
        break;
    }
    return true;
  }

  const std::string& duplicate() const { return duplicate_; }
  std::set<std::string, std::less<>>& all_duplicates() { return all_duplicates_; }

 private:
  struct Frame {
    std::string path;
    bool is_object;
    std::set<std::string> names;
    std::string current;
  };

  std::string child_path() const {
    if (frames_.empty()) return "";
    const auto& parent = frames_.back();
    return parent.path + "/" + (parent.is_object ? parent.current : std::string("*"));
  }

  std::set<std::string, std::less<>> allowed_;
  std::vector<Frame> frames_;
  std::string duplicate_;
  std::set<std::string, std::less<>> all_duplicates_;
};

// The JSON library skips a leading UTF-8 byte-order mark; JSON text has none.
bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

[[noreturn]] void fail(std::string_view what, std::string_view problem) {
  throw ReadError(std::string(what) + ": " + std::string(problem));
}

}  // namespace

std::expected<Ordered, std::string> parse_strict(
    std::string_view text, std::initializer_list<std::string_view> duplicates_allowed) {
  if (starts_with_byte_order_mark(text)) return std::unexpected(std::string("not a single JSON value"));
  DuplicateFinder finder(duplicates_allowed);
  Ordered value = Ordered::parse(
      text.begin(), text.end(),
      [&finder](int, nlohmann::detail::parse_event_t event, Ordered& parsed) {
        return finder.on_event(event, parsed);
      },
      /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("not a single JSON value"));
  if (!finder.duplicate().empty()) {
    return std::unexpected("member given twice: " + finder.duplicate());
  }
  return value;
}

std::expected<WithDuplicates, std::string> parse_with_duplicates(std::string_view text) {
  if (starts_with_byte_order_mark(text)) return std::unexpected(std::string("not a single JSON value"));
  DuplicateFinder finder({});
  Ordered value = Ordered::parse(
      text.begin(), text.end(),
      [&finder](int, nlohmann::detail::parse_event_t event, Ordered& parsed) {
        return finder.on_event(event, parsed);
      },
      /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("not a single JSON value"));
  return WithDuplicates{std::move(value), std::move(finder.all_duplicates())};
}

std::string write(const Ordered& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string write(const Sorted& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

const Ordered& as_object(const Ordered& value, std::string_view what) {
  if (!value.is_object()) fail(what, "not an object");
  return value;
}

const Ordered& as_array(const Ordered& value, std::string_view what) {
  if (!value.is_array()) fail(what, "not an array");
  return value;
}

const Ordered& required(const Ordered& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) fail(name, "missing");
  return *it;
}

const Ordered* optional(const Ordered& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string as_text(const Ordered& value, std::string_view what) {
  if (!value.is_string()) fail(what, "not a text");
  return value.get<std::string>();
}

std::string required_text(const Ordered& object, std::string_view name) {
  return as_text(required(object, name), name);
}

std::optional<std::string> optional_text(const Ordered& object, std::string_view name) {
  const Ordered* value = optional(object, name);
  if (!value) return std::nullopt;
  return as_text(*value, name);
}

bool as_bool(const Ordered& value, std::string_view what) {
  if (!value.is_boolean()) fail(what, "not a boolean");
  return value.get<bool>();
}

std::int64_t as_i64(const Ordered& value, std::string_view what) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(what, "out of range");
    }
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  fail(what, "not an integer");
}

std::uint64_t as_u64(const Ordered& value, std::string_view what) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0) fail(what, "negative");
    return static_cast<std::uint64_t>(n);
  }
  fail(what, "not an integer");
}

}  // namespace json
