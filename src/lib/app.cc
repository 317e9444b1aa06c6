#include "lib/app.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "agents/agents_thread.h"
#include "api/config.h"
#include "api/network.h"
#include "api/secret_token_store.h"
#include "context/config.h"
#include "base/clock.h"
#include "lib/commands.h"
#include "lib/host.h"
#include "lib/startup.h"
#include "observe/browser_request.h"
#include "observe/desktop_bus/gnome.h"
#include "observe/desktop_files.h"
#include "observe/wayland/session.h"
#include "sessions/sessions.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/login_item.h"
#include "shell/main_thread.h"
#include "shell/opener.h"
#include "shell/paths.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "store/folders.h"
#include "updater/flow.h"

namespace lib {
namespace {

constexpr guint kTrayRefreshSeconds = 60;

template <typename F>
void spawn(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error&) {
    sessions::fatal("failed to spawn thread");
  }
}

void show_main_window(shell::App& app) {
  shell::Window* window = app.window(context::config().main_window.label);
  if (window == nullptr) return;
  window->show();
  window->unminimize();
  window->focus();
}

// The desktop as the engine and the update flow reach it.
class ShellDesktop final : public Desktop {
 public:
  explicit ShellDesktop(shell::App& app) : app_(app) {}

  // Main thread, in setup, before the first publication.
  void set_tray(std::unique_ptr<shell::Tray> tray) { tray_ = std::move(tray); }
  shell::Tray* tray() const { return tray_.get(); }

  void emit_changed() override {
    if (shell::Window* window = app_.window(context::config().main_window.label)) {
      window->emit("kelvo:changed", "null");
    }
  }

  void on_main(std::function<void()> task) override { shell::run_on_main(std::move(task)); }

  void show_tray(const TrayView& view) override {
    if (!tray_) return;
    std::vector<shell::TrayItem> items;
    items.reserve(view.items.size());
    for (const TrayItem& item : view.items) {
      items.push_back(item.separator ? shell::TrayItem::line()
                                     : shell::TrayItem{item.id, item.label, item.enabled, false});
    }
    tray_->update(view.title, view.tooltip, items);
  }

  bool open_url(const std::string& url) override { return shell::open_url(url); }

  void set_login_item(bool enabled) override {
    std::expected<void, std::string> done;
    if (!enabled) {
      done = shell::set_login_item(false, {});
    } else if (auto executable = shell::current_executable()) {
      done = shell::set_login_item(true, *executable);
    } else {
      done = std::unexpected(executable.error());
    }
    if (!done) {
      std::fprintf(stderr, "kelvo: login start not %s: %s\n", enabled ? "written" : "removed", done.error().c_str());
    }
  }

  void show_dialog(updater::Dialog dialog, std::function<void(bool)> on_answer) override {
    shell::MessageDialog message;
    message.title = std::move(dialog.title);
    message.message = std::move(dialog.message);
    message.confirm = std::move(dialog.confirm);
    message.cancel = std::move(dialog.cancel);
    message.parent = app_.window(context::config().main_window.label);
    shell::show_message(std::move(message), std::move(on_answer));
  }

