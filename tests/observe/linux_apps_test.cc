// Linux windows to catalogue applications: the names windows really report, the table's
// soundness, the process-name fallback, and the ALSA microphone reading.
#include "observe/linux_apps.h"

#include <gtest/gtest.h>

#include <set>

#include "base/text.h"
#include "catalogue/apps.h"
#include "support/temp_dir.h"

namespace {

using apps::AppKind;

// What the apps list shows for a window and what kind the observer acts on: the catalogue's
// name, else the application's own.
struct Shown {
  std::string name;
  AppKind kind;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << shown.name << " (kind " << static_cast<int>(shown.kind) << ")";
}

std::optional<Shown> shown(const std::optional<observe::WindowApp>& app) {
  if (!app) return std::nullopt;
  const apps::AppInfo info = apps::lookup(app->id);
  return Shown{info.name.value_or(app->name), info.kind};
}

TEST(LinuxApps, WindowsAsTheyReportThemselves) {
  struct Case {
    const char* instance;
    const char* klass;
    std::optional<Shown> want;
  };
  const Case cases[] = {
      // Code editors and their Linux builds.
      {"code", "Code", Shown{"VS Code", AppKind::Editor}},
      {"code", "code", Shown{"VS Code", AppKind::Editor}},
      {"code-oss", "Code - OSS", Shown{"VS Code", AppKind::Editor}},
      {"code - insiders", "Code - Insiders", Shown{"VS Code Insiders", AppKind::Editor}},
      {"vscodium", "VSCodium", Shown{"VSCodium", AppKind::Editor}},
      {"codium", "codium", Shown{"VSCodium", AppKind::Editor}},
      {"cursor", "Cursor", Shown{"Cursor", AppKind::Editor}},
      {"sublime_text", "Sublime_text", Shown{"Sublime Text", AppKind::Editor}},
      {"zed", "dev.zed.Zed", Shown{"Zed", AppKind::Editor}},
      {"obsidian", "obsidian", Shown{"Obsidian", AppKind::Editor}},
      {"gnome-text-editor", "Gnome-text-editor", Shown{"GNOME Text Editor", AppKind::Editor}},
      {"org.gnome.TextEditor", "org.gnome.TextEditor", Shown{"GNOME Text Editor", AppKind::Editor}},
      {"gedit", "Gedit", Shown{"gedit", AppKind::Editor}},
      {"kate", "kate", Shown{"Kate", AppKind::Editor}},
      {"emacs", "Emacs", Shown{"Emacs", AppKind::Editor}},
      {"gvim", "Gvim", Shown{"gVim", AppKind::Editor}},
      {"nvim-qt", "nvim-qt", Shown{"Neovim Qt", AppKind::Editor}},
      {"neovide", "neovide", Shown{"Neovide", AppKind::Editor}},
      {"geany", "Geany", Shown{"Geany", AppKind::Editor}},
      // IDEs: JetBrains' launchers name the product in the class.
      {"jetbrains-idea", "jetbrains-idea", Shown{"IntelliJ IDEA", AppKind::Ide}},
      {"sun-awt-X11-XFramePeer", "jetbrains-idea-ce", Shown{"IntelliJ IDEA CE", AppKind::Ide}},
      {"jetbrains-pycharm", "jetbrains-pycharm", Shown{"PyCharm", AppKind::Ide}},
      {"jetbrains-pycharm-ce", "jetbrains-pycharm-ce", Shown{"PyCharm CE", AppKind::Ide}},
      {"jetbrains-clion", "jetbrains-clion", Shown{"CLion", AppKind::Ide}},
      {"jetbrains-goland", "jetbrains-goland", Shown{"GoLand", AppKind::Ide}},
      {"jetbrains-webstorm", "jetbrains-webstorm", Shown{"WebStorm", AppKind::Ide}},
      {"jetbrains-rider", "jetbrains-rider", Shown{"Rider", AppKind::Ide}},
      {"jetbrains-studio", "jetbrains-studio", Shown{"Android Studio", AppKind::Ide}},
      {"qtcreator", "QtCreator", Shown{"Qt Creator", AppKind::Ide}},
      {"kdevelop", "kdevelop", Shown{"KDevelop", AppKind::Ide}},
      {"Eclipse", "Eclipse", Shown{"Eclipse", AppKind::Ide}},
      // Terminals.
      {"gnome-terminal-server", "Gnome-terminal", Shown{"GNOME Terminal", AppKind::Terminal}},
      {"konsole", "konsole", Shown{"Konsole", AppKind::Terminal}},
      {"xfce4-terminal", "Xfce4-terminal", Shown{"Xfce Terminal", AppKind::Terminal}},
      {"tilix", "Tilix", Shown{"Tilix", AppKind::Terminal}},
      {"terminator", "Terminator", Shown{"Terminator", AppKind::Terminal}},
      {"xterm", "XTerm", Shown{"XTerm", AppKind::Terminal}},
      {"xterm", "UXTerm", Shown{"XTerm", AppKind::Terminal}},
      {"urxvt", "URxvt", Shown{"URxvt", AppKind::Terminal}},
      {"foot", "foot", Shown{"foot", AppKind::Terminal}},
      {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", Shown{"WezTerm", AppKind::Terminal}},
      {"kgx", "Kgx", Shown{"Console", AppKind::Terminal}},
      {"st-256color", "St", Shown{"st", AppKind::Terminal}},
      {"Alacritty", "Alacritty", Shown{"Alacritty", AppKind::Terminal}},
      {"kitty", "kitty", Shown{"kitty", AppKind::Terminal}},
      {"ghostty", "com.mitchellh.ghostty", Shown{"Ghostty", AppKind::Terminal}},
      // Browsers, with the Snap's and the Flatpak's Firefox and a Chrome web-app window.
      {"Navigator", "firefox", Shown{"Firefox", AppKind::Browser}},
      {"Navigator", "firefox-esr", Shown{"Firefox", AppKind::Browser}},
      {"Navigator", "firefox_firefox", Shown{"Firefox", AppKind::Browser}},
      {"Navigator", "org.mozilla.firefox", Shown{"Firefox", AppKind::Browser}},
      {"google-chrome", "Google-chrome", Shown{"Chrome", AppKind::Browser}},
      {"crx_mdpkiolbdkhdjpekfbkbmhigcaggjagi", "Google-chrome", Shown{"Chrome", AppKind::Browser}},
      {"chromium", "Chromium", Shown{"Chromium", AppKind::Browser}},
      {"brave-browser", "Brave-browser", Shown{"Brave", AppKind::Browser}},
      {"microsoft-edge", "Microsoft-edge", Shown{"Edge", AppKind::Browser}},
      {"vivaldi-stable", "Vivaldi-stable", Shown{"Vivaldi", AppKind::Browser}},
      {"epiphany", "Epiphany", Shown{"GNOME Web", AppKind::Browser}},
      // Firefox's relatives: the instance is Firefox's, the class tells which.
      {"Navigator", "librewolf", Shown{"LibreWolf", AppKind::Browser}},
      {"Navigator", "io.gitlab.librewolf-community", Shown{"LibreWolf", AppKind::Browser}},
      {"Navigator", "Tor Browser", Shown{"Tor Browser", AppKind::Browser}},
      {"Navigator", "Mullvad Browser", Shown{"Mullvad Browser", AppKind::Browser}},
      {"Navigator", "waterfox", Shown{"Waterfox", AppKind::Browser}},
      {"Navigator", "floorp", Shown{"Floorp", AppKind::Browser}},
      // Chat and meetings.
      {"slack", "Slack", Shown{"Slack", AppKind::Slack}},
      {"discord", "discord", Shown{"Discord", AppKind::Other}},
      {"zoom", "zoom", Shown{"Zoom", AppKind::Other}},
      {"teams-for-linux", "teams-for-linux", Shown{"Teams", AppKind::Teams}},
      {"signal", "Signal", Shown{"Signal", AppKind::Other}},
      {"telegram-desktop", "TelegramDesktop", Shown{"Telegram", AppKind::Other}},
      // Mail, office, design and video; Thunderbird native and from Flathub.
      {"Mail", "thunderbird", Shown{"Thunderbird", AppKind::Other}},
      {"Mail", "org.mozilla.Thunderbird", Shown{"Thunderbird", AppKind::Other}},
      {"evolution", "Evolution", Shown{"Evolution", AppKind::Other}},
      {"libreoffice", "libreoffice-writer", Shown{"LibreOffice Writer", AppKind::Document}},
      {"soffice", "libreoffice-calc", Shown{"LibreOffice Calc", AppKind::Document}},
      {"gimp", "Gimp-2.10", Shown{"GIMP", AppKind::Document}},
      {"inkscape", "Inkscape", Shown{"Inkscape", AppKind::Document}},
      {"evince", "Evince", Shown{"Document Viewer", AppKind::Document}},
      {"vlc", "vlc", Shown{"VLC", AppKind::Other}},
      // File managers and system tools.
      {"org.gnome.Nautilus", "Org.gnome.Nautilus", Shown{"Files", AppKind::FileManager}},
      {"dolphin", "dolphin", Shown{"Dolphin", AppKind::FileManager}},
      {"Thunar", "Thunar", Shown{"Thunar", AppKind::FileManager}},
      {"nemo", "Nemo", Shown{"Nemo", AppKind::FileManager}},
      {"gnome-control-center", "Gnome-control-center", Shown{"Settings", AppKind::Other}},
      {"gnome-system-monitor", "Gnome-system-monitor", Shown{"System Monitor", AppKind::Other}},
      {"keepassxc", "KeePassXC", Shown{"KeePassXC", AppKind::Other}},
      // The table by the instance when the class says nothing it knows; else the class as read.
      {"kitty", "", Shown{"kitty", AppKind::Terminal}},
      {"konsole", "Konsole-nightly", Shown{"Konsole", AppKind::Terminal}},
      {"xeyes", "XEyes", Shown{"XEyes", AppKind::Other}},
      {"xeyes", "", Shown{"xeyes", AppKind::Other}},
      {"kelvo-desktop", "Kelvo-desktop", Shown{"Kelvo-desktop", AppKind::Other}},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto app = observe::app_for_class(c.instance, c.klass);
    EXPECT_EQ(shown(app), c.want) << c.instance << " / " << c.klass;
    // The running-applications reading asks for the identifier alone.
    EXPECT_EQ(observe::app_id_for_class(c.instance, c.klass),
              app ? std::optional(app->id) : std::nullopt);
  }
}

// Whether any source knows a window's application, for a dialog that may name none of its own:
// what app_for_class finds, and none where it falls back to the class as read.
TEST(LinuxApps, KnownApplicationOfAWindow) {
  const std::pair<const char*, const char*> known[] = {
      {"xterm", "XTerm"}, {"konsole", "Konsole-nightly"}, {"kitty", ""}, {"Navigator", "firefox"},
      {"sun-awt-X11-XFramePeer", "jetbrains-pycharm"}};
  for (const auto& [instance, klass] : known) {
    const auto app = observe::known_app_for_class(instance, klass);
    ASSERT_TRUE(app) << instance << " / " << klass;
    EXPECT_EQ(app, observe::app_for_class(instance, klass)) << instance << " / " << klass;
  }
  const std::pair<const char*, const char*> unknown[] = {
      {"about", "Toplevel"}, {"xeyes", "XEyes"}, {"xeyes", ""}, {"", ""}};
  for (const auto& [instance, klass] : unknown) {
    EXPECT_EQ(observe::known_app_for_class(instance, klass), std::nullopt) << instance << " / " << klass;
  }
}

TEST(LinuxApps, IdentifierAndOwnNameOfAWindow) {
  using observe::WindowApp;
  // The catalogue identifier; the name as read, unless the catalogue has none for the product.
  EXPECT_EQ(observe::app_for_class("gnome-terminal-server", "Gnome-terminal"),
            (WindowApp{"org.gnome.Terminal", "Gnome-terminal"}));
  EXPECT_EQ(observe::app_for_class("jetbrains-goland", "jetbrains-goland"),
            (WindowApp{"com.jetbrains.goland", "GoLand"}));
  EXPECT_EQ(observe::app_for_class("Navigator", "firefox_firefox"),
            (WindowApp{"org.mozilla.firefox", "firefox_firefox"}));
  EXPECT_EQ(observe::app_for_class("xeyes", "XEyes"), (WindowApp{"XEyes", "XEyes"}));
  // A process name goes through the same table.
  EXPECT_EQ(observe::app_for_process("gnome-terminal-server"),
            (WindowApp{"org.gnome.Terminal", "gnome-terminal-server"}));
  EXPECT_EQ(observe::app_for_process("xclock"), (WindowApp{"xclock", "xclock"}));
  // The main processes of programs whose entries start them through a script.
  const std::pair<const char*, Shown> processes[] = {
      {"chrome", {"Chrome", AppKind::Browser}},
      {"brave", {"Brave", AppKind::Browser}},
      {"msedge", {"Edge", AppKind::Browser}},
      {"vivaldi-bin", {"Vivaldi", AppKind::Browser}},
      {"soffice.bin", {"LibreOffice", AppKind::Document}},
      {"zed-editor", {"Zed", AppKind::Editor}},
      {"idea", {"IntelliJ IDEA", AppKind::Ide}},
      {"pycharm", {"PyCharm", AppKind::Ide}},
  };
  for (const auto& [process, want] : processes) {
    EXPECT_EQ(shown(observe::app_for_process(process)), want) << process;
  }
  EXPECT_EQ(observe::app_for_process(""), std::nullopt);
}

TEST(LinuxApps, IdentifiersRecordedUnderAWindowClassCarryOver) {
  const std::pair<const char*, const char*> cases[] = {
      {"jetbrains-idea", "com.jetbrains.intellij"},
      {"Gnome-terminal", "org.gnome.Terminal"},
      {"org.gnome.Terminal", "org.gnome.Terminal"},
      {"com.microsoft.VSCode", "com.microsoft.VSCode"},
      {"Gimp-2.10", "gimp"},
      {"XEyes", "XEyes"},
  };
  for (const auto& [recorded, want] : cases) {
    EXPECT_EQ(observe::current_app_id(recorded), want) << recorded;
  }
}

TEST(LinuxApps, EveryRowNamesAnApplicationOfTheCatalogue) {
  std::set<std::string_view> forms;
  for (const auto& row : observe::LINUX_APPS) {
    EXPECT_TRUE(forms.insert(row.form).second) << "twice: " << row.form;
    EXPECT_EQ(row.form, engine::lower_case(row.form));
    EXPECT_LE(row.form.size(), 64u) << row.form;  // the longest name looked up
    const apps::AppInfo info = apps::lookup(row.id);
    // A product of a prefix row (no name there) carries its own name here.
    EXPECT_NE(info, apps::AppInfo{}) << row.form;
    EXPECT_TRUE(info.name || !row.name.empty()) << row.form;
    // The table maps each form to the application of that exact identifier, not by letter case.
    EXPECT_EQ(observe::current_app_id(row.id), row.id) << row.id;
  }
}

TEST(LinuxApps, ProcessNames) {
  testing_support::TempDir proc;
  auto process = [&](int pid, std::optional<std::string> comm, std::optional<std::string> exe) {
    const auto dir = proc / std::to_string(pid);
    std::filesystem::create_directories(dir);
    if (comm) testing_support::write_text(dir / "comm", *comm);
    if (exe) std::filesystem::create_symlink(*exe, dir / "exe");
  };
  process(10, "kgx\n", "/usr/bin/kgx");
  // "comm" holds 15 bytes of a longer name: the executable's name is whole.
  process(11, "gnome-terminal-\n", "/usr/libexec/gnome-terminal-server");
  // A script: its own name in "comm", the interpreter as executable.
  process(12, "my-long-script-\n", "/usr/bin/python3.11");
  process(13, std::nullopt, "/usr/bin/xeyes (deleted)");
  process(14, "\n", "/opt/tool/bin/tool");
  process(15, "caf\xE9\n", std::nullopt);
  process(16, std::nullopt, std::nullopt);

  const std::pair<int, std::optional<std::string>> cases[] = {
      {10, "kgx"},
      {11, "gnome-terminal-server"},
      {12, "my-long-script-"},
      {13, "xeyes"},
      {14, "tool"},
      {15, "caf\xEF\xBF\xBD"},
      {16, std::nullopt},
      {17, std::nullopt},  // no such process
      {0, std::nullopt},
      {-1, std::nullopt},
  };
  for (const auto& [pid, want] : cases) {
    EXPECT_EQ(observe::process_name(proc.path(), pid), want) << pid;
  }
}

TEST(LinuxApps, MicrophoneFromAlsaCaptureStatus) {
  testing_support::TempDir root;
  auto status = [&](const std::string& sub, const std::string& text) {
    std::filesystem::create_directories(root / sub);
    testing_support::write_text(root / sub / "status", text);
  };
  EXPECT_FALSE(observe::alsa_capture_running(root / "missing"));
  status("card0/pcm0c/sub0", "closed\n");
  status("card0/pcm0p/sub0", "state: RUNNING\nowner_pid   : 1\n");  // playback
  status("cards/pcm0c/sub0", "state: RUNNING\n");                    // not a card
  EXPECT_FALSE(observe::alsa_capture_running(root.path()));
  status("card1/pcm3c/sub1", "state: PREPARED\n");
  EXPECT_FALSE(observe::alsa_capture_running(root.path()));
  status("card1/pcm3c/sub2", "state: RUNNING\nowner_pid   : 4242\n");
  EXPECT_TRUE(observe::alsa_capture_running(root.path()));
}

}  // namespace
