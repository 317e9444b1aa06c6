#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool, Status) would otherwise reach it.
#include "observe/x11/x11_readings.h"
#include "observe/xvfb.h"

#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "catalogue/apps.h"
#include "observe/desktop_fixture.h"
#include "support/temp_dir.h"

namespace {

using observe::x11::X11Readings;
using testing_support::Desktop;
using testing_support::Xvfb;

class X11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    desktop.emplace(server.display());
    ASSERT_NE(desktop->display(), nullptr);
    readings.emplace(X11Readings::Options{server.display(), "/nonexistent"});
  }

  Xvfb server;
  std::optional<Desktop> desktop;
  std::optional<X11Readings> readings;
};

TEST_F(X11, ReadsTheActiveWindow) {
  const Window w = desktop->window(
      {"Alacritty", "Alacritty", "notes.txt \xE2\x80\x94 vim", "notes.txt - vim", 4242});
  const Window other = desktop->window({"firefox", "firefox", "Other", std::nullopt, 7});
  desktop->set_active(w);

  const auto app = readings->front_app();
  ASSERT_TRUE(app);
  EXPECT_TRUE(readings->trusted());
  EXPECT_EQ(app->bundle_id, "org.alacritty");
  EXPECT_EQ(app->name, "Alacritty");
  EXPECT_EQ(app->pid, 4242);
  EXPECT_EQ(readings->front_window(*app).title, "notes.txt \xE2\x80\x94 vim");
  EXPECT_EQ(readings->front_window(*app).document, std::nullopt);
  // Another window than the one the front application was read from has its own title.
  observe::FrontApp other_app;
  other_app.handle = other;
  readings->front_app();
  EXPECT_EQ(readings->front_window(other_app).title, "Other");
}

TEST_F(X11, TitlesAndIdentifiers) {
  struct Case {
    Desktop::Spec spec;
    std::optional<std::string> id, name, title;
  };
  const Case cases[] = {
      // Invalid UTF-8 in the UTF-8 title reads with replacement characters.
      {{"code", "Code", "bad \xFF title", std::nullopt, {}},
       "com.microsoft.VSCode", "Code", "bad \xEF\xBF\xBD title"},
      // Only the old title, in Latin-1.
      {{"gimp", "Gimp-2.10", std::nullopt, "Caf\xE9", {}}, "gimp", "Gimp-2.10", "Caf\xC3\xA9"},
      {{"xterm", "XTerm", std::nullopt, std::nullopt, 1}, "xterm", "XTerm", std::nullopt},
      {{"sun-awt-X11-XFramePeer", "jetbrains-pycharm", "app.py", std::nullopt, 2},
       "com.jetbrains.pycharm", "PyCharm", "app.py"},
      {{"xeyes", "XEyes", std::nullopt, std::nullopt, {}}, "XEyes", "XEyes", std::nullopt},
      {{"Navigator", "firefox", "", std::nullopt, {}}, "org.mozilla.firefox", "firefox",
       std::nullopt},
      {{"kelvo-desktop", "Kelvo-desktop", "kelvo", std::nullopt, {}}, "Kelvo-desktop",
       "Kelvo-desktop", "kelvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.klass);
    desktop->set_active(desktop->window(c.spec));
    const auto app = readings->front_app();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundle_id, c.id);
    EXPECT_EQ(app->name, c.name);
    EXPECT_EQ(readings->front_window(*app).title, c.title);
  }
}