 private:
  shell::App& app_;
  std::unique_ptr<shell::Tray> tray_;
};

// GNOME Shell on Wayland tells no ordinary program which window is in front.
bool gnome_wayland_session() {
  const char* type = g_getenv("XDG_SESSION_TYPE");
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  if (!type || std::string_view(type) != "wayland" || !desktop) return false;
  gchar** names = g_strsplit(desktop, ":", -1);
  const bool gnome = g_strv_contains(names, "GNOME");
  g_strfreev(names);
  return gnome;
}

// Installs and enables our GNOME Shell extension, off the calling thread, and says how it went
// in a dialog that belongs to `window` (from whose Settings the user asked).
void request_gnome_extension(shell::Window* window) {
  spawn([window] {
    auto installed = observe::install_gnome_extension();
    shell::MessageDialog message;
    if (installed) {
      message.title = "Window titles on GNOME";
      message.message =
          "kelvo's GNOME Shell extension is installed and turned on. GNOME loads it the next "
          "time you log in: log out and back in, and kelvo sees which window is in front and "
          "its title. Titles stay on this computer unless you connect to kelvo.";
    } else {
      message.kind = shell::MessageDialog::Kind::warning;
      message.title = "Window titles on GNOME";
      message.message = "kelvo could not install its GNOME Shell extension. " + installed.error();
    }
    message.parent = window;
    shell::show_message(std::move(message));
  });
}

// What setup builds; it lives until the process ends.
struct Program {
  std::string invoke_key;
  std::vector<std::string> args;
  RunHooks hooks;
  shell::App* app = nullptr;
  std::shared_ptr<ShellDesktop> desktop;
  std::shared_ptr<AppHost> host;
  std::optional<engine::Shared> shared;
  std::optional<engine::ActionContext> actions;
  std::shared_ptr<updater::Flow> flow;
  std::unique_ptr<observe::DesktopEntriesWatch> entries_watch;
};

Program* program = nullptr;

// An application marked private under the identifier an earlier version recorded stays private
// under the one the table and the installed entries give it now.
void carry_private_apps(const engine::Shared& shared) {
  auto section = shared.lock();
  auto& apps = section->store.state.prefs.privateApps;
  const std::vector<std::string> before = apps;
  lib::carry_private_apps(apps);
  if (apps == before) return;
  section->store.dirty = true;
  section->changed = true;
}

void start_action(engine::Action action) {
  spawn([context = *program->actions, action = std::move(action)]() mutable {
    engine::run_action(context, std::move(action));
  });
}

void on_tray_click(const std::string& id) {
  TrayHandlers handlers;
  handlers.show_window = [] { show_main_window(*program->app); };
  handlers.quit = [] { program->app->quit(0); };
  handlers.install_update = [] { program->flow->install_and_restart(); };
  handlers.start_action = start_action;
  handle_tray_click(id, handlers);
}

gboolean on_tray_clock(gpointer) {
  refresh_tray(*program->shared, *program->host, engine::now_ms());
  return G_SOURCE_CONTINUE;
}

void on_close(shell::Window& window) {
  shell::Tray* tray = program->desktop ? program->desktop->tray() : nullptr;
  if (tray != nullptr && tray->host_available()) {
    window.hide();
  } else {
    // Nothing on screen would be left to reach the program by.
    program->app->quit(0);
  }
}

std::expected<void, std::string> setup(shell::App& app) {
  const auto& config = context::config();

  // The installed desktop entries, read while the rest starts and watched from here on.
  const std::vector<std::filesystem::path> entry_dirs = observe::application_dirs();
  program->entries_watch = observe::DesktopEntriesWatch::start({entry_dirs, 1000, [] {
    if (program->shared) carry_private_apps(*program->shared);
  }});
  std::future<std::shared_ptr<const observe::DesktopIndex>> entries;
  try {
    entries = std::async(std::launch::async, [entry_dirs] { return observe::read_desktop_index(entry_dirs); });
  } catch (const std::system_error&) {
    sessions::fatal("failed to spawn thread");
  }

  // Files of the last run, addresses, names, the device token.
  auto app_data = shell::app_data_dir(config.identifier);
  if (!app_data) return std::unexpected(app_data.error());
  const std::int64_t loaded_at = engine::now_ms();
  std::shared_ptr<api::TokenStore> tokens = api::keychain_token_store();
  const EngineSeed seed =
      make_seed(*app_data, computer_name(), process_env, api::read_device_token(*tokens));

  // The engine with its host, and the update flow that host reaches.
  program->desktop = std::make_shared<ShellDesktop>(app);
  program->host = std::make_shared<AppHost>(program->desktop);
  program->shared.emplace(load_engine(seed, loaded_at), program->host);
  engine::Shared& shared = *program->shared;
  program->actions.emplace(engine::ActionContext{
      api::Link{shared, tokens, api::client_factory(), {}},
      [](std::string bundle_id, engine::Shared handle) {
        spawn([bundle_id = std::move(bundle_id), handle = std::move(handle)]() mutable {
          observe::request_access_thread_main(std::move(bundle_id), std::move(handle));
        });
      },
      gnome_wayland_session()
          ? std::function<void()>([&app] { request_gnome_extension(app.window(context::config().main_window.label)); })
          : std::function<void()>{}});
  auto ui = std::make_shared<UpdateUi>(shared, program->host, program->desktop, engine::now_ms);
  program->flow = updater::Flow::create(updater::settings_from_context(), ui);
  program->host->set_flow(program->flow);
  if (!program->flow->start_update_loop()) sessions::fatal("failed to spawn thread");

  // The tray, filled in by the first publication.
  shell::TrayOptions tray_options;
  tray_options.tooltip = "kelvo";
  tray_options.on_click = on_tray_click;
  auto tray = shell::Tray::create(std::move(tray_options));
  if (!tray) return std::unexpected(tray.error());
  program->desktop->set_tray(std::move(*tray));

  bool launch_at_login = false;
  {
    auto section = shared.lock();
    launch_at_login = section->store.state.prefs.launchAtLogin;
  }
  if (launch_at_login) program->host->set_launch_at_login(true);

  // The span the last run left open, history retention, the first publication.
  const std::int64_t now = engine::now_ms();
  {
    auto section = shared.lock();
    start_engine(*section, now);
    section.publish_if_changed(now);
  }

  // The observer names windows by the entries from its first cycle on.
  observe::publish_desktop_index(entries.get());
  carry_private_apps(shared);
  spawn([shared] { observe::observer_thread_main(shared); });
  spawn([shared] { agents::agents_thread_main(shared); });
  shared.lock().publish_if_changed(engine::now_ms());
  api::spawn_network_thread(program->actions->link);

  // A span that only grows publishes nothing; the tray's time still moves on.
  g_timeout_add_seconds(kTrayRefreshSeconds, on_tray_clock, nullptr);

  if (program->hooks.after_setup) program->hooks.after_setup(app, program->invoke_key);
  return {};
}

// Right after setup, once the shell has created the window (hidden).
void window_ready(shell::App& app) {
  if (shell::Window* window = app.window(context::config().main_window.label)) {
    window->set_close_handler(on_close);
  }
  if (program->hooks.window_ready) program->hooks.window_ready(app, program->invoke_key);
  if (!has_hidden_arg(program->args)) show_main_window(app);
}

}  // namespace

