#include "observe/desktop_files.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <unordered_set>

namespace observe {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileBytes = 256 * 1024;
constexpr std::size_t kMaxFiles = 20000;
constexpr int kMaxDepth = 4;
constexpr const char* kGroup = "Desktop Entry";

// Programs that run another one named in their arguments: their name tells no application.
bool is_interpreter(std::string_view name) {
  static const std::array<std::string_view, 22> kNames = {
      "sh",   "bash", "dash",   "zsh",    "python", "python2", "python3", "perl",
      "ruby", "node", "nodejs", "java",   "mono",   "wine",    "gjs",     "pkexec",
      "sudo", "snap", "xdg-open", "electron", "flatpak", "env"};
  if (std::find(kNames.begin(), kNames.end(), name) != kNames.end()) return true;
  return name.starts_with("python3.") || name.starts_with("electron");
}

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> key_text(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, kGroup, key, nullptr);
  if (!value) return std::nullopt;
  std::string text(value);
  g_free(value);
  return text;
}

bool key_true(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  return value != FALSE;
}

// The file's bytes, when it is a regular file of at most kMaxFileBytes. Opened without blocking,
// so a pipe named like an entry cannot hold the reading.
std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= kMaxFileBytes) {
    std::string bytes(kMaxFileBytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got <= kMaxFileBytes) {
      bytes.resize(got);
      text = std::move(bytes);
    }
  }
  ::close(fd);
  return text;
}

struct Found {
  std::string id;
  fs::path path;
};

// The entries of one folder, by id.
std::vector<Found> files_of(const fs::path& dir, std::size_t& budget) {
  std::vector<Found> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return found;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    if (!name.ends_with(".desktop") || name.size() == 8) continue;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    if (budget == 0) break;
    --budget;
    std::string id = path.lexically_relative(dir).string();
    id.resize(id.size() - 8);
    std::replace(id.begin(), id.end(), '/', '-');
    found.push_back({std::move(id), path});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.id < b.id; });
  return found;
}

}  // namespace

std::vector<fs::path> application_dirs(const EnvLookup& env) {
  std::vector<fs::path> data;
  const auto absolute = [](const std::optional<std::string>& text) {
    return text && !text->empty() && text->front() == '/';
  };
  if (auto home = env("XDG_DATA_HOME"); absolute(home)) {
    data.emplace_back(*home);
  } else if (auto user = env("HOME"); absolute(user)) {
    data.push_back(fs::path(*user) / ".local/share");
  }
  std::string dirs = env("XDG_DATA_DIRS").value_or("");
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  std::string_view rest = dirs;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string part(rest.substr(0, colon));
    if (!part.empty() && part.front() == '/') data.emplace_back(part);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  std::vector<fs::path> out;
  std::set<fs::path> seen;
  for (const auto& d : data) {
    fs::path apps = (d / "applications").lexically_normal();
    if (seen.insert(apps).second) out.push_back(std::move(apps));
  }
  return out;
}

std::vector<fs::path> application_dirs() {
  return application_dirs([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

std::optional<std::string> exec_program(std::string_view exec) {
  const std::string line(exec);
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) return std::nullopt;
  std::optional<std::string> program;
  int i = 0;
  if (i < argc && base_name(argv[i]) == "env") {
    ++i;
    for (; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "-u" || arg == "-C" || arg == "--unset" || arg == "--chdir") {
        ++i;  // and the option's value
      } else if (!arg.starts_with('-') && arg.find('=') == std::string_view::npos) {
        break;
      }
    }
  }
  if (i < argc && base_name(argv[i]) == "flatpak") {
    for (int j = i + 1; j < argc; ++j) {
      const std::string_view arg = argv[j];
      if (arg.starts_with("--command=")) program = base_name(arg.substr(10));
    }
  } else if (i < argc) {
    program = base_name(argv[i]);
  }
  g_strfreev(argv);
  if (program && (program->empty() || is_interpreter(*program))) return std::nullopt;
  return program;
}

ParsedEntry parse_desktop_entry(std::string id, std::string_view text) {
  ParsedEntry parsed;
  GKeyFile* file = g_key_file_new();
  const bool loaded = g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE,
                                                nullptr) &&
                      g_key_file_has_group(file, kGroup);
  if (loaded) {
    if (key_true(file, "Hidden")) {
      parsed.state = EntryState::Hidden;
    } else if (key_text(file, "Type").value_or("") == "Application") {
      DesktopEntry& e = parsed.entry;
      e.id = std::move(id);
      e.name = key_text(file, "Name").value_or("");
      e.startup_wm_class = key_text(file, "StartupWMClass").value_or("");
      e.categories = key_text(file, "Categories").value_or("");
      e.no_display = key_true(file, "NoDisplay");
      if (auto exec = key_text(file, "Exec")) {
        if (auto program = exec_program(*exec)) e.programs.push_back(std::move(*program));
      }
      if (auto try_exec = key_text(file, "TryExec")) {
        std::string program = base_name(*try_exec);
        if (!program.empty() && !is_interpreter(program) &&
            std::find(e.programs.begin(), e.programs.end(), program) == e.programs.end()) {
          e.programs.push_back(std::move(program));
        }
      }
      if (!e.name.empty()) parsed.state = EntryState::Usable;
    }
  }
  g_key_file_free(file);
  return parsed;
}