TEST_F(X11, TitlesOfEveryTextType) {
  // A property is set when its type is named; _NET_WM_NAME first, WM_NAME when that is absent,
  // empty or of a type that is no text.
  struct Case {
    const char* label;
    std::string net_type, net_bytes, old_type, old_bytes;
    std::optional<std::string> want;
  };
  const std::string japan = "\xE6\x97\xA5\xE6\x9C\xAC";
  const Case cases[] = {
      {"utf-8", "UTF8_STRING", "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93", "STRING", "old",
       "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93"},
      {"latin-1", "STRING", "Caf\xE9", "STRING", "old", "Caf\xC3\xA9"},
      // Latin-1 right half by default, then JIS X 0208 and Latin-2 by their escapes.
      {"compound text", "COMPOUND_TEXT", "Caf\xE9 \x1B$)B\xC6\xFC\xCB\xDC \x1B-B\xB1", "", "",
       "Caf\xC3\xA9 " + japan + " \xC4\x85"},
      // Xlib's UTF-8 segment.
      {"compound text, utf-8 part", "COMPOUND_TEXT", "x\x1B%G\xE2\x82\xAC\x1B%@y", "", "",
       "x\xE2\x82\xACy"},
      {"empty: the old title", "UTF8_STRING", "", "STRING", "Caf\xE9", "Caf\xC3\xA9"},
      {"not text: the old title", "TEXT", "junk", "STRING", "fallback", "fallback"},
      {"old compound text", "", "", "COMPOUND_TEXT", "\x1B$)B\xC6\xFC\xCB\xDC", japan},
      {"old utf-8", "", "", "UTF8_STRING", "na\xC3\xAFve", "na\xC3\xAFve"},
      {"none", "", "", "", "", std::nullopt},
      {"both empty", "STRING", "", "COMPOUND_TEXT", "", std::nullopt},
  };
  const Window w = desktop->window({"kitty", "kitty", std::nullopt, std::nullopt, 1});
  desktop->set_active(w);
  for (const auto& c : cases) {
    desktop->set_text(w, "_NET_WM_NAME", c.net_type, c.net_bytes);
    desktop->set_text(w, "WM_NAME", c.old_type, c.old_bytes);
    const auto app = readings->front_app();
    ASSERT_TRUE(app);
    // As read along with the front application, then as asked for again.
    EXPECT_EQ(readings->front_window(*app).title, c.want) << c.label;
    EXPECT_EQ(readings->front_window(*app).title, c.want) << c.label << ", again";
  }
}

TEST_F(X11, WindowWithoutAClassIsKnownByItsProcess) {
  testing_support::TempDir proc;
  std::filesystem::create_directories(proc / "4242");
  testing_support::write_text(proc / "4242" / "comm", "xterm\n");
  X11Readings with_proc(X11Readings::Options{server.display(), "/nonexistent", proc.path()});
  std::array<char, 256> host{};
  ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);

  struct Case {
    const char* label;
    Desktop::Spec spec;
    std::optional<std::string> id, name;
  };
  const Case cases[] = {
      {"its process, through the catalogue", {"", "", "x", std::nullopt, 4242}, "xterm", "XTerm"},
      {"its machine is this one", {"", "", "x", std::nullopt, 4242, host.data()}, "xterm", "XTerm"},
      // The process number means nothing here for a window of another machine.
      {"another machine", {"", "", "x", std::nullopt, 4242, "elsewhere.invalid"}, std::nullopt,
       std::nullopt},
      {"no such process", {"", "", "x", std::nullopt, 5151}, std::nullopt, std::nullopt},
      // A class wins over the process.
      {"a class", {"kitty", "kitty", "x", std::nullopt, 4242}, "net.kovidgoyal.kitty", "kitty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    desktop->set_active(desktop->window(c.spec));
    const auto app = with_proc.front_app();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundle_id, c.id);
    EXPECT_EQ(app->name, c.name);
    EXPECT_EQ(with_proc.front_window(*app).title, "x");
  }

  // The real process file system: this test program, whose name is longer than "comm" keeps.
  desktop->set_active(desktop->window({"", "", "x", std::nullopt,
                                       static_cast<unsigned long>(getpid())}));
  const auto self = readings->front_app();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->bundle_id, "observe_x11_test");
  EXPECT_EQ(self->name, "observe_x11_test");
}

