// A panel on the test's private session bus: a StatusNotifier watcher that accepts every tray
// item, and the calls a panel makes to read an item and its menu and to click an entry.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace shell_test {

// Owns org.kde.StatusNotifierWatcher while it lives (on its own thread and main context).
class StatusPanel {
 public:
  StatusPanel();  // returns once the name is owned, or after 10 s
  ~StatusPanel();
  StatusPanel(const StatusPanel&) = delete;
  StatusPanel& operator=(const StatusPanel&) = delete;

  bool owned();

  // The registered item's bus name and object path, once there is one.
  std::optional<std::pair<std::string, std::string>> item(std::chrono::seconds limit);

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer data);
  void run();

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool owned_ = false;
  std::string bus_;
  std::string path_;
};

using TrayItemAddress = std::pair<std::string, std::string>;  // bus name, object path

// A text (or object path) property of org.kde.StatusNotifierItem; empty when unreadable.
std::string item_property(const TrayItemAddress& item, const char* name);

struct MenuEntry {
  int id = 0;
  std::string text;  // the label, "-" for a separator, " (disabled)" appended when disabled
};

std::vector<std::string> texts(const std::vector<MenuEntry>& entries);

// The item's menu once its texts equal `expected`, or the last one read after `limit`: menus
// reach the bus a little after the program changes them.
std::vector<MenuEntry> menu_when(const TrayItemAddress& item,
                                 const std::vector<std::string>& expected,
                                 std::chrono::seconds limit = std::chrono::seconds(10));

// Clicks the menu entry with `id`, as a panel does.
void click(const TrayItemAddress& item, int id);

}  // namespace shell_test
