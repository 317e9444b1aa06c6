// The steps of start-up that need no desktop: the invoke key, the device name, the engine
// state from the files of the last run, and the first section (the span the last run left open,
// history retention, the day cache).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shared.h"

namespace lib {

// Z85 (ZeroMQ RFC 32) of `bytes`, whose length must be a multiple of 4.
std::string z85(std::span<const unsigned char> bytes);

// 20 characters from 16 random bytes. A random source that fails ends the process.
std::string make_invoke_key();

// This machine's name: PRETTY_HOSTNAME of `machine_info` (an environment-style file), else the
// host name; trimmed of white space, invalid UTF-8 replaced.
std::string computer_name(const std::filesystem::path& machine_info = "/etc/machine-info");

// An environment variable's value; none when it is not set.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

// "kelvo Desktop on <name>" (at most 80 UTF-16 units). Without a computer name, COMPUTERNAME
// when set (even when empty), else HOSTNAME, untrimmed; a value that is not valid UTF-8 counts
// as unset. No name at all gives "kelvo Desktop".
std::string device_name(std::string_view computer, const EnvReader& env);

// Our own window's application identifiers, which the observer never records.
std::vector<std::string> own_app_ids();

struct EngineSeed {
  std::filesystem::path app_data;  // the per-user application folder; "data" inside is used
  std::string base_url;
  std::string version;
  std::string device_name;
  std::optional<std::string> token;
};

// What start-up takes from outside: the base address (KELVO_BASE_URL when set, valid UTF-8 and
// not empty, else the built-in API host), the compiled-in version, the device name from
// `computer` and the environment, and the device token read from the keychain.
EngineSeed make_seed(std::filesystem::path app_data, std::string_view computer,
                     const EnvReader& env, std::optional<std::string> token);

// The private applications under the identifiers this version records: an application that an
// earlier version knew only by its window class stays private under its catalogue identifier.
// Order kept, each once.
void carry_private_apps(std::vector<std::string>& private_apps);

// The engine state at start: the folders "data" and "data/history" (created, 0700), state.json
// and outbox.json read (an unreadable file is set aside and gives the defaults; the older outbox
// form, a list of spans, is grouped into sessions), sessions without spans dropped, private
// applications carried over to the current identifiers, and, while connected, the outbox
// brought up to the open sessions that state.json holds.
engine::Inner load_engine(const EngineSeed& seed, std::int64_t now);

// The day key before which history entries go at `now`: the day 90 days back, once `now`'s
// day can be trusted; none until then. `days` are the stored entries' names (any text; only day
// keys count).
//
// A clock far ahead writes day files of its own dates, so no single stored day proves the clock
// right; days that go on do. Today is trusted when it continues a run of stored days, no two
// more than a week apart, that reaches back at least a week. A clock that jumps ahead,
// like a user back from a long break, finds a gap before today, so nothing goes until the days
// written since the jump cover a week. A clock put right finds today next to the days written
// before the jump, and the days the wrong clock wrote lie ahead of it and do not count. A jump of
// a week or less cannot be told from a week away; it moves the cutoff by no more than that.
std::optional<std::string> retention_cutoff(std::span<const std::string> days, std::int64_t now);

// Deletes the history entries whose name, without its trailing ".json", sorts before
// retention_cutoff (nothing while there is none). Folders are never deleted.
void retain_history(const std::filesystem::path& history_dir, std::int64_t now);

// The first section of a run, under the lock: stores the last run's recent span when its day
// lacks it, closes the span left open by the last run (forced; this saves state.json and marks a
// change), applies the retention and keeps in the day cache only today and the days not saved
// yet.
void start_engine(engine::Inner& inner, std::int64_t now);

// Whether an argument (the program's path included) is exactly "--hidden".
bool has_hidden_arg(std::span<const std::string> args);

// The one line a launch prints after handing over to the running instance, which has shown its
// window. When that instance works with another service address than this launch would, it
// keeps its own, and the line says to quit it first. `running_base_url`: the running
// instance's address, none when unknown.
std::string handed_over_line(std::string_view own_base_url,
                             const std::optional<std::string>& running_base_url);

}  // namespace lib