// The applications the table alone missed, as their windows report themselves, named by the
// fixture desktop entries; windows without a class by their process.
TEST_F(X11, ApplicationsKnownByTheirDesktopEntries) {
  testing_support::InstalledEntries installed;
  testing_support::TempDir proc;
  const char* processes[] = {"chrome",   "brave",     "msedge", "vivaldi-bin",    "soffice.bin",
                             "element-desktop", "zed-editor", "idea", "pycharm", "betterbird"};
  for (std::size_t i = 0; i < std::size(processes); ++i) {
    const auto dir = proc / std::to_string(100 + i);
    std::filesystem::create_directories(dir);
    testing_support::write_text(dir / "comm", std::string(processes[i]) + "\n");
  }
  X11Readings with_proc(X11Readings::Options{server.display(), "/nonexistent", proc.path()});

  struct Case {
    Desktop::Spec spec;
    std::string id, name;
    apps::AppKind kind;
    std::optional<std::string> category;
  };
  using K = apps::AppKind;
  const auto pid = [](std::size_t i) { return static_cast<unsigned long>(100 + i); };
  const Case cases[] = {
      {{"hyper", "Hyper", "~", std::nullopt, {}}, "hyper", "Hyper", K::Terminal, "code"},
      {{"tabby", "Tabby", "~", std::nullopt, {}}, "tabby", "Tabby", K::Terminal, "code"},
      {{"cool-retro-term", "cool-retro-term", "~", std::nullopt, {}}, "cool-retro-term",
       "Cool Retro Term", K::Terminal, "code"},
      {{"rstudio", "RStudio", "~", std::nullopt, {}}, "rstudio", "RStudio", K::Ide, "code"},
      {{"spyder", "Spyder", "~", std::nullopt, {}}, "spyder", "Spyder", K::Ide, "code"},
      {{"lapce", "lapce", "~", std::nullopt, {}}, "dev.lapce.lapce", "Lapce", K::Ide, "code"},
      {{"jetbrains-mps", "jetbrains-mps", "~", std::nullopt, {}}, "jetbrains-mps", "MPS", K::Ide,
       "code"},
      {{"processing-app-Base", "processing-app-Base", "~", std::nullopt, {}}, "arduino",
       "Arduino IDE", K::Ide, "code"},
      {{"Navigator", "librewolf", "~", std::nullopt, {}}, "librewolf", "LibreWolf", K::Browser,
       std::nullopt},
      {{"Navigator", "Tor Browser", "~", std::nullopt, {}}, "torbrowser", "Tor Browser",
       K::Browser, std::nullopt},
      {{"Navigator", "Mullvad Browser", "~", std::nullopt, {}}, "mullvad-browser",
       "Mullvad Browser", K::Browser, std::nullopt},
      {{"Navigator", "waterfox", "~", std::nullopt, {}}, "waterfox", "Waterfox", K::Browser,
       std::nullopt},
      {{"Navigator", "floorp", "~", std::nullopt, {}}, "floorp", "Floorp", K::Browser, std::nullopt},
      {{"element", "Element", "~", std::nullopt, {}}, "element-desktop", "Element", K::Other,
       "communication"},
      {{"Mattermost.Desktop", "Mattermost.Desktop", "~", std::nullopt, {}}, "mattermost-desktop",
       "Mattermost", K::Other, "communication"},
      {{"zulip", "Zulip", "~", std::nullopt, {}}, "zulip", "Zulip", K::Other, "communication"},
      {{"rocket.chat", "Rocket.Chat", "~", std::nullopt, {}}, "rocketchat-desktop", "Rocket.Chat",
       K::Other, "communication"},
      {{"wire", "Wire", "~", std::nullopt, {}}, "wire-desktop", "Wire", K::Other, "communication"},
      {{"ferdium", "Ferdium", "~", std::nullopt, {}}, "ferdium", "Ferdium", K::Other,
       "communication"},
      {{"mailspring", "Mailspring", "~", std::nullopt, {}}, "mailspring_mailspring", "Mailspring",
       K::Other, "mail"},
      {{"Mail", "betterbird", "~", std::nullopt, {}}, "eu.betterbird.Betterbird", "Betterbird",
       K::Other, "mail"},
      {{"joplin", "Joplin", "~", std::nullopt, {}}, "net.cozic.joplin_desktop", "Joplin",
       K::Document, "docs"},
      {{"logseq", "Logseq", "~", std::nullopt, {}}, "com.logseq.Logseq", "Logseq", K::Document,
       "docs"},
      {{"zettlr", "Zettlr", "~", std::nullopt, {}}, "com.zettlr.Zettlr", "Zettlr", K::Document,
       "docs"},
      {{"standard notes", "Standard Notes", "~", std::nullopt, {}},
       "standard-notes_standard-notes", "Standard Notes", K::Document, "docs"},
      {{"DesktopEditors", "DesktopEditors", "~", std::nullopt, {}},
       "org.onlyoffice.desktopeditors", "ONLYOFFICE", K::Document, "writing"},
      {{"wps", "Wps", "~", std::nullopt, {}}, "wps-office-wps", "WPS Writer", K::Document,
       "writing"},
      {{"abiword", "Abiword", "~", std::nullopt, {}}, "abiword", "AbiWord", K::Document, "writing"},
      {{"gnumeric", "Gnumeric", "~", std::nullopt, {}}, "org.gnumeric.gnumeric",
       "Gnumeric Spreadsheet", K::Document, "docs"},
      {{"pinta", "Pinta", "~", std::nullopt, {}}, "com.github.PintaProject.Pinta", "Pinta",
       K::Document, "design"},
      {{"rawtherapee", "RawTherapee", "~", std::nullopt, {}}, "rawtherapee", "RawTherapee",
       K::Document, "design"},
      {{"libreoffice", "libreoffice-math", "~", std::nullopt, {}}, "libreoffice-math",
       "LibreOffice Math", K::Document, "docs"},
      {{"soffice", "libreoffice-base", "~", std::nullopt, {}}, "libreoffice-base",
       "LibreOffice Base", K::Document, "docs"},
      // Without a class: the process, through the table or an entry's Exec.
      {{"", "", "~", std::nullopt, pid(0)}, "com.google.Chrome", "Chrome", K::Browser, std::nullopt},
      {{"", "", "~", std::nullopt, pid(1)}, "com.brave.Browser", "Brave", K::Browser, std::nullopt},
      {{"", "", "~", std::nullopt, pid(2)}, "com.microsoft.edgemac", "Edge", K::Browser,
       std::nullopt},
      {{"", "", "~", std::nullopt, pid(3)}, "com.vivaldi.Vivaldi", "Vivaldi", K::Browser,
       std::nullopt},
      {{"", "", "~", std::nullopt, pid(4)}, "libreoffice-startcenter", "LibreOffice", K::Document,
       "docs"},
      {{"", "", "~", std::nullopt, pid(5)}, "element-desktop", "Element", K::Other,
       "communication"},
      {{"", "", "~", std::nullopt, pid(6)}, "dev.zed.Zed", "Zed", K::Editor, "code"},
      {{"", "", "~", std::nullopt, pid(7)}, "com.jetbrains.intellij", "IntelliJ IDEA", K::Ide,
       "code"},
      {{"", "", "~", std::nullopt, pid(8)}, "com.jetbrains.pycharm", "PyCharm", K::Ide, "code"},
      {{"", "", "~", std::nullopt, pid(9)}, "eu.betterbird.Betterbird", "Betterbird", K::Other,
       "mail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.klass + " / " + std::to_string(c.spec.pid.value_or(0)));
    desktop->set_active(desktop->window(c.spec));
    const auto app = with_proc.front_app();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->bundle_id);
    EXPECT_EQ(*app->bundle_id, c.id);
    const apps::AppInfo info = apps::lookup(*app->bundle_id);
    EXPECT_EQ(info.name.value_or(app->name.value_or("")), c.name);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.category, c.category);
  }
}

