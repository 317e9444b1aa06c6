// The tray icon and its menu (a StatusNotifier item through libayatana-appindicator3).
//
// The icon is a freedesktop symbolic icon ("kelvo-tray-symbolic" on the item's icon-theme path),
// which most panels recolour for their theme. For a panel that draws it as it is, the copy on
// that path is drawn in the tone that shows on the desktop's panels: dark on a light colour
// scheme, light otherwise (the desktop's preference, read once when the icon is made).
//
// The menu is rebuilt whole from a plain list at every update. A click is delivered on the
// main thread after the menu's own signal has returned, so the handler may rebuild the menu
// or start long work. Whether a tray host (a StatusNotifier watcher) shows the icon is
// reported as it changes; until the first report there is taken to be none.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.h"
#include "context/config.h"

namespace shell {

struct TrayItem {
  std::string id;
  std::string label;  // shown as it is (no mnemonics)
  bool enabled = true;
  bool separator = false;  // a separator line; id and label unused

  static TrayItem line() { return TrayItem{{}, {}, false, true}; }
};

// What the desktop says about its colours: the settings portal's org.freedesktop.appearance
// color-scheme (0 no preference, 1 prefer dark, 2 prefer light), and the GTK theme's name.
struct ColourScheme {
  std::optional<std::uint32_t> portal;
  std::string theme_name;
};

// Whether the desktop is light, so that the glyph must be dark: the portal's answer when it
// states a preference; else the theme's name, light unless it says "dark" or "inverse" (GTK's
// own Adwaita is light); with neither, dark, as most panels are.
bool light_desktop(const ColourScheme& scheme);

// The symbolic icon drawn in the tone for that desktop.
std::string tray_icon_for(std::string_view symbolic_svg, bool light_desktop);

// Asks the desktop (the settings portal on the session bus, then GTK's settings). Main thread.
ColourScheme read_colour_scheme();

struct TrayOptions {
  std::string id = std::string(context::config().package.package_name);
  std::string_view icon_svg = context::tray_symbolic_svg();
  // Where the icon is written for the tray host to read. Empty: $XDG_RUNTIME_DIR/<id>, else
  // the cache folder.
  std::filesystem::path icon_dir;
  std::string tooltip;
  // The clicked item's id, on the main thread.
  std::function<void(const std::string& id)> on_click;
  // Whether a tray host is there, on the main thread, at every change.
  std::function<void(bool available)> on_host_changed;
};

class Tray {
 public:
  // Builds the icon with an empty menu. From any thread (the work runs on the main thread).
  static std::expected<std::unique_ptr<Tray>, std::string> create(TrayOptions options);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Sets the text beside the icon (none: no text), the tooltip and a new menu. From any
  // thread; the caller waits for the main thread. False when the loop has ended.
  bool update(const std::optional<std::string>& title, const std::string& tooltip,
              const std::vector<TrayItem>& menu);

  // True while a tray host shows the icon. From any thread.
  bool host_available() const;

  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
