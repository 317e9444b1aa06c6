// Installed desktop entries: reading one file, the program a command line starts, what
// Categories say, the folders, the windows the fixture entries name (user, system, Flatpak and
// Snap folders), and an entry installed or deleted while the program runs.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include "catalogue/apps.h"
#include "observe/desktop_entries.h"
#include "observe/desktop_files.h"
#include "observe/desktop_fixture.h"
#include "observe/linux_apps.h"
#include "support/temp_dir.h"

namespace {

using apps::AppKind;
using observe::EntryState;

TEST(DesktopEntries, OneFile) {
  const auto full = observe::parse_desktop_entry("org.example.Notes", R"([Desktop Entry]
Type=Application
Name=Notes
Name[de]=Notizen
Exec=/opt/notes/notes-bin --new %U
TryExec=notes
StartupWMClass=NotesWindow
Categories=Office;
NoDisplay=true

[Desktop Action New]
Name=New note
Exec=other-program
)");
  ASSERT_EQ(full.state, EntryState::Usable);
  EXPECT_EQ(full.entry, (observe::DesktopEntry{"org.example.Notes", "Notes", "NotesWindow",
                                               {"notes-bin", "notes"}, "Office;", true}));

  struct Case {
    const char* label;
    const char* text;
    EntryState want;
  };
  const Case cases[] = {
      {"plain", "[Desktop Entry]\nType=Application\nName=A\n", EntryState::Usable},
      {"deleted", "[Desktop Entry]\nHidden=true\n", EntryState::Hidden},
      {"deleted, with all keys", "[Desktop Entry]\nType=Application\nName=A\nHidden=true\n",
       EntryState::Hidden},
      {"hidden=false", "[Desktop Entry]\nType=Application\nName=A\nHidden=false\n",
       EntryState::Usable},
      {"a link", "[Desktop Entry]\nType=Link\nName=A\nURL=https://example.org/\n",
       EntryState::Broken},
      {"no type", "[Desktop Entry]\nName=A\n", EntryState::Broken},
      {"no name", "[Desktop Entry]\nType=Application\nExec=a\n", EntryState::Broken},
      {"empty name", "[Desktop Entry]\nType=Application\nName=\n", EntryState::Broken},
      {"another group only", "[KDE Desktop Entry]\nType=Application\nName=A\n",
       EntryState::Broken},
      {"not a key file", "Name=A\n[Desktop Entry\nType=Application\n", EntryState::Broken},
      {"empty", "", EntryState::Broken},
      {"name not UTF-8", "[Desktop Entry]\nType=Application\nName=\xFF\n", EntryState::Broken},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(observe::parse_desktop_entry("x", c.text).state, c.want) << c.label;
  }
}

TEST(DesktopEntries, ProgramOfACommandLine) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/opt/Element/element-desktop %U", "element-desktop"},
      {"code --new-window %F", "code"},
      {"\"/opt/My App/bin/run app\" %f", "run app"},
      {"env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/a_a.desktop /snap/bin/a %U",
       "a"},
      {"env -u GTK_MODULES LANG=C /usr/bin/tool", "tool"},
      {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=betterbird "
       "eu.betterbird.Betterbird @@u %u @@",
       "betterbird"},
      // The application's own program is not named: nothing to match.
      {"flatpak run org.example.App", std::nullopt},
      {"sh -c \"cd ~ && exec tool\"", std::nullopt},
      {"python3 /usr/share/tool/main.py", std::nullopt},
      {"java -jar /opt/tool.jar", std::nullopt},
      {"env", std::nullopt},
      {"", std::nullopt},
      {"unclosed \"quote", std::nullopt},
  };
  for (const auto& [exec, want] : cases) EXPECT_EQ(observe::exec_program(exec), want) << exec;
}