TEST_F(X11, NoFrontApplication) {
  EXPECT_EQ(readings->front_app(), std::nullopt);  // no window manager has set anything
  EXPECT_TRUE(readings->trusted());
  desktop->set_active(0);
  EXPECT_EQ(readings->front_app(), std::nullopt);
  const Window gone = desktop->window({"kitty", "kitty", "x", std::nullopt, 1});
  desktop->destroy(gone);
  desktop->set_active(gone);
  EXPECT_EQ(readings->front_app(), std::nullopt);
  EXPECT_TRUE(readings->trusted());
  // Neither a class nor a process: nothing tells what it is.
  desktop->set_active(desktop->window({"", "", "x", std::nullopt, std::nullopt}));
  EXPECT_EQ(readings->front_app(), std::nullopt);
}

// Without a window manager that names the active window (none at all, or one without EWMH),
// the front window is the client that holds the keyboard focus.
TEST_F(X11, WithoutAnActiveWindowTheFocusedClientIsInFront) {
  // No window manager: the focus on a child of an application's top-level window, as toolkits
  // put it there.
  const Window editor = desktop->window({"kitty", "kitty", "build", std::nullopt, 5});
  desktop->focus(desktop->child(editor));
  for (int cycle = 0; cycle < 2; ++cycle) {
    const auto app = readings->front_app();
    ASSERT_TRUE(app) << cycle;
    EXPECT_EQ(app->bundle_id, "net.kovidgoyal.kitty");
    EXPECT_EQ(readings->front_window(*app).title, "build");
    EXPECT_EQ(readings->notice(), std::nullopt);
  }

  // A window manager without EWMH: the client it manages (WM_STATE), not the frame around it.
  const Window frame = desktop->window({"", "", std::nullopt, std::nullopt, std::nullopt});
  const Window terminal = desktop->window({"Alacritty", "Alacritty", "notes", std::nullopt, 6});
  desktop->manage(terminal, frame);
  desktop->focus(desktop->child(terminal));
  auto app = readings->front_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundle_id, "org.alacritty");
  EXPECT_EQ(readings->front_window(*app).title, "notes");

  // The focus on no window (whichever the pointer is over, none, the root): nothing is in front,
  // and the notice says why while the display still answers.
  for (const Window nowhere : {Window{PointerRoot}, Window{None}, desktop->root()}) {
    desktop->focus(nowhere);
    EXPECT_EQ(readings->front_app(), std::nullopt) << nowhere;
    EXPECT_TRUE(readings->trusted());
    const auto notice = readings->notice();
    ASSERT_TRUE(notice) << nowhere;
    EXPECT_NE(notice->find("cannot see the front window"), std::string::npos) << *notice;
  }

  // A window manager that names the active window is read, wherever the focus is.
  desktop->set_active(editor);
  app = readings->front_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundle_id, "net.kovidgoyal.kitty");
  EXPECT_EQ(readings->notice(), std::nullopt);
}

