#include "shell/ipc.h"

namespace shell {

bool is_own_page(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> asset_key(std::string_view uri, std::string_view index_key) {
  if (!is_own_page(uri)) return std::nullopt;
  std::string_view path = uri.substr(kPageOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") return std::string(index_key);
  return std::string(path);
}

bool keys_equal(std::string_view expected, std::string_view given) {
  // Every byte of the expected key is looked at, whatever the given text holds.
  unsigned difference = expected.size() == given.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(expected[i]);
    const unsigned char b = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0 && !expected.empty();
}

std::expected<InvokeMessage, std::string> read_invoke(const PageMessage& message,
                                                      std::string_view invoke_key) {
  InvokeMessage invoke;
  std::optional<std::string> key = message.text("key");
  if (!key) return std::unexpected(std::string("invalid message: `key` is not a text"));
  if (!keys_equal(invoke_key, *key)) return std::unexpected(std::string("invalid invoke key"));
  invoke.key = std::move(*key);

  std::optional<std::string> command = message.text("cmd");
  if (!command) return std::unexpected(std::string("invalid message: `cmd` is not a text"));
  invoke.command = std::move(*command);

  const std::optional<std::string> args = message.json("args");
  if (!args) return std::unexpected(std::string("invalid message: `args` cannot be read"));
  if (args->size() > kMaxArgsBytes) {
    return std::unexpected("invalid message: `args` is longer than " +
                           std::to_string(kMaxArgsBytes) + " bytes");
  }
  if (args->empty()) return invoke;
  auto parsed = json::parse_strict(*args);
  if (!parsed) return std::unexpected("invalid message: args: " + parsed.error());
  if (!parsed->is_object()) return std::unexpected(std::string("invalid message: `args` is not an object"));
  invoke.args = std::move(*parsed);
  return invoke;
}

std::string reply_value(const json::Ordered& value) {
  json::Ordered reply = json::Ordered::object();
  reply["ok"] = value;
  return json::write(reply);
}

std::string reply_error(std::string_view text) {
  json::Ordered reply = json::Ordered::object();
  reply["error"] = std::string(text);
  return json::write(reply);
}

}  // namespace shell