std::vector<DesktopEntry> read_desktop_entries(const std::vector<fs::path>& dirs) {
  std::vector<DesktopEntry> entries;
  std::unordered_set<std::string> taken;  // ids given or deleted by a more important folder
  std::size_t budget = kMaxFiles;
  for (const auto& dir : dirs) {
    for (auto& file : files_of(dir, budget)) {
      if (taken.contains(file.id)) continue;
      const auto text = read_small_file(file.path);
      if (!text) continue;
      ParsedEntry parsed = parse_desktop_entry(file.id, *text);
      if (parsed.state == EntryState::Broken) continue;
      taken.insert(file.id);
      if (parsed.state == EntryState::Usable) entries.push_back(std::move(parsed.entry));
    }
  }
  return entries;
}

std::shared_ptr<const DesktopIndex> read_desktop_index(const std::vector<fs::path>& dirs) {
  return std::make_shared<const DesktopIndex>(read_desktop_entries(dirs));
}

// What the watch's callbacks share; they hold it, so it outlives the watch while a read runs.
struct DesktopEntriesWatch::State {
  Options options;
  GMainContext* context = nullptr;
  std::vector<GFileMonitor*> monitors;
  GSource* settle = nullptr;
  bool reading = false;
  bool again = false;
  bool stopped = false;
};

namespace {

using State = DesktopEntriesWatch::State;

void read_now(const std::shared_ptr<State>& state);

gboolean on_settled(gpointer data) {
  auto& state = *static_cast<std::shared_ptr<State>*>(data);
  g_source_unref(state->settle);
  state->settle = nullptr;
  if (!state->stopped) read_now(state);
  return G_SOURCE_REMOVE;
}

void schedule(const std::shared_ptr<State>& state) {
  if (state->stopped) return;
  if (state->reading) {
    state->again = true;
    return;
  }
  if (state->settle) {
    g_source_destroy(state->settle);
    g_source_unref(state->settle);
  }
  state->settle = g_timeout_source_new(state->options.settle_ms);
  g_source_set_callback(state->settle, on_settled, new std::shared_ptr<State>(state),
                        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
  g_source_attach(state->settle, state->context);
}

void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
  schedule(*static_cast<std::shared_ptr<State>*>(data));
}

struct ReadTask {
  std::vector<fs::path> dirs;
  std::shared_ptr<const DesktopIndex> index;
};

void read_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* work = static_cast<ReadTask*>(data);
  work->index = read_desktop_index(work->dirs);
  g_task_return_boolean(task, TRUE);
}

void on_read(GObject*, GAsyncResult* result, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<State>*>(data);
  std::shared_ptr<State> state = std::move(*holder);
  delete holder;
  auto* work = static_cast<ReadTask*>(g_task_get_task_data(G_TASK(result)));
  state->reading = false;
  if (state->stopped) return;
  publish_desktop_index(std::move(work->index));
  if (state->options.on_published) state->options.on_published();
  if (state->again) {
    state->again = false;
    schedule(state);
  }
}

void read_now(const std::shared_ptr<State>& state) {
  state->reading = true;
  GTask* task = g_task_new(nullptr, nullptr, on_read, new std::shared_ptr<State>(state));
  g_task_set_task_data(task, new ReadTask{state->options.dirs, nullptr},
                       [](gpointer data) { delete static_cast<ReadTask*>(data); });
  g_task_run_in_thread(task, read_in_thread);
  g_object_unref(task);
}

}  // namespace

std::unique_ptr<DesktopEntriesWatch> DesktopEntriesWatch::start(Options options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->context = g_main_context_ref_thread_default();
  for (const auto& dir : state->options.dirs) {
    GFile* file = g_file_new_for_path(dir.c_str());
    GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (!monitor) continue;
    g_signal_connect_data(monitor, "changed", G_CALLBACK(on_changed),
                          new std::shared_ptr<State>(state),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); },
                          GConnectFlags{});
    state->monitors.push_back(monitor);
  }
  return std::unique_ptr<DesktopEntriesWatch>(new DesktopEntriesWatch(std::move(state)));
}

DesktopEntriesWatch::DesktopEntriesWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

DesktopEntriesWatch::~DesktopEntriesWatch() {
  state_->stopped = true;
  if (state_->settle) {
    g_source_destroy(state_->settle);
    g_source_unref(state_->settle);
    state_->settle = nullptr;
  }
  for (GFileMonitor* monitor : state_->monitors) {
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
  state_->monitors.clear();
  g_main_context_unref(state_->context);
}

}  // namespace observe
