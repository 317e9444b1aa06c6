// A private desktop session for one compositor test: a home folder of its own, private session
// and system buses (GNOME Shell asks logind on the system bus), and, when the test runs as
// root, a private /tmp/.X11-unix (XWayland wants it world-writable and sticky, and the host's
// may be neither). Children run in process groups of their own, so that ending one also ends
// what it started (the bus's activated services, XWayland).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/temp_dir.h"

extern char** environ;

namespace testing_support {

// Calls `done` every 50 ms until it is true or `limit` has passed; whether it became true.
using test_support::eventually;

// One child process in a group of its own, killed when the test process ends; standard input
// from a pipe when asked, output to a log file. It works in the log file's folder (the
// session's), not in the test's working folder.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& args, const std::filesystem::path& log,
        bool with_input = false, int address_fd = -1) {
    int input[2] = {-1, -1};
    if (with_input && pipe2(input, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (with_input) {
      posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addchdir_np(&actions, log.parent_path().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (address_fd >= 0) posix_spawn_file_actions_adddup2(&actions, address_fd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // Ended with the test, even when it crashes or is killed: a compositor left running would
    // load every test after it.
    std::vector<std::string> copy = {"setpriv", "--pdeathsig", "KILL", "--"};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (with_input) {
      close(input[0]);
      input_ = input[1];
    }
  }
  ~Child() { stop(); }
  Child(Child&& other) noexcept { *this = std::move(other); }
  Child& operator=(Child&& other) noexcept {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::exchange(other.input_, -1);
    return *this;
  }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  // A line to the child's standard input.
  void say(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ >= 0) (void)!write(input_, text.data(), text.size());
  }

  // Ends the child's whole group: politely, then for good.
  void stop() {
    if (input_ >= 0) close(std::exchange(input_, -1));
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    const bool ended = eventually([&] { return waitpid(pid_, nullptr, WNOHANG) != 0; },
                                  std::chrono::seconds(5));
    kill(-pid_, SIGKILL);
    if (!ended) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// The XWayland that a compositor started: its display, and its cookie file (none when it
// checks none).
struct Xwayland {
  std::string display;
  std::string auth;
};

// The XWayland that `compositor` started (its child, or in its process group), read from its
// command line once its socket is in /tmp/.X11-unix; none while there is none. Exact where other
// X servers come and go (parallel tests), and where a display number or a cookie file name is
// used again after a compositor's restart.
inline std::optional<Xwayland> find_xwayland(pid_t compositor) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    // pid (comm) state ppid pgrp ...
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    if (stat.substr(open + 1, close - open - 1) != "Xwayland") continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    long group = 0;
    if (!(rest >> state >> parent >> group)) continue;
    if (parent != compositor && group != compositor) continue;
    std::vector<std::string> args;
    const std::string cmdline = read_text(entry.path() / "cmdline");
    for (std::size_t at = 0; at < cmdline.size();) {
      const auto end = std::min(cmdline.find('\0', at), cmdline.size());
      args.push_back(cmdline.substr(at, end - at));
      at = end + 1;
    }
    Xwayland found;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == "-auth" && i + 1 < args.size()) found.auth = args[i + 1];
      if (arg.size() > 1 && arg[0] == ':' &&
          arg.find_first_not_of("0123456789", 1) == std::string::npos) {
        found.display = arg;
      }
    }
    if (!found.display.empty() &&
        std::filesystem::exists("/tmp/.X11-unix/X" + found.display.substr(1), ec)) {
      return found;
    }
  }
  return std::nullopt;
}

// Ends a compositor, and removes the X lock files in /tmp that name it (one ended by force
// leaves them behind).
inline void stop_compositor(Child& compositor) {
  const pid_t pid = compositor.pid();
  compositor.stop();
  if (pid <= 0) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".X") || !name.ends_with("-lock")) continue;
    std::istringstream text(read_text(entry.path()));
    long owner = 0;
    if (text >> owner && owner == pid) std::filesystem::remove(entry.path(), ec);
  }
}

