#include "lib/commands.h"

#include "api/blocks.h"
#include "base/action.h"
#include "base/records.h"

namespace lib {
namespace {

std::string argument_error(std::string_view key, std::string_view command,
                           const std::string& message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + message;
}

std::expected<const json::Ordered*, std::string> argument(const json::Ordered& args,
                                                          std::string_view key,
                                                          std::string_view command) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return std::unexpected(argument_error(key, command, "missing required key " + std::string(key)));
}

std::expected<std::string, std::string> text_argument(const json::Ordered& args,
                                                      std::string_view key,
                                                      std::string_view command) {
  auto value = argument(args, key, command);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) {
    return std::unexpected(argument_error(
        key, command,
        "invalid type: " + engine::describe_json_value(**value) + ", expected a string"));
  }
  return (*value)->get<std::string>();
}

}  // namespace

json::Ordered cmd_state(engine::Shared& shared, std::int64_t now) {
  auto section = shared.lock();
  engine::Snapshot snapshot = engine::Shared::snapshot(*section, now);
  section.publish_if_changed(now);
  return engine::to_json(snapshot);
}

Reply cmd_day(engine::Shared& shared, const json::Ordered& args, std::int64_t now) {
  auto date = text_argument(args, "date", "day");
  if (!date) return std::unexpected(date.error());
  auto section = shared.lock();
  std::vector<engine::Span> spans = section->store.spans_of_day(*date);
  section.publish_if_changed(now);
  return engine::to_json(spans);
}

Reply cmd_blocks(const engine::ActionContext& context, const json::Ordered& args) {
  auto date = text_argument(args, "date", "blocks");
  if (!date) return std::unexpected(date.error());
  api::Link link = context.link;
  return api::blocks(link, *date);
}

Reply cmd_act(const engine::ActionContext& context, const json::Ordered& args) {
  auto value = argument(args, "action", "act");
  if (!value) return std::unexpected(value.error());
  // The page's messages arrive as JSON values, in which a member cannot be named twice.
  auto action = engine::read_action(**value);
  if (!action) return std::unexpected(argument_error("action", "act", action.error()));
  engine::ActionContext own = context;
  try {
    engine::run_action(own, std::move(*action));
  } catch (const std::exception&) {
    // A failure inside shows in the next snapshot, never as a rejection.
  }
  return nullptr;
}

Reply invoke(const engine::ActionContext& context, std::string_view command,
             const json::Ordered& args) {
  engine::Shared shared = context.link.engine;
  if (command == "state") return cmd_state(shared, context.link.now());
  if (command == "day") return cmd_day(shared, args, context.link.now());
  if (command == "blocks") return cmd_blocks(context, args);
  if (command == "act") return cmd_act(context, args);
  return std::unexpected("unknown command " + std::string(command));
}

}  // namespace lib