void run(int argc, char** argv, RunHooks hooks) {
  program = new Program();  // never destroyed: worker threads use it to the end
  program->invoke_key = make_invoke_key();
  for (int i = 0; i < argc; ++i) program->args.emplace_back(argv[i]);
  program->hooks = std::move(hooks);

  const auto& config = context::config();
  shell::WindowOptions window;
  window.config = config.main_window;
  window.invoke_key = program->invoke_key;
  window.on_command = [](std::string_view command, const json::Ordered& args) -> Reply {
    if (!program->actions) return std::unexpected(std::string("not ready"));
    return invoke(*program->actions, command, args);
  };
  // The web view's folders are made before WebKit makes them with its own, wider modes, and
  // the program's folders are taken back to the user alone where an earlier run left them wider
  // (WebKit's folders made during a run sit in a private one until the next start).
  if (auto app_data = shell::app_data_dir(config.identifier)) {
    window.data_dir = *app_data / "webview";
    (void)store::make_private_dirs(window.data_dir);
    store::make_private_tree(*app_data);
  }
  if (auto cache = shell::cache_home()) {
    window.cache_dir = *cache / config.identifier;
    (void)store::make_private_dirs(window.cache_dir);
    store::make_private_tree(window.cache_dir);
  }

  shell::AppOptions options;
  options.main_window = std::move(window);
  options.setup = setup;
  options.window_ready = window_ready;
  options.on_second_launch = [](shell::App& app) { show_main_window(app); };
  // Later launches learn the service address this one works with, and say when theirs differs.
  const std::string base_url = api::default_base_url();
  options.instance_note = base_url;
  options.on_handed_over = [base_url](const std::optional<std::string>& running) {
    std::printf("%s\n", handed_over_line(base_url, running).c_str());
  };
  options.on_exit = [](shell::App&) {
    if (program->shared) flush(*program->shared, engine::now_ms());
  };
  options.on_display_lost = [] {
    // The session is ending under us: the window and tray are gone with the display.
    if (program->shared) flush_unpublished(*program->shared, engine::now_ms(), std::chrono::seconds(2));
  };

  auto* app = new shell::App(std::move(options));  // lives to the end, like the window
  program->app = app;
  const int status = app->run(argc, argv);

  // Saved once more with the engine lock held to the end: no worker thread writes a file after
  // this, and no static destructor runs under them.
  std::optional<engine::Section> held;
  if (program->shared) {
    held.emplace(program->shared->lock());
    (*held)->store.save();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace lib
