// The installed desktop entries as the observer uses them: which entry a window belongs to, and
// the name, kind and category the entry gives its application. An index is built from entries
// already read (src/observe/desktop_files.h reads them from disk) and never changes; the process
// keeps one current index, which a reader of the entries replaces whole when they change. Every
// lookup is a few hash lookups; nothing here touches a file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/apps.h"

namespace observe {

// One usable entry of type Application.
struct DesktopEntry {
  std::string id;                // the desktop id without ".desktop" ("org.gnome.Terminal")
  std::string name;              // Name, untranslated
  std::string startup_wm_class;  // StartupWMClass, else empty
  std::vector<std::string> programs;  // base names of the programs Exec and TryExec start
  std::string categories;        // Categories as written ("System;TerminalEmulator;")
  bool no_display = false;       // NoDisplay=true: kept, but loses to a shown entry
  bool operator==(const DesktopEntry&) const = default;
};

// What Categories say of an application: its kind, activity category and whether it holds
// calls (no name). The first rule that applies decides: TerminalEmulator → Terminal; IDE → Ide;
// TextEditor with Development → Editor ("code"); WebBrowser → Browser; FileManager →
// FileManager; Email → "mail"; Chat, InstantMessaging, IRCClient, Telephony → "communication";
// VideoConference → "meeting" with calls; WordProcessor → Document, "writing"; Spreadsheet,
// Presentation → Document, "docs"; Graphics and its kinds, Photography, Publishing, video
// editing → Document, "design"; TextEditor → Document, "writing"; ProjectManagement →
// "planning"; Calendar, ContactManagement → "admin"; Office → Document, "docs"; Development
// → "code"; settings and system tools → "admin"; Video, TV → "video"; else Other, no category.
apps::AppInfo info_of_categories(std::string_view categories);

class DesktopIndex final : public apps::ExtraApps {
 public:
  // Entries in order of precedence (the earlier folder first, then by id); ids are unique.
  explicit DesktopIndex(std::vector<DesktopEntry> entries);

  // The entry of a window reporting this name (a WM_CLASS class or instance, or a Wayland
  // app_id), ASCII letter case ignored: the entry whose StartupWMClass is the name; else the one
  // whose desktop id is the name; else the one whose reverse-DNS id ends in it ("dolphin" for
  // org.kde.dolphin, "mattermost.desktop" for com.mattermost.Desktop) or whose Snap id
  // "<snap>_<app>" has it as a part. Each is tried with the name as read, then without a
  // ".desktop" ending and with spaces as hyphens. A shown entry wins over a NoDisplay one;
  // where two equal entries end in the same name, that name gives none.
  const DesktopEntry* for_window_name(std::string_view name) const;
  // The entry whose Exec or TryExec starts a program of this name (a shown one first).
  const DesktopEntry* for_program(std::string_view name) const;

  // The entry of this desktop id, exactly as spelled.
  const DesktopEntry* entry(std::string_view id) const;
  // Its name, kind, category and call ability.
  std::optional<apps::AppInfo> find(std::string_view id) const override;

  const std::vector<DesktopEntry>& entries() const { return entries_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Keys = std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>>;
  static const DesktopEntry* in(const std::vector<DesktopEntry>& entries, const Keys& keys,
                                std::string_view key);

  std::vector<DesktopEntry> entries_;
  std::vector<apps::AppInfo> infos_;
  Keys by_id_exact_;
  Keys by_wm_class_;
  Keys by_id_;
  Keys by_id_part_;
  Keys by_program_;
};

// The process's current index: none until one is published. Safe from any thread; a caller
// keeps the index it got for as long as it holds it.
std::shared_ptr<const DesktopIndex> current_desktop_index();
// Makes `index` current, for the window lookups and as the catalogue's extra source; null
// removes it.
void publish_desktop_index(std::shared_ptr<const DesktopIndex> index);

}  // namespace observe