class DesktopSession {
 public:
  DesktopSession() {
    char pattern[] = "/tmp/kelvo-desktop-XXXXXX";
    if (!mkdtemp(pattern)) return;
    root_ = pattern;
    for (const char* sub : {"home", "run", "config", "data", "cache"}) {
      std::filesystem::create_directories(root_ / sub);
    }
    chmod((root_ / "run").c_str(), 0700);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XAUTHORITY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The folder of the X sockets, made as X servers make it when none has run here since the
    // boot: KWin does not make it, and will not start with XWayland without it.
    if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
    // A private /tmp/.X11-unix for this process and its children (before any thread exists).
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("tmpfs", "/tmp/.X11-unix", "tmpfs", 0, "mode=1777") == 0) {
      private_x11_ = true;
    }
    const auto system = start_bus("system", {"--config-file=/usr/share/dbus-1/session.conf"});
    const auto session = start_bus("session", {"--session"});
    if (system.empty() || session.empty()) return;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
    ready_ = true;
  }

  ~DesktopSession() {
    children_.clear();
    buses_.clear();
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  bool ready() const { return ready_; }
  // Whether XWayland can make its socket here (a private folder, or the host's is usable).
  bool x11_usable() const {
    if (private_x11_) return true;
    struct stat st {};
    if (stat("/tmp/.X11-unix", &st) != 0) return false;
    return (st.st_mode & 01777) == 01777;
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path log(const std::string& name) const { return root_ / (name + ".log"); }

 private:
  std::string start_bus(const std::string& name, std::vector<std::string> options) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<std::string> args = {"dbus-daemon", "--nofork", "--print-address=3"};
    args.insert(args.end(), options.begin(), options.end());
    buses_.emplace_back(args, log("bus-" + name), false, fds[1]);
    close(fds[1]);
    std::string address;
    pollfd watch{fds[0], POLLIN, 0};
    while (poll(&watch, 1, 10000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      address += c;
    }
    close(fds[0]);
    return address;
  }

  std::filesystem::path root_;
  bool ready_ = false;
  bool private_x11_ = false;
  std::vector<Child> buses_;
  std::vector<Child> children_;
};

// A short call on the session bus (a fresh connection each time); the reply or none.
inline GVariant* bus_call(const char* name, const char* path, const char* interface,
                          const char* method, GVariant* parameters,
                          const GVariantType* reply_type) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (!c) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(c, name, path, interface, method, parameters,
                                                reply_type, G_DBUS_CALL_FLAGS_NONE, 3000,
                                                nullptr, nullptr);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  return reply;
}

// A short call with one string argument whose reply is one boolean; false without a reply.
inline bool bus_call_true(const char* name, const char* path, const char* interface,
                          const char* method, const char* argument) {
  GVariant* reply = bus_call(name, path, interface, method, g_variant_new("(s)", argument),
                             G_VARIANT_TYPE("(b)"));
  if (!reply) return false;
  gboolean answer = FALSE;
  g_variant_get(reply, "(b)", &answer);
  g_variant_unref(reply);
  return answer;
}

inline bool name_has_owner(const char* name) {
  return bus_call_true("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "NameHasOwner", name);
}

// Starts the test window program (GTK) as a native Wayland window on $WAYLAND_DISPLAY or as an
// XWayland window on `x_server`'s display, with its cookie. Its standard input retitles it.
inline Child open_window(const DesktopSession& session, const std::filesystem::path& program,
                         const std::string& title, bool xwayland,
                         const std::optional<Xwayland>& x_server) {
  setenv("GDK_BACKEND", xwayland ? "x11" : "wayland", 1);
  unsetenv("XAUTHORITY");
  unsetenv("DISPLAY");
  if (xwayland && x_server) {
    setenv("DISPLAY", x_server->display.c_str(), 1);
    if (!x_server->auth.empty()) setenv("XAUTHORITY", x_server->auth.c_str(), 1);
  }
  Child window({program.string(), title}, session.log("windows"), true);
  unsetenv("GDK_BACKEND");
  unsetenv("DISPLAY");
  unsetenv("XAUTHORITY");
  return window;
}

}  // namespace testing_support
