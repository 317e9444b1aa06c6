#include "lib/startup.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <limits>

#include "api/blocks.h"
#include "api/config.h"
#include "context/config.h"
#include "base/text.h"
#include "engine/tracker.h"
#include "observe/linux_apps.h"
#include "observe/white_space.h"
#include "sessions/sessions.h"
#include "store/days.h"
#include "store/folders.h"
#include "store/load.h"

namespace lib {
namespace {

constexpr std::string_view kZ85 =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::int64_t kRetentionMs = 7'776'000'000;  // 90 days
constexpr int kTrustDays = 7;

std::int64_t back_by(std::int64_t now, std::int64_t d) {
  return now < std::numeric_limits<std::int64_t>::min() + d ? std::numeric_limits<std::int64_t>::min()
                                                            : now - d;
}

// The calendar day of a day key; none for any other text.
std::optional<std::chrono::sys_days> day_of(std::string_view key) {
  if (!api::is_day_text(key)) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (key[i] - '0');
    return value;
  };
  const std::chrono::year_month_day day{std::chrono::year{number(0, 4)},
                                        std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                        std::chrono::day{static_cast<unsigned>(number(8, 2))}};
  if (!day.ok()) return std::nullopt;
  return std::chrono::sys_days{day};
}

std::string trimmed(std::string_view text) {
  return std::string(observe::trim_white_space(engine::valid_utf8(text)));
}

// The value of KEY= in an environment-style file: quotes removed, backslash escapes resolved.
std::optional<std::string> env_file_value(const std::string& text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key) || line.substr(key.size(), 1) != "=") continue;
    line.remove_prefix(key.size() + 1);
    std::string value;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote == '\'') {
        if (c == '\'') quote = 0; else value += c;
      } else if (c == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (quote == '"' && c == '"') {
        quote = 0;
      } else if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else {
        value += c;
      }
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::string z85(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::string make_invoke_key() {
  std::array<unsigned char, 16> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) {
    sessions::fatal("getentropy failed: cannot make the invoke key");
  }
  return z85(bytes);
}

std::string computer_name(const std::filesystem::path& machine_info) {
  if (auto text = store::read_file(machine_info)) {
    if (auto pretty = env_file_value(*text, "PRETTY_HOSTNAME")) {
      std::string name = trimmed(*pretty);
      if (!name.empty()) return name;
    }
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return trimmed(host);
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string device_name(std::string_view computer, const EnvReader& env) {
  std::string name(computer);
  if (name.empty()) {
    auto usable = [&](const char* variable) -> std::optional<std::string> {
      auto value = env(variable);
      if (value && !engine::is_valid_utf8(*value)) return std::nullopt;
      return value;
    };
    if (auto value = usable("COMPUTERNAME")) {
      name = *value;
    } else if (auto host = usable("HOSTNAME")) {
      name = *host;
    }
  }
  std::string full = name.empty() ? "kelvo Desktop" : "kelvo Desktop on " + name;
  return engine::truncate_text(std::move(full), 80);
}

void carry_private_apps(std::vector<std::string>& private_apps) {
  std::vector<std::string> carried;
  carried.reserve(private_apps.size());
  for (const std::string& id : private_apps) {
    std::string current = observe::current_app_id(id);
    if (std::find(carried.begin(), carried.end(), current) == carried.end()) {
      carried.push_back(std::move(current));
    }
  }
  private_apps = std::move(carried);
}

std::vector<std::string> own_app_ids() {
  return {"com.electron.kelvo-desktop", "kelvo-desktop", "kelvo desktop", "kelvo-desktop.exe",
          "kelvo desktop.exe"};
}

EngineSeed make_seed(std::filesystem::path app_data, std::string_view computer,
                     const EnvReader& env, std::optional<std::string> token) {
  EngineSeed seed;
  seed.app_data = std::move(app_data);
  const std::optional<std::string> base = env("KELVO_BASE_URL");
  seed.base_url = api::base_url_from(base ? std::optional<std::string_view>(*base) : std::nullopt);
  seed.version = std::string(context::config().version);
  seed.device_name = device_name(computer, env);
  seed.token = std::move(token);
  return seed;
}

engine::Inner load_engine(const EngineSeed& seed, std::int64_t now) {
  engine::Inner inner;
  store::Store& store = inner.store;
  store.dir = seed.app_data / "data";
  store.history_dir = store.dir / "history";
  (void)store::make_private_dirs(store.history_dir);
  store.state = store::load_state(store.dir, now);
  store.outbox =
      store::load_outbox(store.dir, sessions::session_gap_ms(store.state.settings), now);
  store::drop_empty_sessions(store.state.sessions.open);
  store::drop_empty_sessions(store.outbox);
  carry_private_apps(store.state.prefs.privateApps);
  inner.default_base_url = seed.base_url;
  inner.version = seed.version;
  inner.device_name = seed.device_name;
  inner.own_app_ids = own_app_ids();
  inner.token = seed.token;
  // The outbox file may lag behind the open sessions that state.json holds.
  engine::catch_up_outbox(inner);
  inner.changed = true;
  return inner;
}

std::optional<std::string> retention_cutoff(std::span<const std::string> days, std::int64_t now) {
  const std::string today_key = store::day_key(now);
  const std::optional<std::chrono::sys_days> today = day_of(today_key);
  if (!today) return std::nullopt;
  std::vector<std::chrono::sys_days> past;
  for (const std::string& key : days) {
    if (auto day = day_of(key); day && *day <= *today) past.push_back(*day);
  }
  std::sort(past.begin(), past.end());
  // The run of days that today continues: back from today while no two days lie more than a
  // week apart.
  std::chrono::sys_days first = *today;
  for (auto it = past.rbegin(); it != past.rend() && (first - *it).count() <= kTrustDays; ++it) {
    first = *it;
  }
  if ((*today - first).count() < kTrustDays) return std::nullopt;
  return store::day_key(back_by(now, kRetentionMs));
}

void retain_history(const std::filesystem::path& history_dir, std::int64_t now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(history_dir, ec);
  if (ec) return;
  struct Entry {
    std::filesystem::path path;
    std::string key;
  };
  std::vector<Entry> entries;
  std::vector<std::string> days;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string key = engine::valid_utf8(it->path().filename().string());
    while (key.ends_with(".json")) key.resize(key.size() - 5);
    days.push_back(key);
    entries.push_back({it->path(), std::move(key)});
  }
  const std::optional<std::string> cutoff = retention_cutoff(days, now);
  if (!cutoff) return;
  for (const Entry& entry : entries) {
    if (entry.key < *cutoff) ::unlink(entry.path.c_str());  // never a folder
  }
}

void start_engine(engine::Inner& inner, std::int64_t now) {
  // The span the last run closed last may be only in state.json (its day file could not be
  // written: a full disk); the forced close forgets it.
  if (const auto& recent = inner.store.state.tracker.recent) inner.store.put_span_if_missing(*recent);
  engine::close_span(inner, true, now);
  retain_history(inner.store.history_dir, now);
  const std::string today = store::day_key(now);
  inner.store.days.erase_if([&](const std::string& key) {
    return key != today && !inner.store.dirty_days.contains(key);
  });
}

bool has_hidden_arg(std::span<const std::string> args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--hidden"; });
}

std::string handed_over_line(std::string_view own_base_url,
                             const std::optional<std::string>& running_base_url) {
  std::string line = "kelvo is already running: its window was shown.";
  if (running_base_url && !running_base_url->empty() && *running_base_url != own_base_url) {
    line += " It keeps its own service address (" + *running_base_url + "), not " +
            std::string(own_base_url) + ": quit it first (tray › Quit kelvo), then start again.";
  }
  return line;
}

}  // namespace lib