// The active window is believed only while the window manager that names it runs: the root's
// _NET_SUPPORTING_WM_CHECK names a window that exists and names itself. Otherwise the root
// properties are what a manager left behind, and the focused client is in front.
TEST_F(X11, TheActiveWindowIsBelievedOnlyWhileItsWindowManagerRuns) {
  Desktop& d = *desktop;
  const Window editor = d.window({"kitty", "kitty", "editor", std::nullopt, 1});
  const Window shell = d.window({"xterm", "XTerm", "shell", std::nullopt, 2});
  d.set_active(editor);
  d.focus(shell);
  const Window plain = d.window({"", "", std::nullopt, std::nullopt, std::nullopt});
  const Window pointing = d.window({"", "", std::nullopt, std::nullopt, std::nullopt});
  const std::string kitty = "net.kovidgoyal.kitty";
  struct Cycle {
    const char* label;
    std::function<void()> change;
    std::optional<std::string> id;
    bool notice = false;
  };
  const Cycle cycles[] = {
      {"the manager runs", [] {}, kitty},
      {"killed: its check window is gone, its root properties stay", [&] { d.end_manager(); }, "xterm"},
      {"still gone, the focus on no window", [&] { d.focus(PointerRoot); }, std::nullopt, true},
      {"still gone, the focus back", [&] { d.focus(shell); }, "xterm"},
      {"the root names a window that names nothing", [&] { d.set_check(d.root(), plain); }, "xterm"},
      {"the root names a window that names another",
       [&] { d.set_check(pointing, plain); d.set_check(d.root(), pointing); }, "xterm"},
      {"the root names none", [&] { d.set_check(d.root(), 0); }, "xterm"},
      {"a manager is back", [&] { d.set_active(editor); }, kitty},
      {"a manager that names itself", [&] { d.set_check(plain, plain); d.set_check(d.root(), plain); }, kitty},
      {"its check window named another", [&] { d.set_check(plain, pointing); }, "xterm"},
  };
  for (const auto& cycle : cycles) {
    SCOPED_TRACE(cycle.label);
    cycle.change();
    // Twice: the second cycle asks about the check window it found in the first round.
    for (int again = 0; again < 2; ++again) {
      const auto app = readings->front_app();
      EXPECT_EQ(app ? app->bundle_id : std::nullopt, cycle.id) << again;
      EXPECT_EQ(readings->notice().has_value(), cycle.notice) << again;
      EXPECT_TRUE(readings->trusted());
    }
  }
}

