// The page bridge's message reader and the action it carries. The input gives the message's
// members: flags, then key, command and arguments cut at 0xFF bytes.
#include "base/action.h"
#include "fuzz_support.h"
#include "shell/ipc.h"

namespace {

class Message final : public shell::PageMessage {
 public:
  Message(std::uint8_t flags, std::string_view key, std::string_view command, std::string_view args)
      : flags_(flags), key_(key), command_(command), args_(args) {}

  std::optional<std::string> text(std::string_view name) const override {
    if (name == "key" && (flags_ & 1) == 0) return std::string(key_);
    if (name == "cmd" && (flags_ & 2) == 0) return std::string(command_);
    return std::nullopt;
  }
  std::optional<std::string> json(std::string_view name) const override {
    if (name != "args" || (flags_ & 4) != 0) return std::nullopt;
    args_reads_ = true;
    return std::string(args_);
  }
  bool args_read() const { return args_reads_; }

 private:
  std::uint8_t flags_;
  std::string_view key_, command_, args_;
  mutable bool args_reads_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto parts = fuzz::pieces(fuzz::text(data + 1, size - 1), 3);
  const Message message(data[0], parts[0], parts[1], parts[2]);
  // Most inputs carry the window's key, so that the rest of the message is read too.
  const std::string key = (data[0] & 8) != 0 ? "TEST-KEY-0123456789a" : std::string(parts[0]);
  auto invoke = shell::read_invoke(message, key);
  if (!shell::keys_equal(key, parts[0]) || (data[0] & 1) != 0) {
    fuzz::expect(!invoke.has_value() && !message.args_read(), "a message without the key is not read further");
    return 0;
  }
  if (!invoke) return 0;
  fuzz::expect(invoke->args.is_object(), "arguments are an object");
  if (auto action = invoke->args.find("action"); action != invoke->args.end()) {
    (void)engine::read_action(*action);
  }
  (void)shell::reply_value(invoke->args);
  return 0;
}