TEST(DesktopEntries, WhatCategoriesSay) {
  struct Case {
    const char* categories;
    AppKind kind;
    std::optional<std::string> category;
    bool meeting = false;
  };
  const Case cases[] = {
      {"System;TerminalEmulator;", AppKind::Terminal, "code"},
      {"Development;IDE;", AppKind::Ide, "code"},
      {"Development;TextEditor;", AppKind::Editor, "code"},
      {"Utility;TextEditor;", AppKind::Document, "writing"},
      {"Network;WebBrowser;", AppKind::Browser, std::nullopt},
      {"System;FileTools;FileManager;", AppKind::FileManager, std::nullopt},
      // Mail and chat before the office words some of them carry.
      {"GNOME;GTK;Office;Email;Calendar;ContactManagement;", AppKind::Other, "mail"},
      {"Network;InstantMessaging;Chat;VideoConference;", AppKind::Other, "communication"},
      {"Network;IRCClient;", AppKind::Other, "communication"},
      {"Network;VideoConference;", AppKind::Other, "meeting", true},
      {"Office;WordProcessor;Spreadsheet;Presentation;", AppKind::Document, "writing"},
      {"Office;Spreadsheet;GTK;", AppKind::Document, "docs"},
      {"Office;Presentation;", AppKind::Document, "docs"},
      {"Graphics;2DGraphics;RasterGraphics;GTK;", AppKind::Document, "design"},
      {"Graphics;Photography;", AppKind::Document, "design"},
      {"Qt;KDE;AudioVideo;AudioVideoEditing;", AppKind::Document, "design"},
      {"Office;ProjectManagement;", AppKind::Other, "planning"},
      {"Office;Calendar;", AppKind::Other, "admin"},
      {"Office;Education;Science;Math;", AppKind::Document, "docs"},
      {"Development;RevisionControl;", AppKind::Other, "code"},
      {"GNOME;GTK;Settings;DesktopSettings;", AppKind::Other, "admin"},
      {"AudioVideo;Video;Player;TV;", AppKind::Other, "video"},
      {"AudioVideo;Audio;Player;", AppKind::Other, std::nullopt},
      {"Game;ArcadeGame;", AppKind::Other, std::nullopt},
      // Whole words only.
      {"X-IDE-Plugin;TerminalEmulatorish;", AppKind::Other, std::nullopt},
      {"", AppKind::Other, std::nullopt},
  };
  for (const auto& c : cases) {
    const apps::AppInfo info = observe::info_of_categories(c.categories);
    EXPECT_EQ(info.kind, c.kind) << c.categories;
    EXPECT_EQ(info.category, c.category) << c.categories;
    EXPECT_EQ(info.meeting, c.meeting) << c.categories;
    EXPECT_EQ(info.name, std::nullopt) << c.categories;
  }
}