// A dialog whose class names no known application (Tk names its dialogs "Toplevel") is the
// application of the window it is transient for, under its own title; a dialog of a known class is
// its own.
TEST_F(X11, ADialogOfNoKnownApplicationIsItsOwnersApplication) {
  Desktop& d = *desktop;
  const Window xterm = d.window({"xterm", "XTerm", "shell", std::nullopt, 1});
  const Window gitk = d.window({"gitk", "Gitk", "gitk: kelvo", std::nullopt, 2});
  // Tk's own shell, which no source knows: its windows are named by their class as read.
  const Window wish = d.window({"wish", "Wish", "wish", std::nullopt, 5});
  const Window about = d.window({"about", "Toplevel", "About gitk", std::nullopt, 2});
  const Window nested = d.window({"confirm", "Toplevel", "Sure?", std::nullopt, 2});
  const Window chooser = d.window({"kitty", "kitty", "Open", std::nullopt, 3});
  const Window loose = d.window({"about", "Toplevel", "Loose", std::nullopt, 4});
  const Window classless = d.window({"", "", "No class", std::nullopt, 5});
  d.set_transient(nested, about);
  d.set_transient(chooser, xterm);
  d.set_transient(classless, xterm);
  struct Cycle {
    const char* label;
    std::function<void()> change;
    std::optional<std::string> id, name, title;
  };
  const Cycle cycles[] = {
      {"a dialog of a known application",
       [&] { d.set_transient(about, xterm); d.set_active(about); }, "xterm", "XTerm", "About gitk"},
      {"the same dialog, another owner", [&] { d.set_transient(about, gitk); }, "gitk", "gitk",
       "About gitk"},
      {"the owner in front", [&] { d.set_active(gitk); }, "gitk", "gitk", "gitk: kelvo"},
      {"a dialog of a dialog", [&] { d.set_active(nested); }, "gitk", "gitk", "Sure?"},
      {"an owner no source knows either", [&] { d.set_transient(about, wish); }, "Wish", "Wish", "Sure?"},
      {"its owner's owner changed", [&] { d.set_transient(about, xterm); }, "xterm", "XTerm", "Sure?"},
      {"a dialog without a class", [&] { d.set_active(classless); }, "xterm", "XTerm", "No class"},
      // Left alone: a dialog that names an application of its own, one without an owner, one
      // whose owner is gone.
      {"a dialog of a known class", [&] { d.set_active(chooser); }, "net.kovidgoyal.kitty", "kitty",
       "Open"},
      {"no owner", [&] { d.set_active(loose); }, "Toplevel", "Toplevel", "Loose"},
      {"the owner gone", [&] { d.set_transient(loose, gitk); d.destroy(gitk); }, "Toplevel", "Toplevel",
       "Loose"},
      {"its own owner", [&] { d.set_transient(loose, loose); }, "Toplevel", "Toplevel", "Loose"},
  };
  for (const auto& cycle : cycles) {
    SCOPED_TRACE(cycle.label);
    cycle.change();
    // Twice: the second cycle asks about the owners it followed in the first round.
    for (int again = 0; again < 2; ++again) {
      const auto app = readings->front_app();
      ASSERT_TRUE(app) << again;
      EXPECT_EQ(app->bundle_id, cycle.id) << again;
      EXPECT_EQ(app->name, cycle.name) << again;
      EXPECT_EQ(readings->front_window(*app).title, cycle.title) << again;
    }
  }

  // Without a window manager, the focused dialog the same way.
  const Window dialog = d.window({"about", "Toplevel", "About", std::nullopt, 1});
  d.set_transient(dialog, xterm);
  d.end_manager();
  d.focus(dialog);
  const auto app = readings->front_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundle_id, "xterm");
  EXPECT_EQ(readings->front_window(*app).title, "About");
}

TEST_F(X11, WindowVanishesMidRead) {
  const Window w = desktop->window({"kitty", "kitty", "build", std::nullopt, 5});
  desktop->set_active(w);
  const auto app = readings->front_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(readings->front_window(*app).title, "build");  // read along with the application
  desktop->destroy(w);
  EXPECT_EQ(readings->front_window(*app).title, std::nullopt);
  EXPECT_TRUE(readings->trusted());
  // The connection is still good for the next cycle.
  desktop->set_active(desktop->window({"zoom", "zoom", "Zoom Meeting", std::nullopt, 6}));
  EXPECT_EQ(readings->front_app()->bundle_id, "us.zoom.xos");
}

