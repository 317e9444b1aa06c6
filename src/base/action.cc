#include "base/action.h"

#include <optional>

namespace engine {
namespace {

using json::Ordered;

std::string missing(std::string_view field) { return "missing field `" + std::string(field) + "`"; }
std::string duplicate(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}
std::string invalid(const Ordered& found, std::string_view what) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(what);
}

// The members of an action other than "type" (or the array form's elements after the tag),
// looked up by field name.
class Fields {
 public:
  // Object form: every member, in order.
  Fields(std::vector<std::pair<std::string, const Ordered*>> members,
         const std::set<std::string, std::less<>>* duplicates, std::string prefix)
      : members_(std::move(members)), duplicates_(duplicates), prefix_(std::move(prefix)) {}
  // Array form: positional values for the variant's field names.
  Fields(const std::vector<std::string_view>& names, const Ordered& array) {
    for (std::size_t i = 0; i < names.size() && i + 1 < array.size(); ++i) {
      members_.emplace_back(std::string(names[i]), &array[i + 1]);
    }
  }

  std::expected<const Ordered*, std::string> one(std::string_view name) const {
    const Ordered* found = nullptr;
    for (const auto& [member, value] : members_) {
      if (member != name) continue;
      if (found) return std::unexpected(duplicate(name));
      found = value;
    }
    if (!found) return std::unexpected(missing(name));
    if (duplicates_ && duplicates_->contains(prefix_ + std::string(name))) {
      return std::unexpected(duplicate(name));
    }
    return found;
  }

  std::expected<bool, std::string> boolean(std::string_view name) const {
    auto value = one(name);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return std::unexpected(invalid(**value, "a boolean"));
    return (*value)->get<bool>();
  }

  std::expected<std::string, std::string> text(std::string_view name) const {
    auto value = one(name);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(invalid(**value, "a string"));
    return (*value)->get<std::string>();
  }

 private:
  std::vector<std::pair<std::string, const Ordered*>> members_;
  const std::set<std::string, std::less<>>* duplicates_ = nullptr;
  std::string prefix_;
};

// Field names of the variants that have fields, in declaration order (the array form).
std::vector<std::string_view> field_names(std::size_t tag) {
  switch (tag) {
    case 5: return {"paused"};
    case 6: return {"bundleId", "private"};
    case 7:
    case 8:
    case 10: return {"enabled"};
    case 12: return {"bundleId"};
    case 14: return {"day"};
    case 17: return {"projectId", "targets"};
    default: return {};
  }
}

std::expected<Action, std::string> read_variant(std::size_t tag, const Fields& f,
                                               const std::set<std::string, std::less<>>& duplicates) {
  using namespace action;
  auto fail = [](const std::string& e) { return std::unexpected(e); };
  switch (tag) {
    case 0: return Connect{};
    case 1: return CancelPairing{};
    case 2: return OpenPairing{};
    case 3: return Disconnect{};
    case 4: return SyncNow{};
    case 5: {
      auto paused = f.boolean("paused");
      if (!paused) return fail(paused.error());
      return SetPaused{*paused};
    }
    case 6: {
      auto id = f.text("bundleId");
      if (!id) return fail(id.error());
      auto is_private = f.boolean("private");
      if (!is_private) return fail(is_private.error());
      return SetPrivateApp{std::move(*id), *is_private};
    }
    case 7:
    case 8:
    case 10: {
      auto enabled = f.boolean("enabled");
      if (!enabled) return fail(enabled.error());
      if (tag == 7) return SetLaunchAtLogin{*enabled};
      if (tag == 8) return SetBeta{*enabled};
      return SetAgentContext{*enabled};
    }
    case 9: return CheckUpdates{};
    case 11: return RequestAccessibility{};
    case 12: {
      auto id = f.text("bundleId");
      if (!id) return fail(id.error());
      return RequestBrowserAccess{std::move(*id)};
    }
    case 13: return OpenKelvo{};
    case 14: {
      auto day = f.text("day");
      if (!day) return fail(day.error());
      return OpenToday{std::move(*day)};
    }
    case 15: return ClearHistory{};
    case 16: return LoadProjects{};
    case 17: {
      auto project = f.text("projectId");
      if (!project) return fail(project.error());
      auto targets_value = f.one("targets");
      if (!targets_value) return fail(targets_value.error());
      auto targets = read_rule_targets(**targets_value, duplicates);
      if (!targets) return fail(targets.error());
      return AssignProject{std::move(*project), std::move(*targets)};
    }
    default: return fail("unknown variant");
  }
}

}  // namespace

