#include "observe/linux_apps.h"

#include <algorithm>
#include <fstream>

namespace observe {

const std::array<LinuxApp, 33> LINUX_APPS = {{
    // browsers
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"google-chrome", "com.google.Chrome"},
    {"google-chrome-beta", "com.google.Chrome.beta"},
    {"chromium", "org.chromium.Chromium"},
    {"chromium-browser", "org.chromium.Chromium"},
    {"brave-browser", "com.brave.Browser"},
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"vivaldi-stable", "com.vivaldi.Vivaldi"},
    {"opera", "com.operasoftware.Opera"},
    {"zen", "app.zen-browser.zen"},
    // editors
    {"code", "com.microsoft.VSCode"},
    {"code - insiders", "com.microsoft.VSCodeInsiders"},
    {"vscodium", "com.vscodium"},
    {"cursor", "com.todesktop.230313mzl4w4u92"},
    {"windsurf", "com.exafunction.windsurf"},
    {"zed", "dev.zed.Zed"},
    {"dev.zed.zed", "dev.zed.Zed"},
    {"sublime_text", "com.sublimetext.4"},
    {"obsidian", "md.obsidian"},
    {"jetbrains-studio", "com.google.android.studio"},
    // terminals
    {"kitty", "net.kovidgoyal.kitty"},
    {"alacritty", "org.alacritty"},
    {"com.mitchellh.ghostty", "com.mitchellh.ghostty"},
    {"dev.warp.warp", "dev.warp.Warp-Stable"},
    // chat and meetings
    {"slack", "com.tinyspeck.slackmacgap"},
    {"discord", "com.hnc.Discord"},
    {"signal", "org.whispersystems.signal-desktop"},
    {"telegramdesktop", "ru.keepcoder.Telegram"},
    {"telegram-desktop", "ru.keepcoder.Telegram"},
    {"zoom", "us.zoom.xos"},
    {"skype", "com.skype.skype"},
    {"microsoft teams - preview", "com.microsoft.teams"},
}};

namespace {

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char c, char l) {
    return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == l;
  });
}

std::optional<std::string_view> table_id(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const auto& row : LINUX_APPS) {
    if (equals_ascii_lower(name, row.wm_class)) return row.id;
  }
  return std::nullopt;
}

// "card" followed by digits only: the cards themselves, not the file "cards" or the
// symbolic links named after card identifiers.
bool is_numbered(std::string_view name, std::string_view prefix, std::string_view suffix = {}) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

template <typename F>
bool any_entry(const std::filesystem::path& dir, F test) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (test(entry)) return true;
  }
  return false;
}

bool status_running(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  return line.starts_with("state: RUNNING");
}

}  // namespace

std::optional<std::string> app_id_for_class(std::string_view instance, std::string_view klass) {
  if (auto id = table_id(klass)) return std::string(*id);
  if (auto id = table_id(instance)) return std::string(*id);
  if (!klass.empty()) return std::string(klass);
  if (!instance.empty()) return std::string(instance);
  return std::nullopt;
}

bool alsa_capture_running(const std::filesystem::path& root) {
  using Entry = std::filesystem::directory_entry;
  return any_entry(root, [](const Entry& card) {
    if (!is_numbered(card.path().filename().string(), "card")) return false;
    return any_entry(card.path(), [](const Entry& pcm) {
      if (!is_numbered(pcm.path().filename().string(), "pcm", "c")) return false;
      return any_entry(pcm.path(), [](const Entry& sub) {
        return is_numbered(sub.path().filename().string(), "sub") &&
               status_running(sub.path() / "status");
      });
    });
  });
}

}  // namespace observe