TEST_F(X11, RunningMeetingApplications) {
  std::vector<Window> clients = {
      desktop->window({"zoom", "zoom", "Zoom", std::nullopt, 1}),
      desktop->window({"slack", "Slack", "general", std::nullopt, 2}),
      desktop->window({"zoom", "zoom", "Zoom Meeting", std::nullopt, 1}),
      desktop->window({"Navigator", "firefox", "page", std::nullopt, 3}),
      desktop->window({"discord", "discord", "x", std::nullopt, 4}),
  };
  desktop->destroy(clients.back());  // still listed, already gone
  desktop->set_clients(clients);
  EXPECT_EQ(readings->meeting_apps(), std::vector<std::string>{});  // not connected yet
  readings->front_app();
  EXPECT_EQ(readings->meeting_apps(),
            (std::vector<std::string>{"com.tinyspeck.slackmacgap", "us.zoom.xos"}));
}

// The client list is read in the rounds of the front application's requests; the cycle's
// meeting applications come from those answers, with a front window or without one, and a
// list that changed since is read again at the next cycle.
TEST_F(X11, MeetingApplicationsReadAlongWithTheFrontApplication) {
  const Window zoom = desktop->window({"zoom", "zoom", "Zoom Meeting", std::nullopt, 1});
  desktop->set_clients({zoom});
  EXPECT_FALSE(readings->front_app());  // no active window
  EXPECT_EQ(readings->meeting_apps(), std::vector<std::string>{"us.zoom.xos"});

  const Window slack = desktop->window({"slack", "Slack", "general", std::nullopt, 2});
  desktop->set_active(slack);
  desktop->set_clients({slack});
  ASSERT_TRUE(readings->front_app());
  EXPECT_EQ(readings->meeting_apps(), std::vector<std::string>{"com.tinyspeck.slackmacgap"});
  // Asked again without a new front reading: the list is read afresh.
  desktop->set_clients({zoom, slack});
  EXPECT_EQ(readings->meeting_apps(),
            (std::vector<std::string>{"com.tinyspeck.slackmacgap", "us.zoom.xos"}));
}

