#include "catalogue/apps.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "base/text.h"

namespace apps {

// Rows are grouped by category, kind and meeting flag; the order is the lookup order.
const std::array<CatalogueRow, 127> APP_CATALOGUE = {{
    {"com.microsoft.VSCode", "VS Code", "code", AppKind::Editor, false},
    {"com.microsoft.VSCodeInsiders", "VS Code Insiders", "code", AppKind::Editor, false},
    {"com.vscodium", "VSCodium", "code", AppKind::Editor, false},
    {"com.todesktop.230313mzl4w4u92", "Cursor", "code", AppKind::Editor, false},
    {"com.exafunction.windsurf", "Windsurf", "code", AppKind::Editor, false},
    {"dev.zed.Zed", "Zed", "code", AppKind::Editor, false},
    {"com.sublimetext.4", "Sublime Text", "code", AppKind::Editor, false},
    {"com.panic.Nova", "Nova", "code", AppKind::Editor, false},
    {"code.exe", "VS Code", "code", AppKind::Editor, false},
    {"cursor.exe", "Cursor", "code", AppKind::Editor, false},
    {"com.apple.dt.Xcode", "Xcode", "code", AppKind::Xcode, false},
    {"com.google.android.studio", "Android Studio", "code", AppKind::Ide, false},
    {"com.apple.Terminal", "Terminal", "code", AppKind::Terminal, false},
    {"com.googlecode.iterm2", "iTerm", "code", AppKind::Terminal, false},
    {"dev.warp.Warp-Stable", "Warp", "code", AppKind::Terminal, false},
    {"com.mitchellh.ghostty", "Ghostty", "code", AppKind::Terminal, false},
    {"net.kovidgoyal.kitty", "kitty", "code", AppKind::Terminal, false},
    {"org.alacritty", "Alacritty", "code", AppKind::Terminal, false},
    {"windowsterminal.exe", "Terminal", "code", AppKind::Terminal, false},
    {"com.github.GitHubClient", "GitHub Desktop", "code", AppKind::Other, false},
    {"com.fournova.Tower3", "Tower", "code", AppKind::Other, false},
    {"com.axosoft.gitkraken", "GitKraken", "code", AppKind::Other, false},
    {"com.sublimemerge", "Sublime Merge", "code", AppKind::Other, false},
    {"com.postmanlabs.mac", "Postman", "code", AppKind::Other, false},
    {"com.docker.docker", "Docker", "code", AppKind::Other, false},
    {"com.tinyapp.TablePlus", "TablePlus", "code", AppKind::Other, false},
    {"com.sequel-ace.sequel-ace", "Sequel Ace", "code", AppKind::Other, false},
    {"com.apple.dt.Simulator", "Simulator", "code", AppKind::Other, false},
    {"com.figma.Desktop", "Figma", "design", AppKind::Document, false},
    {"com.bohemiancoding.sketch3", "Sketch", "design", AppKind::Document, false},
    {"com.adobe.Photoshop", "Photoshop", "design", AppKind::Document, false},
    {"com.adobe.illustrator", "Illustrator", "design", AppKind::Document, false},
    {"com.adobe.InDesign", "InDesign", "design", AppKind::Document, false},
    {"com.adobe.AfterEffects", "After Effects", "design", AppKind::Document, false},
    {"com.seriflabs.affinitydesigner2", "Affinity Designer", "design", AppKind::Document, false},
    {"com.seriflabs.affinityphoto2", "Affinity Photo", "design", AppKind::Document, false},
    {"com.pixelmatorteam.pixelmator.x", "Pixelmator Pro", "design", AppKind::Document, false},
    {"com.framer.electron", "Framer", "design", AppKind::Document, false},
    {"com.apple.FinalCut", "Final Cut Pro", "design", AppKind::Document, false},
    {"com.blackmagic-design.DaVinciResolve", "DaVinci Resolve", "design", AppKind::Document, false},
    {"com.adobe.PremierePro.25", "Premiere Pro", "design", AppKind::Document, false},
    {"com.adobe.PremierePro.26", "Premiere Pro", "design", AppKind::Document, false},
    {"figma.exe", "Figma", "design", AppKind::Document, false},
    {"com.microsoft.Word", "Word", "writing", AppKind::Document, false},
    {"com.apple.iWork.Pages", "Pages", "writing", AppKind::Document, false},
    {"com.apple.TextEdit", "TextEdit", "writing", AppKind::Document, false},
    {"pro.writer.mac", "iA Writer", "writing", AppKind::Document, false},
    {"abnerworks.Typora", "Typora", "writing", AppKind::Document, false},
    {"com.literatureandlatte.scrivener3", "Scrivener", "writing", AppKind::Document, false},
    {"winword.exe", "Word", "writing", AppKind::Document, false},
    {"com.ulyssesapp.mac", "Ulysses", "writing", AppKind::Other, false},
    {"com.microsoft.Excel", "Excel", "docs", AppKind::Document, false},
    {"com.apple.iWork.Numbers", "Numbers", "docs", AppKind::Document, false},
    {"com.microsoft.Powerpoint", "PowerPoint", "docs", AppKind::Document, false},
    {"com.apple.iWork.Keynote", "Keynote", "docs", AppKind::Document, false},
    {"com.apple.Preview", "Preview", "docs", AppKind::Document, false},
    {"com.adobe.Acrobat.Pro", "Acrobat", "docs", AppKind::Document, false},
    {"excel.exe", "Excel", "docs", AppKind::Document, false},
    {"powerpnt.exe", "PowerPoint", "docs", AppKind::Document, false},
    {"md.obsidian", "Obsidian", "docs", AppKind::Editor, false},
    {"notion.id", "Notion", "docs", AppKind::Other, false},
    {"com.apple.Notes", "Notes", "docs", AppKind::Other, false},
    {"net.shinyfrog.bear", "Bear", "docs", AppKind::Other, false},
    {"com.lukilabs.lukiapp", "Craft", "docs", AppKind::Other, false},
    {"com.linear", "Linear", "planning", AppKind::Other, false},
    {"com.culturedcode.ThingsMac", "Things", "planning", AppKind::Other, false},
    {"com.todoist.mac.Todoist", "Todoist", "planning", AppKind::Other, false},
    {"com.omnigroup.OmniFocus4", "OmniFocus", "planning", AppKind::Other, false},
    {"com.apple.reminders", "Reminders", "planning", AppKind::Other, false},
    {"com.atlassian.trello", "Trello", "planning", AppKind::Other, false},
    {"com.clickup.desktop-app", "ClickUp", "planning", AppKind::Other, false},
    {"com.tinyspeck.slackmacgap", "Slack", "communication", AppKind::Slack, true},
    {"slack.exe", "Slack", "communication", AppKind::Slack, true},
    {"com.microsoft.teams2", "Teams", "communication", AppKind::Teams, true},
    {"com.microsoft.teams", "Teams", "communication", AppKind::Teams, true},
    {"ms-teams.exe", "Teams", "communication", AppKind::Teams, true},
    {"com.hnc.Discord", "Discord", "communication", AppKind::Other, true},
    {"ru.keepcoder.Telegram", "Telegram", "communication", AppKind::Other, false},
    {"net.whatsapp.WhatsApp", "WhatsApp", "communication", AppKind::Other, false},
    {"org.whispersystems.signal-desktop", "Signal", "communication", AppKind::Other, false},
    {"com.apple.MobileSMS", "Messages", "communication", AppKind::Other, false},
    {"us.zoom.xos", "Zoom", "meeting", AppKind::Other, true},
    {"com.cisco.webexmeetingsapp", "Webex", "meeting", AppKind::Other, true},
    {"Cisco-Systems.Spark", "Webex", "meeting", AppKind::Other, true},
    {"com.apple.FaceTime", "FaceTime", "meeting", AppKind::Other, true},
    {"co.around.Around", "Around", "meeting", AppKind::Other, true},
    {"com.gotomeeting.GoToMeeting", "GoTo Meeting", "meeting", AppKind::Other, true},
    {"com.skype.skype", "Skype", "meeting", AppKind::Other, true},
    {"zoom.exe", "Zoom", "meeting", AppKind::Other, true},
    {"com.apple.mail", "Mail", "mail", AppKind::Other, false},
    {"com.microsoft.Outlook", "Outlook", "mail", AppKind::Other, false},
    {"com.readdle.SparkDesktop", "Spark", "mail", AppKind::Other, false},
    {"com.superhuman.electron", "Superhuman", "mail", AppKind::Other, false},
    {"com.mimestream.Mimestream", "Mimestream", "mail", AppKind::Other, false},
    {"outlook.exe", "Outlook", "mail", AppKind::Other, false},
    {"olk.exe", "Outlook", "mail", AppKind::Other, false},
    {"com.apple.iCal", "Calendar", "admin", AppKind::Other, false},
    {"com.flexibits.fantastical2.mac", "Fantastical", "admin", AppKind::Other, false},
    {"com.1password.1password", "1Password", "admin", AppKind::Other, false},
    {"com.apple.systempreferences", "System Settings", "admin", AppKind::Other, false},
    {"com.apple.finder", "Finder", {}, AppKind::FileManager, false},
    {"explorer.exe", "Explorer", {}, AppKind::FileManager, false},
    {"com.openai.chat", "ChatGPT", "ai", AppKind::Other, false},
    {"com.anthropic.claudefordesktop", "Claude", "ai", AppKind::Other, false},
    {"ai.perplexity.mac", "Perplexity", "ai", AppKind::Other, false},
    {"claude.exe", "Claude", "ai", AppKind::Other, false},
    {"com.apple.TV", "TV", "video", AppKind::Other, false},
    {"org.videolan.vlc", "VLC", "video", AppKind::Other, false},
    {"com.apple.QuickTimePlayerX", "QuickTime Player", "video", AppKind::Other, false},
    {"com.google.Chrome", "Chrome", {}, AppKind::Browser, false},
    {"com.google.Chrome.beta", "Chrome Beta", {}, AppKind::Browser, false},
    {"com.google.Chrome.canary", "Chrome Canary", {}, AppKind::Browser, false},
    {"org.chromium.Chromium", "Chromium", {}, AppKind::Browser, false},
    {"com.apple.Safari", "Safari", {}, AppKind::Browser, false},
    {"org.mozilla.firefox", "Firefox", {}, AppKind::Browser, false},
    {"company.thebrowser.Browser", "Arc", {}, AppKind::Browser, false},
    {"company.thebrowser.dia", "Dia", {}, AppKind::Browser, false},
    {"com.brave.Browser", "Brave", {}, AppKind::Browser, false},
    {"com.microsoft.edgemac", "Edge", {}, AppKind::Browser, false},
    {"com.vivaldi.Vivaldi", "Vivaldi", {}, AppKind::Browser, false},
    {"com.operasoftware.Opera", "Opera", {}, AppKind::Browser, false},
    {"app.zen-browser.zen", "Zen", {}, AppKind::Browser, false},
    {"com.kagi.kagimacOS", "Orion", {}, AppKind::Browser, false},
    {"chrome.exe", "Chrome", {}, AppKind::Browser, false},
    {"msedge.exe", "Edge", {}, AppKind::Browser, false},
    {"firefox.exe", "Firefox", {}, AppKind::Browser, false},
    {"brave.exe", "Brave", {}, AppKind::Browser, false},
}};

// Names, categories and kinds as the Linux desktops present these applications; identifiers are
// the desktop ids Debian 12 ships (its packages' /usr/share/applications), else upstream's.
const std::array<CatalogueRow, 108> LINUX_CATALOGUE = {{
    // browsers of the Firefox family: their windows' instance is Firefox's "Navigator", and the
    // class alone tells which (their entries are often not installed: run from a tarball)
    {"librewolf", "LibreWolf", {}, AppKind::Browser, false},
    {"torbrowser", "Tor Browser", {}, AppKind::Browser, false},
    {"mullvad-browser", "Mullvad Browser", {}, AppKind::Browser, false},
    {"waterfox", "Waterfox", {}, AppKind::Browser, false},
    {"floorp", "Floorp", {}, AppKind::Browser, false},
    // terminals
    {"org.gnome.Terminal", "GNOME Terminal", "code", AppKind::Terminal, false},
    {"org.gnome.Console", "Console", "code", AppKind::Terminal, false},
    {"org.gnome.Ptyxis", "Ptyxis", "code", AppKind::Terminal, false},
    {"com.raggesilver.BlackBox", "Black Box", "code", AppKind::Terminal, false},
    {"org.kde.konsole", "Konsole", "code", AppKind::Terminal, false},
    {"org.kde.yakuake", "Yakuake", "code", AppKind::Terminal, false},
    {"xfce4-terminal", "Xfce Terminal", "code", AppKind::Terminal, false},
    {"com.gexperts.Tilix", "Tilix", "code", AppKind::Terminal, false},
    {"terminator", "Terminator", "code", AppKind::Terminal, false},
    {"xterm", "XTerm", "code", AppKind::Terminal, false},
    {"rxvt-unicode", "URxvt", "code", AppKind::Terminal, false},
    {"foot", "foot", "code", AppKind::Terminal, false},
    {"org.wezfurlong.wezterm", "WezTerm", "code", AppKind::Terminal, false},
    {"lxterminal", "LXTerminal", "code", AppKind::Terminal, false},
    {"mate-terminal", "MATE Terminal", "code", AppKind::Terminal, false},
    {"qterminal", "QTerminal", "code", AppKind::Terminal, false},
    {"guake", "Guake", "code", AppKind::Terminal, false},
    {"terminology", "Terminology", "code", AppKind::Terminal, false},
    {"sakura", "Sakura", "code", AppKind::Terminal, false},
    {"st", "st", "code", AppKind::Terminal, false},
    {"tilda", "Tilda", "code", AppKind::Terminal, false},
    {"tabby", "Tabby", "code", AppKind::Terminal, false},
    // editors
    {"org.gnome.TextEditor", "GNOME Text Editor", "code", AppKind::Editor, false},
    {"org.gnome.gedit", "gedit", "code", AppKind::Editor, false},
    {"org.kde.kate", "Kate", "code", AppKind::Editor, false},
    {"org.kde.kwrite", "KWrite", "code", AppKind::Editor, false},
    {"emacs", "Emacs", "code", AppKind::Editor, false},
    {"gvim", "gVim", "code", AppKind::Editor, false},
    {"nvim-qt", "Neovim Qt", "code", AppKind::Editor, false},
    {"neovide", "Neovide", "code", AppKind::Editor, false},
    {"org.xfce.mousepad", "Mousepad", "code", AppKind::Editor, false},
    {"pluma", "Pluma", "code", AppKind::Editor, false},
    {"org.x.editor", "Xed", "code", AppKind::Editor, false},
    {"geany", "Geany", "code", AppKind::Editor, false},
    {"featherpad", "FeatherPad", "code", AppKind::Editor, false},
    // IDEs
    {"org.kde.kdevelop", "KDevelop", "code", AppKind::Ide, false},
    {"org.qt-project.qtcreator", "Qt Creator", "code", AppKind::Ide, false},
    {"org.gnome.Builder", "GNOME Builder", "code", AppKind::Ide, false},
    {"codeblocks", "Code::Blocks", "code", AppKind::Ide, false},
    {"eclipse", "Eclipse", "code", AppKind::Ide, false},
    // developer tools
    {"org.gnome.gitg", "gitg", "code", AppKind::Other, false},
    {"git-cola", "Git Cola", "code", AppKind::Other, false},
    {"gitk", "gitk", "code", AppKind::Other, false},
    {"org.gnome.Meld", "Meld", "code", AppKind::Other, false},
    {"sqlitebrowser", "DB Browser for SQLite", "code", AppKind::Other, false},
    {"dbeaver", "DBeaver", "code", AppKind::Other, false},
    // design, photo and video editing
    {"gimp", "GIMP", "design", AppKind::Document, false},
    {"org.inkscape.Inkscape", "Inkscape", "design", AppKind::Document, false},
    {"org.kde.krita", "Krita", "design", AppKind::Document, false},
    {"blender", "Blender", "design", AppKind::Document, false},
    {"org.darktable.darktable", "darktable", "design", AppKind::Document, false},
    {"scribus", "Scribus", "design", AppKind::Document, false},
    {"org.kde.kdenlive", "Kdenlive", "design", AppKind::Document, false},
    {"org.shotcut.Shotcut", "Shotcut", "design", AppKind::Document, false},
    {"libreoffice-draw", "LibreOffice Draw", "design", AppKind::Document, false},
    // office and documents
    {"libreoffice-writer", "LibreOffice Writer", "writing", AppKind::Document, false},
    {"libreoffice-calc", "LibreOffice Calc", "docs", AppKind::Document, false},
    {"libreoffice-impress", "LibreOffice Impress", "docs", AppKind::Document, false},
    {"libreoffice-startcenter", "LibreOffice", "docs", AppKind::Document, false},
    {"org.gnome.Evince", "Document Viewer", "docs", AppKind::Document, false},
    {"org.kde.okular", "Okular", "docs", AppKind::Document, false},
    {"atril", "Atril", "docs", AppKind::Document, false},
    {"org.pwmt.zathura", "Zathura", "docs", AppKind::Document, false},
    {"com.github.xournalpp.xournalpp", "Xournal++", "docs", AppKind::Document, false},
    // chat
    {"io.github.Hexchat", "HexChat", "communication", AppKind::Other, false},
    {"pidgin", "Pidgin", "communication", AppKind::Other, false},
    // mail
    {"thunderbird", "Thunderbird", "mail", AppKind::Other, false},
    {"org.gnome.Evolution", "Evolution", "mail", AppKind::Other, false},
    {"org.gnome.Geary", "Geary", "mail", AppKind::Other, false},
    {"org.kde.kmail2", "KMail", "mail", AppKind::Other, false},
    {"claws-mail", "Claws Mail", "mail", AppKind::Other, false},
    // calendars, passwords, settings and system tools
    {"org.gnome.Calendar", "Calendar", "admin", AppKind::Other, false},
    {"org.kde.korganizer", "KOrganizer", "admin", AppKind::Other, false},
    {"org.keepassxc.KeePassXC", "KeePassXC", "admin", AppKind::Other, false},
    {"com.bitwarden.desktop", "Bitwarden", "admin", AppKind::Other, false},
    {"org.gnome.seahorse.Application", "Passwords and Keys", "admin", AppKind::Other, false},
    {"org.gnome.Settings", "Settings", "admin", AppKind::Other, false},
    {"systemsettings", "System Settings", "admin", AppKind::Other, false},
    {"xfce-settings-manager", "Xfce Settings", "admin", AppKind::Other, false},
    {"org.gnome.tweaks", "Tweaks", "admin", AppKind::Other, false},
    {"gnome-system-monitor", "System Monitor", "admin", AppKind::Other, false},
    {"org.kde.plasma-systemmonitor", "System Monitor", "admin", AppKind::Other, false},
    {"org.gnome.DiskUtility", "Disks", "admin", AppKind::Other, false},
    {"org.gnome.Software", "Software", "admin", AppKind::Other, false},
    {"synaptic", "Synaptic", "admin", AppKind::Other, false},
    {"pavucontrol", "Volume Control", "admin", AppKind::Other, false},
    // file managers
    {"org.gnome.Nautilus", "Files", {}, AppKind::FileManager, false},
    {"org.kde.dolphin", "Dolphin", {}, AppKind::FileManager, false},
    {"thunar", "Thunar", {}, AppKind::FileManager, false},
    {"nemo", "Nemo", {}, AppKind::FileManager, false},
    {"caja", "Caja", {}, AppKind::FileManager, false},
    {"pcmanfm", "PCManFM", {}, AppKind::FileManager, false},
    {"pcmanfm-qt", "PCManFM-Qt", {}, AppKind::FileManager, false},
    {"org.kde.krusader", "Krusader", {}, AppKind::FileManager, false},
    {"doublecmd", "Double Commander", {}, AppKind::FileManager, false},
    // video
    {"mpv", "mpv", "video", AppKind::Other, false},
    {"org.gnome.Totem", "Videos", "video", AppKind::Other, false},
    {"io.github.celluloid_player.Celluloid", "Celluloid", "video", AppKind::Other, false},
    {"com.obsproject.Studio", "OBS Studio", "video", AppKind::Other, false},
    // browsers
    {"org.gnome.Epiphany", "GNOME Web", {}, AppKind::Browser, false},
    {"org.kde.falkon", "Falkon", {}, AppKind::Browser, false},
    {"org.kde.konqueror", "Konqueror", {}, AppKind::Browser, false},
    {"org.qutebrowser.qutebrowser", "qutebrowser", {}, AppKind::Browser, false},
}};

const std::array<CatalogueRow, 2> APP_PREFIXES = {{
    {"com.jetbrains.", {}, "code", AppKind::Ide, false},
    {"com.adobe.PremierePro", "Premiere Pro", "design", AppKind::Document, false},
}};

const std::array<std::string_view, 18> MEETING_APPS = {
    "us.zoom.xos",         "zoom.exe",
    "com.microsoft.teams2", "com.microsoft.teams",
    "ms-teams.exe",        "teams.exe",
    "com.cisco.webexmeetingsapp", "Cisco-Systems.Spark",
    "webex.exe",           "ciscocollabhost.exe",
    "com.apple.FaceTime",  "co.around.Around",
    "com.gotomeeting.GoToMeeting", "com.skype.skype",
    "com.tinyspeck.slackmacgap", "slack.exe",
    "com.hnc.Discord",     "discord.exe",
};

const std::array<std::string_view, 5> MEETING_WORDS = {"call", "anruf", "huddle", "meeting",
                                                       "besprechung"};

namespace {

AppInfo info_of(const CatalogueRow& row) {
  AppInfo info;
  if (!row.name.empty()) info.name = std::string(row.name);
  if (!row.category.empty()) info.category = std::string(row.category);
  info.kind = row.kind;
  info.meeting = row.meeting;
  return info;
}

// Each identifier with its first row and that row's place in lookup order. Built once and never
// destroyed: the observer thread may still look up while the process exits.
struct Indexed {
  std::size_t order;
  const CatalogueRow* row;
};
using RowIndex = std::unordered_map<std::string_view, Indexed>;

const RowIndex& row_index() {
  static const RowIndex* index = [] {
    auto* built = new RowIndex();
    built->reserve(APP_CATALOGUE.size() + LINUX_CATALOGUE.size());
    std::size_t order = 0;
    for (const auto& row : APP_CATALOGUE) built->try_emplace(row.id, Indexed{order++, &row});
    for (const auto& row : LINUX_CATALOGUE) built->try_emplace(row.id, Indexed{order++, &row});
    return built;
  }();
  return *index;
}

// Never destroyed, like the index above.
std::atomic<std::shared_ptr<const ExtraApps>>& extra_apps() {
  static auto* extra = new std::atomic<std::shared_ptr<const ExtraApps>>();
  return *extra;
}

}  // namespace

void set_extra_apps(std::shared_ptr<const ExtraApps> extra) { extra_apps().store(std::move(extra)); }

const CatalogueRow* find_row(std::string_view id) {
  const RowIndex& index = row_index();
  // The identifier and its lower-cased form may name different rows: the earlier one wins.
  const Indexed* first = nullptr;
  for (const auto it : {index.find(id), index.find(engine::lower_case(id))}) {
    if (it != index.end() && (!first || it->second.order < first->order)) first = &it->second;
  }
  return first ? first->row : nullptr;
}

AppInfo lookup(std::string_view id) {
  if (const CatalogueRow* row = find_row(id)) return info_of(*row);
  for (const auto& row : APP_PREFIXES) {
    if (id.starts_with(row.id)) return info_of(row);
  }
  if (const auto extra = extra_apps().load()) {
    if (auto found = extra->find(id)) return std::move(*found);
  }
  return AppInfo{};
}

bool is_meeting_app(std::string_view id) {
  return std::find(MEETING_APPS.begin(), MEETING_APPS.end(), id) != MEETING_APPS.end();
}

}  // namespace apps