std::string describe_json_value(const Ordered& value) {
  switch (value.type()) {
    case Ordered::value_t::null: return "null";
    case Ordered::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Ordered::value_t::number_integer:
    case Ordered::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Ordered::value_t::number_float: {
      std::string text = value.dump();
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Ordered::value_t::string: return "string " + json::write(value);
    case Ordered::value_t::array: return "sequence";
    case Ordered::value_t::object: return "map";
    default: return "value";
  }
}

std::expected<std::size_t, std::string> read_action_tag(const Ordered& value) {
  if (!value.is_string()) return std::unexpected(invalid(value, "variant identifier"));
  const auto tag = value.get<std::string>();
  for (std::size_t i = 0; i < std::size(kActionTags); ++i) {
    if (kActionTags[i] == tag) return i;
  }
  std::string list = "one of ";
  for (std::size_t i = 0; i < std::size(kActionTags); ++i) {
    if (i > 0) list += ", ";
    list += "`" + std::string(kActionTags[i]) + "`";
  }
  return std::unexpected("unknown variant `" + tag + "`, expected " + list);
}

std::expected<std::vector<RuleTarget>, std::string> read_rule_targets(
    const Ordered& value, const std::set<std::string, std::less<>>& duplicates) {
  if (!value.is_array()) return std::unexpected(invalid(value, "a sequence"));
  std::vector<RuleTarget> targets;
  for (const auto& element : value) {
    std::optional<Fields> fields;
    if (element.is_object()) {
      std::vector<std::pair<std::string, const Ordered*>> members;
      for (auto it = element.begin(); it != element.end(); ++it) members.emplace_back(it.key(), &*it);
      fields.emplace(std::move(members), &duplicates, "/targets/*/");
    } else if (element.is_array()) {
      // [source, pattern]
      std::vector<std::pair<std::string, const Ordered*>> members;
      if (!element.empty()) members.emplace_back("source", &element[0]);
      if (element.size() > 1) members.emplace_back("pattern", &element[1]);
      fields.emplace(std::move(members), nullptr, "");
    } else {
      return std::unexpected(invalid(element, "struct RuleTarget"));
    }
    auto source = fields->text("source");
    if (!source) return std::unexpected(source.error());
    auto pattern = fields->text("pattern");
    if (!pattern) return std::unexpected(pattern.error());
    targets.push_back({std::move(*source), std::move(*pattern)});
  }
  return targets;
}

std::expected<Action, std::string> read_action(
    const Ordered& value, const std::set<std::string, std::less<>>& duplicates) {
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(missing("type"));
    auto tag = read_action_tag(value[0]);
    if (!tag) return std::unexpected(tag.error());
    return read_variant(*tag, Fields(field_names(*tag), value), duplicates);
  }
  if (!value.is_object()) return std::unexpected(invalid(value, "internally tagged enum Action"));
  if (duplicates.contains("/type")) return std::unexpected(duplicate("type"));
  const Ordered* type = nullptr;
  std::vector<std::pair<std::string, const Ordered*>> kept;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "type") {
      if (type) return std::unexpected(duplicate("type"));
      type = &*it;
    } else {
      kept.emplace_back(it.key(), &*it);
    }
  }
  if (!type) return std::unexpected(missing("type"));
  auto tag = read_action_tag(*type);
  if (!tag) return std::unexpected(tag.error());
  return read_variant(*tag, Fields(std::move(kept), &duplicates, "/"), duplicates);
}

}  // namespace engine