// Each cycle asks first about the windows of the cycle before; whatever changed between two
// cycles, what a cycle reads is the desktop as it is at that cycle.
TEST_F(X11, EachCycleReadsTheDesktopAsItIsNow) {
  Desktop& d = *desktop;
  const Window kitty = d.window({"kitty", "kitty", "one", std::nullopt, 1});
  const Window firefox = d.window({"Navigator", "firefox", "page", std::nullopt, 2});
  const Window zoom = d.window({"zoom", "zoom", "Zoom Meeting", std::nullopt, 3});
  const Window xterm = d.window({"xterm", "XTerm", "shell", std::nullopt, 5});
  Window late = 0;  // made while the cycles run
  const std::string zoom_id = "us.zoom.xos";
  const std::string slack_id = "com.tinyspeck.slackmacgap";
  const std::string firefox_id = "org.mozilla.firefox";
  struct Cycle {
    const char* label;
    std::function<void()> change;
    std::optional<std::string> id, title;
    std::vector<std::string> meetings;
  };
  const Cycle cycles[] = {
      {"first cycle", [&] { d.set_clients({kitty, firefox}); d.set_active(kitty); },
       "net.kovidgoyal.kitty", "one", {}},
      {"nothing changed", [] {}, "net.kovidgoyal.kitty", "one", {}},
      {"same front window, new title", [&] { d.set_title(kitty, "two"); },
       "net.kovidgoyal.kitty", "two", {}},
      {"another window to the front", [&] { d.set_active(firefox); }, firefox_id, "page", {}},
      {"a meeting application joins the list", [&] { d.set_clients({kitty, firefox, zoom}); },
       firefox_id, "page", {zoom_id}},
      {"same list, a listed window's class changed",
       [&] { d.set_text(kitty, "WM_CLASS", "STRING", std::string("slack\0Slack\0", 12)); },
       firefox_id, "page", {slack_id, zoom_id}},
      {"another window in the meeting application's place",
       [&] { d.set_clients({kitty, firefox, xterm}); }, firefox_id, "page", {slack_id}},
      {"the meeting application back, in another order",
       [&] { d.set_clients({zoom, firefox, kitty}); }, firefox_id, "page", {slack_id, zoom_id}},
      {"the meeting application leaves the list", [&] { d.set_clients({firefox, kitty}); },
       firefox_id, "page", {slack_id}},
      // The first round's requests about the last front window fail.
      {"the front window destroyed, another in front",
       [&] { d.destroy(firefox); d.set_clients({kitty}); d.set_active(kitty); },
       slack_id, "two", {slack_id}},
      // Still named active and listed: the same windows as last cycle, now gone.
      {"the front window destroyed in front", [&] { d.destroy(kitty); }, std::nullopt,
       std::nullopt, {}},
      {"a new window in front",
       [&] {
         late = d.window({"zoom", "zoom", "Zoom", std::nullopt, 4});
         d.set_clients({zoom, late});
         d.set_active(late);
       },
       zoom_id, "Zoom", {zoom_id}},
      {"no active window", [&] { d.set_active(0); }, std::nullopt, std::nullopt, {zoom_id}},
      {"an empty list", [&] { d.set_clients({}); }, std::nullopt, std::nullopt, {}},
      {"active again", [&] { d.set_active(zoom); }, zoom_id, "Zoom Meeting", {}},
      {"listed again, retitled", [&] { d.set_clients({zoom}); d.set_title(zoom, "Call"); },
       zoom_id, "Call", {zoom_id}},
  };
  for (const auto& cycle : cycles) {
    SCOPED_TRACE(cycle.label);
    cycle.change();
    const auto app = readings->front_app();
    EXPECT_EQ(app ? app->bundle_id : std::nullopt, cycle.id);
    if (app) {
      EXPECT_EQ(readings->front_window(*app).title, cycle.title);
    }
    EXPECT_EQ(readings->meeting_apps(), cycle.meetings);
    EXPECT_TRUE(readings->trusted());
  }
}

TEST_F(X11, InputResetsTheIdleTime) {
  // The server counts from its start; wait until that count can be told apart from a reset.
  double before = readings->idle_seconds().value_or(-1);
  for (int i = 0; i < 200 && before < 0.2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    before = readings->idle_seconds().value_or(-1);
  }
  ASSERT_GE(before, 0.2);
  Display* d = desktop->display();
  XTestFakeMotionEvent(d, -1, 10, 10, CurrentTime);
  XSync(d, False);
  EXPECT_LT(readings->idle_seconds().value_or(-1), 0.1);
  EXPECT_GE(readings->idle_seconds().value_or(-1), 0);
  // As read along with the front application.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  readings->front_app();
  const double along = readings->idle_seconds().value_or(-1);
  EXPECT_GE(along, 0.2);
  EXPECT_LT(along, 5.0);
}

TEST_F(X11, ALostDisplayIsNoErrorAndIsNotTrusted) {
  desktop->set_active(desktop->window({"kitty", "kitty", "x", std::nullopt, 1}));
  ASSERT_TRUE(readings->front_app());
  readings->idle_seconds();
  desktop.reset();
  server.stop(SIGKILL);
  EXPECT_EQ(readings->front_app(), std::nullopt);
  EXPECT_FALSE(readings->trusted());
  EXPECT_EQ(readings->meeting_apps(), std::vector<std::string>{});
  EXPECT_EQ(readings->idle_seconds(), std::nullopt);  // unknown, never "active"
  EXPECT_EQ(readings->idle_seconds(), std::nullopt);
  EXPECT_TRUE(readings->notice());
}

TEST(X11WithoutDisplay, ReadsNothing) {
  X11Readings readings(X11Readings::Options{":65000", "/nonexistent"});
  EXPECT_EQ(readings.front_app(), std::nullopt);
  EXPECT_FALSE(readings.trusted());
  EXPECT_FALSE(readings.mic_in_use());
  EXPECT_EQ(readings.meeting_apps(), std::vector<std::string>{});
  EXPECT_EQ(readings.idle_seconds(), std::nullopt);
  EXPECT_TRUE(readings.notice());
}

}  // namespace