TEST(DesktopEntries, Folders) {
  using Env = std::map<std::string, std::string>;
  const auto dirs = [](Env env) {
    std::vector<std::string> out;
    for (const auto& d : observe::application_dirs([&](const char* name) -> std::optional<std::string> {
           const auto it = env.find(name);
           if (it == env.end()) return std::nullopt;
           return it->second;
         })) {
      out.push_back(d.string());
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(dirs({{"HOME", "/home/u"}}),
            (V{"/home/u/.local/share/applications", "/usr/local/share/applications",
               "/usr/share/applications"}));
  EXPECT_EQ(dirs({{"HOME", "/home/u"},
                  {"XDG_DATA_HOME", "/data"},
                  {"XDG_DATA_DIRS",
                   "/home/u/.local/share/flatpak/exports/share:/var/lib/flatpak/exports/share/:"
                   "relative/dir::/usr/share:/usr/share/:/var/lib/snapd/desktop"}}),
            (V{"/data/applications", "/home/u/.local/share/flatpak/exports/share/applications",
               "/var/lib/flatpak/exports/share/applications", "/usr/share/applications",
               "/var/lib/snapd/desktop/applications"}));
  // A relative data home is ignored; no home at all leaves the system's folders.
  EXPECT_EQ(dirs({{"XDG_DATA_HOME", "data"}, {"XDG_DATA_DIRS", "/opt/share"}}),
            (V{"/opt/share/applications"}));
}

struct Want {
  std::string id;
  std::string name;
  AppKind kind;
  std::optional<std::string> category;
  bool operator==(const Want&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Want& w) {
  return out << w.id << " \"" << w.name << "\" kind " << static_cast<int>(w.kind) << " "
             << w.category.value_or("(none)");
}

// What the observer records for an application: its identifier, the catalogue's name (else the
// application's own), kind and category.
std::optional<Want> recorded(const std::optional<observe::WindowApp>& app) {
  if (!app) return std::nullopt;
  const apps::AppInfo info = apps::lookup(app->id);
  return Want{app->id, info.name.value_or(app->name), info.kind, info.category};
}

TEST(DesktopEntries, WindowsNamedByTheInstalledEntries) {
  testing_support::InstalledEntries installed;
  struct Case {
    const char* instance;
    const char* klass;
    Want want;
  };
  const Case cases[] = {
      // Terminals and IDEs: by StartupWMClass, by desktop id alone, by the last part of a
      // Flatpak's reverse-DNS id.
      {"hyper", "Hyper", {"hyper", "Hyper", AppKind::Terminal, "code"}},
      {"cool-retro-term", "cool-retro-term",
       {"cool-retro-term", "Cool Retro Term", AppKind::Terminal, "code"}},
      // The user's copy of an entry wins over the system's.
      {"rstudio", "RStudio", {"rstudio", "RStudio", AppKind::Ide, "code"}},
      {"spyder", "Spyder", {"spyder", "Spyder", AppKind::Ide, "code"}},
      {"lapce", "lapce", {"dev.lapce.lapce", "Lapce", AppKind::Ide, "code"}},
      {"jetbrains-mps", "jetbrains-mps", {"jetbrains-mps", "MPS", AppKind::Ide, "code"}},
      {"processing-app-Base", "processing-app-Base",
       {"arduino", "Arduino IDE", AppKind::Ide, "code"}},
      // Chat, mail and notes, in system, Flatpak and Snap folders.
      {"element", "Element", {"element-desktop", "Element", AppKind::Other, "communication"}},
      {"mattermost", "Mattermost",
       {"mattermost-desktop", "Mattermost", AppKind::Other, "communication"}},
      {"Mattermost.Desktop", "Mattermost.Desktop",
       {"mattermost-desktop", "Mattermost", AppKind::Other, "communication"}},
      {"zulip", "Zulip", {"zulip", "Zulip", AppKind::Other, "communication"}},
      {"rocket.chat", "Rocket.Chat",
       {"rocketchat-desktop", "Rocket.Chat", AppKind::Other, "communication"}},
      {"wire", "Wire", {"wire-desktop", "Wire", AppKind::Other, "communication"}},
      {"ferdium", "Ferdium", {"ferdium", "Ferdium", AppKind::Other, "communication"}},
      {"Mail", "betterbird", {"eu.betterbird.Betterbird", "Betterbird", AppKind::Other, "mail"}},
      {"mailspring", "Mailspring", {"mailspring_mailspring", "Mailspring", AppKind::Other, "mail"}},
      {"joplin", "Joplin", {"net.cozic.joplin_desktop", "Joplin", AppKind::Document, "docs"}},
      {"logseq", "Logseq", {"com.logseq.Logseq", "Logseq", AppKind::Document, "docs"}},
      {"zettlr", "Zettlr", {"com.zettlr.Zettlr", "Zettlr", AppKind::Document, "docs"}},
      {"standard notes", "Standard Notes",
       {"standard-notes_standard-notes", "Standard Notes", AppKind::Document, "docs"}},
      // Office and graphics.
      {"DesktopEditors", "DesktopEditors",
       {"org.onlyoffice.desktopeditors", "ONLYOFFICE", AppKind::Document, "writing"}},
      {"wps", "Wps", {"wps-office-wps", "WPS Writer", AppKind::Document, "writing"}},
      {"et", "Et", {"wps-office-et", "WPS Spreadsheets", AppKind::Document, "docs"}},
      {"abiword", "Abiword", {"abiword", "AbiWord", AppKind::Document, "writing"}},
      {"gnumeric", "Gnumeric",
       {"org.gnumeric.gnumeric", "Gnumeric Spreadsheet", AppKind::Document, "docs"}},
      {"pinta", "Pinta", {"com.github.PintaProject.Pinta", "Pinta", AppKind::Document, "design"}},
      {"rawtherapee", "RawTherapee", {"rawtherapee", "RawTherapee", AppKind::Document, "design"}},
      // The class before the instance, which names LibreOffice as a whole.
      {"libreoffice", "libreoffice-math",
       {"libreoffice-math", "LibreOffice Math", AppKind::Document, "docs"}},
      {"soffice", "libreoffice-base",
       {"libreoffice-base", "LibreOffice Base", AppKind::Document, "docs"}},
      {"libreoffice", "libreoffice-writer",
       {"libreoffice-writer", "LibreOffice Writer", AppKind::Document, "writing"}},
      // An entry in a subfolder; a NoDisplay entry still names its window.
      {"okteta", "okteta", {"kde4-okteta", "Okteta", AppKind::Other, "code"}},
      {"xdg-desktop-portal-gnome", "Xdg-desktop-portal-gnome",
       {"xdg-desktop-portal-gnome", "Portal", AppKind::Other, std::nullopt}},
      // Our own window, by the entry the install puts in place: one of our own identifiers.
      {"kelvo-desktop", "Kelvo-desktop", {"kelvo-desktop", "kelvo", AppKind::Other, std::nullopt}},
      // The catalogue first: its row wins over what the installed entry says. Wine's menu
      // builder names its entries after the shortcut and gives them no Categories; Tabby's
      // package says no more than "Utility".
      {"winword.exe", "winword.exe", {"winword.exe", "Word", AppKind::Document, "writing"}},
      {"zoom.exe", "zoom.exe", {"zoom.exe", "Zoom", AppKind::Other, "meeting"}},
      {"tabby", "Tabby", {"tabby", "Tabby", AppKind::Terminal, "code"}},
      {"gnome-terminal-server", "Gnome-terminal",
       {"org.gnome.Terminal", "GNOME Terminal", AppKind::Terminal, "code"}},
      {"code", "Code", {"com.microsoft.VSCode", "VS Code", AppKind::Editor, "code"}},
      // Firefox's relatives by the table, entry or not.
      {"Navigator", "librewolf", {"librewolf", "LibreWolf", AppKind::Browser, std::nullopt}},
      {"Navigator", "Tor Browser", {"torbrowser", "Tor Browser", AppKind::Browser, std::nullopt}},
      // Deleted (Hidden in the user's folder), broken, a link, no name: as if not installed.
      {"gnome-tour", "Gnome-tour", {"Gnome-tour", "Gnome-tour", AppKind::Other, std::nullopt}},
      {"broken", "Broken", {"Broken", "Broken", AppKind::Other, std::nullopt}},
      {"a-link", "a-link", {"a-link", "a-link", AppKind::Other, std::nullopt}},
      {"noname", "NoName", {"NoName", "NoName", AppKind::Other, std::nullopt}},
      {"xeyes", "XEyes", {"XEyes", "XEyes", AppKind::Other, std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto app = observe::app_for_class(c.instance, c.klass);
    EXPECT_EQ(recorded(app), c.want) << c.instance << " / " << c.klass;
    EXPECT_EQ(observe::app_id_for_class(c.instance, c.klass), c.want.id) << c.klass;
  }

  // Windows without a class, by their process: an entry's Exec (system, Flatpak's --command,
  // a Snap's program), else the table.
  const std::pair<const char*, Want> processes[] = {
      {"element-desktop", {"element-desktop", "Element", AppKind::Other, "communication"}},
      {"betterbird", {"eu.betterbird.Betterbird", "Betterbird", AppKind::Other, "mail"}},
      {"mailspring", {"mailspring_mailspring", "Mailspring", AppKind::Other, "mail"}},
      {"cool-retro-term", {"cool-retro-term", "Cool Retro Term", AppKind::Terminal, "code"}},
      {"mattermost-desktop", {"mattermost-desktop", "Mattermost", AppKind::Other, "communication"}},
      {"chrome", {"com.google.Chrome", "Chrome", AppKind::Browser, std::nullopt}},
      {"soffice.bin", {"libreoffice-startcenter", "LibreOffice", AppKind::Document, "docs"}},
      {"tabby", {"tabby", "Tabby", AppKind::Terminal, "code"}},
      {"flatpak", {"flatpak", "flatpak", AppKind::Other, std::nullopt}},
  };
  for (const auto& [process, want] : processes) {
    EXPECT_EQ(recorded(observe::app_for_process(process)), want) << process;
  }

  // A Zoom call under Wine is a call: its window counts as a running meeting application.
  const auto zoom = observe::app_id_for_class("zoom.exe", "zoom.exe");
  ASSERT_TRUE(zoom);
  EXPECT_TRUE(apps::is_meeting_app(*zoom)) << *zoom;
}

TEST(DesktopEntries, WithoutEntriesTheTableAlone) {
  observe::publish_desktop_index(nullptr);
  EXPECT_EQ(observe::app_for_class("element", "Element"), (observe::WindowApp{"Element", "Element"}));
  EXPECT_EQ(apps::lookup("element-desktop"), apps::AppInfo{});
}

TEST(DesktopEntries, PrivateApplicationsCarryOverToTheirEntries) {
  testing_support::InstalledEntries installed;
  const std::pair<const char*, const char*> cases[] = {
      {"Element", "element-desktop"},
      {"Mattermost.Desktop", "mattermost-desktop"},
      {"element-desktop", "element-desktop"},
      {"Gnome-terminal", "org.gnome.Terminal"},
      // Recorded under a Wine shortcut's entry: its windows are the catalogue's program now.
      {"wine-Programs-Word 2016", "winword.exe"},
      {"wine-Programs-Zoom-Zoom", "zoom.exe"},
      {"com.microsoft.VSCode", "com.microsoft.VSCode"},
      {"XEyes", "XEyes"},
  };
  for (const auto& [recorded_id, want] : cases) {
    EXPECT_EQ(observe::current_app_id(recorded_id), want) << recorded_id;
  }
}

// Runs the thread's main context until `done` or 20 s have passed.
template <typename F>
bool run_until(GMainContext* context, F done) {
  bool timed_out = false;
  GSource* deadline = g_timeout_source_new_seconds(20);
  g_source_set_callback(
      deadline, [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out, nullptr);
  g_source_attach(deadline, context);
  while (!done() && !timed_out) g_main_context_iteration(context, TRUE);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  return done();
}

TEST(DesktopEntries, AnEntryInstalledWhileRunningIsUsed) {
  testing_support::InstalledEntries installed;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  int published = 0;
  {
    auto watch = observe::DesktopEntriesWatch::start(
        {installed.dirs(), 20, [&] { ++published; }});
    const auto id_of = [] {
      return observe::app_id_for_class("new-tool", "NewTool").value_or("");
    };
    EXPECT_EQ(id_of(), "NewTool");

    testing_support::write_text(installed.home() / "org.example.NewTool.desktop",
                                "[Desktop Entry]\nType=Application\nName=New Tool\n"
                                "StartupWMClass=NewTool\nCategories=Development;IDE;\n");
    ASSERT_TRUE(run_until(context, [&] { return id_of() == "org.example.NewTool"; }));
    EXPECT_EQ(apps::lookup("org.example.NewTool").kind, AppKind::Ide);
    EXPECT_GE(published, 1);

    // Deleted by the user: gone again, and so is a system entry the user hides.
    std::filesystem::remove(installed.home() / "org.example.NewTool.desktop");
    testing_support::write_text(installed.home() / "zulip.desktop", "[Desktop Entry]\nHidden=true\n");
    ASSERT_TRUE(run_until(context, [&] {
      return id_of() == "NewTool" && observe::app_id_for_class("zulip", "Zulip") == "Zulip";
    }));

    // A folder that did not exist when the watch started.
    const auto later = installed.dirs()[1].parent_path() / "later" / "applications";
    auto late_watch = observe::DesktopEntriesWatch::start(
        {{later, installed.home()}, 20, [&] { ++published; }});
    std::filesystem::create_directories(later);
    testing_support::write_text(later / "late.desktop",
                                "[Desktop Entry]\nType=Application\nName=Late\nStartupWMClass=Late\n");
    ASSERT_TRUE(run_until(context, [&] { return observe::app_id_for_class("", "Late") == "late"; }));
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
