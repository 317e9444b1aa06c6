#include "base/json.h"

#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace json {
namespace {

// What the builder does with a member named twice in one object.
enum class Duplicates {
  Refuse,  // the document is unreadable, except in the objects listed as allowed
  Report,  // the later value is kept and the member's path noted
  Keep,    // the later value is kept
};

// An object's members as the vector they are kept in, for access by position.
using Members = Ordered::object_t::Container;

Members& members_of(Ordered& object) { return object.get_ref<Ordered::object_t&>(); }

// Builds the value from the parser's events, so that a document is refused as soon as it
// nests too deep or names a member twice, and so that every step costs time in proportion to
// its own input: an object's members are appended without a search (the library's own
// ordered map looks every name up among all earlier ones), and a member's path is put
// together only when it is reported.
class Builder {
 public:
  using string_t = Ordered::string_t;
  using number_integer_t = Ordered::number_integer_t;
  using number_unsigned_t = Ordered::number_unsigned_t;
  using number_float_t = Ordered::number_float_t;
  using binary_t = Ordered::binary_t;

  Builder(Duplicates mode, std::initializer_list<std::string_view> allowed) : mode_(mode) {
    for (auto path : allowed) allowed_.emplace(path);
  }

  bool null() { return put(Ordered(nullptr)); }
  bool boolean(bool value) { return put(Ordered(value)); }
  bool number_integer(number_integer_t value) { return put(Ordered(value)); }
  bool number_unsigned(number_unsigned_t value) { return put(Ordered(value)); }
  bool number_float(number_float_t value, const string_t&) { return put(Ordered(value)); }
  bool string(string_t& value) { return put(Ordered(std::move(value))); }
  bool binary(binary_t&) { return fail("not a single JSON value"); }

  bool start_object(std::size_t) { return open(Ordered::object()); }
  bool start_array(std::size_t) { return open(Ordered::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Frame& frame = frames_.back();
    Members& members = members_of(*frame.value);
    if (const std::optional<std::size_t> earlier = frame.find(members, name)) {
      switch (mode_) {
        case Duplicates::Refuse:
          if (!frame.duplicates_allowed) return fail("member given twice: " + path_of(name));
          break;
        case Duplicates::Report:
          reported_.insert(path_of(name));
          break;
        case Duplicates::Keep:
          break;
      }
      // As the library does: the later value takes the earlier one's place.
      frame.current = *earlier;
      return true;
    }
    members.emplace_back(std::move(name), nullptr);
    frame.current = members.size() - 1;
    frame.note(members);
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return fail("not a single JSON value");
  }

  Ordered& value() { return root_; }
  const std::string& error() const { return error_; }
  std::set<std::string, std::less<>>& reported() { return reported_; }

 private:
  // One open object or array.
  struct Frame {
    Ordered* value;
    std::string_view segment;  // how its parent names it: a member's name, or "*" in an array
    // Its path while that may still be one of the allowed paths (which are short), else none.
    std::optional<std::string> short_path;
    bool duplicates_allowed = false;
    std::size_t current = 0;  // in an object: the member whose value comes next
    // Member name to position, kept once an object is too large to search by scanning.
    std::unordered_map<std::string_view, std::size_t> index;

    static constexpr std::size_t kScanLimit = 16;

    std::optional<std::size_t> find(const Members& members, std::string_view name) const {
      if (members.size() <= kScanLimit) {
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (members[i].first == name) return i;
        }
        return std::nullopt;
      }
      auto it = index.find(name);
      if (it == index.end()) return std::nullopt;
      return it->second;
    }

    // Records the member just appended. The index refers to the members' own names, so it is
    // rebuilt whenever the members move to a larger block.
    void note(const Members& members) {
      if (members.size() <= kScanLimit) return;
      if (index.size() + 1 != members.size() || members.data() != indexed_block) {
        index.clear();
        for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        indexed_block = members.data();
      } else {
        index.emplace(members.back().first, members.size() - 1);
      }
    }
    const void* indexed_block = nullptr;
  };

  // Where the next value of the innermost open object goes.
  Ordered& slot(Frame& frame) {
    return members_of(*frame.value)[frame.current].second;
  }

  bool put(Ordered&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_object()) {
      slot(frame) = std::move(value);
    } else {
      frame.value->get_ref<Ordered::array_t&>().push_back(std::move(value));
    }
    return true;
  }

  bool open(Ordered&& container) {
    if (frames_.size() >= kMaxDepth) {
      return fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    Frame frame{};
    if (frames_.empty()) {
      root_ = std::move(container);
      frame.value = &root_;
      frame.short_path = "";
    } else {
      Frame& parent = frames_.back();
      if (parent.value->is_object()) {
        Ordered& target = slot(parent);
        target = std::move(container);
        frame.value = &target;
        frame.segment = members_of(*parent.value)[parent.current].first;
      } else {
        auto& items = parent.value->get_ref<Ordered::array_t&>();
        items.push_back(std::move(container));
        frame.value = &items.back();
        frame.segment = "*";
      }
      if (parent.short_path) {
        std::string path = *parent.short_path + "/" + std::string(frame.segment);
        if (may_be_allowed(path)) frame.short_path = std::move(path);
      }
    }
    frame.duplicates_allowed = frame.short_path && allowed_.contains(*frame.short_path);
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  bool may_be_allowed(std::string_view path) const {
    for (const auto& allowed : allowed_) {
      if (allowed.starts_with(path)) return true;
    }
    return false;
  }

  // The JSON pointer of a member of the innermost open object, "*" standing for array elements.
  std::string path_of(std::string_view name) const {
    std::string path;
    for (std::size_t i = 1; i < frames_.size(); ++i) path.append("/").append(frames_[i].segment);
    return path.append("/").append(name);
  }

  bool fail(std::string problem) {
    if (error_.empty()) error_ = std::move(problem);
    return false;
  }

  Duplicates mode_;
  std::set<std::string, std::less<>> allowed_;
  Ordered root_;
  std::vector<Frame> frames_;
  std::string error_;
  std::set<std::string, std::less<>> reported_;
};

// The JSON library skips a leading UTF-8 byte-order mark; JSON text has none.
bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

// Runs the parser over `text`; the builder holds the value or the error.
bool build(std::string_view text, Builder& builder) {
  if (starts_with_byte_order_mark(text)) return false;
  return Ordered::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
}

std::string error_of(const Builder& builder) {
  return builder.error().empty() ? std::string("not a single JSON value") : builder.error();
}

[[noreturn]] void fail(std::string_view what, std::string_view problem) {
  throw ReadError(std::string(what) + ": " + std::string(problem));
}

}  // namespace

std::expected<Ordered, std::string> parse_strict(
    std::string_view text, std::initializer_list<std::string_view> duplicates_allowed) {
  Builder builder(Duplicates::Refuse, duplicates_allowed);
  if (!build(text, builder)) return std::unexpected(error_of(builder));
  return std::move(builder.value());
}

std::expected<WithDuplicates, std::string> parse_with_duplicates(std::string_view text) {
  Builder builder(Duplicates::Report, {});
  if (!build(text, builder)) return std::unexpected(error_of(builder));
  return WithDuplicates{std::move(builder.value()), std::move(builder.reported())};
}

std::expected<Ordered, std::string> parse_lenient(std::string_view text) {
  Builder builder(Duplicates::Keep, {});
  if (!build(text, builder)) return std::unexpected(error_of(builder));
  return std::move(builder.value());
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
