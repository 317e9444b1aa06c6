// The shell's parts that need no display: main-thread dispatch over a plain GLib loop, the
// bridge's checks and message forms, the URL opener (through GIO's real default-handler
// lookup, with a recording handler), the login item and the folders.
#include <glib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/ipc.h"
#include "shell/login_item.h"
#include "shell/main_thread.h"
#include "shell/opener.h"
#include "shell/paths.h"
#include "shell/toolkit_env.h"
#include "shell/tray.h"
#include "support/temp_dir.h"

namespace {

using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// ---- main-thread dispatch -------------------------------------------------------------------

// Iterates the default context until `done` holds.
template <typename F>
void iterate_until(F done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainThread, WorkersRunTasksOnTheLoopThreadAndWait) {
  shell::begin_main_loop();
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::vector<std::thread::id> ran_on(4);
  std::vector<int> seen_after(4, -1);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&, i] {
      int value = 0;
      const bool done = shell::run_on_main([&, i] {
        ran_on[static_cast<std::size_t>(i)] = std::this_thread::get_id();
        value = i + 1;
        ++ran;
      });
      // The task's effect is visible as soon as run_on_main returns.
      seen_after[static_cast<std::size_t>(i)] = done ? value : -1;
    });
  }
  iterate_until([&] { return ran == 4; });
  for (auto& worker : workers) worker.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ran_on[static_cast<std::size_t>(i)], loop_thread);
    EXPECT_EQ(seen_after[static_cast<std::size_t>(i)], i + 1);
  }
  shell::end_main_loop();
}

TEST(MainThread, PostedTasksRunInOrderAndTheLoopThreadRunsInline) {
  shell::begin_main_loop();
  std::vector<int> order;
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(shell::post_to_main([&order, i] { order.push_back(i); }));
  });
  poster.join();
  iterate_until([&] { return order.size() == 5; });
  EXPECT_THAT(order, testing::ElementsAre(0, 1, 2, 3, 4));

  // On the loop thread, also from inside a task, work runs at once.
  bool inner = false;
  EXPECT_TRUE(shell::on_main_thread());
  EXPECT_TRUE(shell::run_on_main([&] { EXPECT_TRUE(shell::run_on_main([&] { inner = true; })); }));
  EXPECT_TRUE(inner);
  shell::end_main_loop();
}

TEST(MainThread, AWaitingWorkerIsReleasedWhenTheLoopEndsAndLaterCallsReturnAtOnce) {
  // Nothing iterates the loop: the worker's task stays queued until the end.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  shell::begin_main_loop();
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::thread worker([&] { result = shell::run_on_main([&] { ran = true; }) ? 1 : 0; });
  while (!g_main_context_pending(nullptr)) std::this_thread::yield();  // the task is queued
  shell::end_main_loop();
  worker.join();
  EXPECT_EQ(result, 0);
  // The dropped task never runs, even when the context is iterated again.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);

  std::thread late([&] {
    EXPECT_FALSE(shell::run_on_main([&] { ran = true; }));
    EXPECT_FALSE(shell::post_to_main([&] { ran = true; }));
  });
  late.join();
  // The former loop thread no longer runs work inline either.
  EXPECT_FALSE(shell::on_main_thread());
  EXPECT_FALSE(shell::run_on_main([&] { ran = true; }));
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

// ---- bridge checks --------------------------------------------------------------------------

TEST(Bridge, OwnPageIsExactlyTheKelvoAppOrigin) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"kelvo://app/", true},
      {"kelvo://app", true},
      {"kelvo://app/index.html?x=1#top", true},
      {"kelvo://app?x", true},
      {"kelvo://app#x", true},
      {"kelvo://apps/", false},
      {"kelvo://app.evil.example/", false},
      {"kelvo://app:80/", false},
      {"kelvo://app@evil/", false},
      {"KELVO://app/", false},
      {"kelvo://APP/", false},
      {"https://app/", false},
      {"http://foreign.example/kelvo://app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::is_own_page(c.uri), c.own) << c.uri;
}

TEST(Bridge, AssetKeysComeFromThePathOnly) {
  struct Case {
    const char* uri;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"kelvo://app/", "/index.html"},
      {"kelvo://app", "/index.html"},
      {"kelvo://app/?q=1", "/index.html"},
      {"kelvo://app/renderer.js", "/renderer.js"},
      {"kelvo://app/renderer.js?v=2#x", "/renderer.js"},
      {"kelvo://app/a/b.css", "/a/b.css"},
      {"kelvo://other/renderer.js", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::asset_key(c.uri, "/index.html"), c.key) << c.uri;
}

TEST(Bridge, InvokeKeyMustMatchExactly) {
  const std::string key = "0123456789abcdefghij";
  EXPECT_TRUE(shell::keys_equal(key, key));
  for (const std::string& given :
       {std::string("0123456789abcdefghiJ"), std::string("0123456789abcdefghi"),
        std::string("0123456789abcdefghijk"), std::string(""), std::string(20, '\0'),
        std::string("x123456789abcdefghij")}) {
    EXPECT_FALSE(shell::keys_equal(key, given)) << given;
  }
  // A window without a key accepts nothing, not even an empty key.
  EXPECT_FALSE(shell::keys_equal("", ""));
}

// A page message given as a JSON value, as the page would have posted it; counts how often the
// arguments were looked at.
class JsonMessage final : public shell::PageMessage {
 public:
  explicit JsonMessage(json::Ordered value) : value_(std::move(value)) {}
  explicit JsonMessage(const char* text) : value_(*json::parse_lenient(text)) {}

  std::optional<std::string> text(std::string_view name) const override {
    const json::Ordered* member = find(name);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
  }
  std::optional<std::string> json(std::string_view name) const override {
    ++args_reads;
    const json::Ordered* member = find(name);
    if (member == nullptr || member->is_null()) return std::string();
    return json::write(*member);
  }
  mutable int args_reads = 0;

 private:
  const json::Ordered* find(std::string_view name) const {
    if (!value_.is_object()) return nullptr;
    auto it = value_.find(name);
    return it == value_.end() ? nullptr : &*it;
  }
  json::Ordered value_;
};

// A message whose arguments are given as text, as written by the page's engine.
class ArgsTextMessage final : public shell::PageMessage {
 public:
  explicit ArgsTextMessage(std::optional<std::string> args) : args_(std::move(args)) {}
  std::optional<std::string> text(std::string_view name) const override {
    if (name == "key") return std::string("k");
    if (name == "cmd") return std::string("act");
    return std::nullopt;
  }
  std::optional<std::string> json(std::string_view) const override { return args_; }

 private:
  std::optional<std::string> args_;
};

TEST(Bridge, InvokeMessagesAreReadStrictly) {
  auto full = shell::read_invoke(JsonMessage(R"({"key":"k","cmd":"day","args":{"date":"2025-01-31"}})"), "k");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->key, "k");
  EXPECT_EQ(full->command, "day");
  EXPECT_EQ(json::write(full->args), R"({"date":"2025-01-31"})");

  for (const char* bare : {R"({"key":"k","cmd":"state"})", R"({"key":"k","cmd":"state","args":null})"}) {
    auto read = shell::read_invoke(JsonMessage(bare), "k");
    ASSERT_TRUE(read.has_value()) << bare;
    EXPECT_EQ(json::write(read->args), "{}");
  }

  for (const char* bad : {"null", "[]", R"("state")", R"({"cmd":"state"})", R"({"key":"k"})",
                          R"({"key":1,"cmd":"state"})", R"({"key":"k","cmd":2})",
                          R"({"key":"k","cmd":"state","args":[]})",
                          R"({"key":"k","cmd":"state","args":"x"})"}) {
    auto read = shell::read_invoke(JsonMessage(bad), "k");
    ASSERT_FALSE(read.has_value()) << bad;
    EXPECT_THAT(read.error(), testing::StartsWith("invalid message")) << bad;
  }
}

// A message with a wrong key costs no more than its key: its arguments are never looked at,
// however large they are.
TEST(Bridge, TheKeyIsCheckedBeforeTheArguments) {
  json::Ordered message = {{"key", "wrong"}, {"cmd", "act"}, {"args", {{"big", std::string(1u << 21, 'x')}}}};
  const JsonMessage wrong(message);
  EXPECT_EQ(shell::read_invoke(wrong, "right"), std::unexpected(std::string("invalid invoke key")));
  EXPECT_EQ(wrong.args_reads, 0);
  // Without a key at all, the same.
  message.erase("key");
  const JsonMessage keyless(message);
  EXPECT_THAT(shell::read_invoke(keyless, "right").error(), testing::StartsWith("invalid message"));
  EXPECT_EQ(keyless.args_reads, 0);
}

TEST(Bridge, ArgumentsAreBoundedInSizeAndDepth) {
  const std::string at_limit = R"({"a":")" + std::string(shell::kMaxArgsBytes - 8, 'x') + R"("})";
  ASSERT_EQ(at_limit.size(), shell::kMaxArgsBytes);
  struct Case {
    std::optional<std::string> args;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {at_limit, ""},
      {at_limit + " ", "invalid message: `args` is longer than 1048576 bytes"},
      {std::string(600, '[') + std::string(600, ']'), "invalid message: args: nested deeper than 512 levels"},
      {R"({"a":)" + std::string(600, '[') + std::string(600, ']') + "}",
       "invalid message: args: nested deeper than 512 levels"},
      {R"({"a":1,"a":2})", "invalid message: args: member given twice: /a"},
      {"[1]", "invalid message: `args` is not an object"},
      // The page's engine could not write them (too deep for it, say).
      {std::nullopt, "invalid message: `args` cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args ? c.args->substr(0, 20) : "none");
    auto read = shell::read_invoke(ArgsTextMessage(c.args), "k");
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value());
    } else {
      EXPECT_EQ(read, std::unexpected(c.error));
    }
  }
}

TEST(Bridge, RepliesAreEnvelopes) {
  EXPECT_EQ(shell::reply_value(nullptr), R"({"ok":null})");
  EXPECT_EQ(shell::reply_value(json::Ordered::parse(R"({"b":1,"a":[true]})")),
            R"({"ok":{"b":1,"a":[true]}})");
  EXPECT_EQ(shell::reply_error("not \"connected\""), R"({"error":"not \"connected\""})");
}

// ---- opener ---------------------------------------------------------------------------------

// A default handler for http and https that records its arguments, one per line.
struct RecordingBrowser {
  TempDir dir;
  std::filesystem::path out = dir / "opened";

  RecordingBrowser() {
    const auto apps = dir / "data/applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "system");
    const auto recorder = dir / "recorder";
    write_text(recorder, "#!/bin/sh\nprintf '%s %s\\n' \"${GDK_GL-unset}\" "
                         "\"${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\" > '" + out.string() +
                             ".env'\nprintf '%s\\n' \"$@\" > '" + out.string() +
                             ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    write_text(apps / "recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    write_text(dir / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=recorder.desktop\n"
               "x-scheme-handler/https=recorder.desktop\n");
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "system").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "system").c_str(), 1);
    setenv("GIO_USE_VFS", "local", 1);
  }

  // The handler runs on its own; its file appears when it is done.
  std::string wait_for_output() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_text(out);
  }
  // The handler's GDK_GL and WEBKIT_DISABLE_DMABUF_RENDERER ("unset" for one it had not), once
  // its output is there.
  std::string toolkit_gl() {
    wait_for_output();
    std::filesystem::remove(out);
    return read_text(dir / "opened.env");
  }
};

TEST(Opener, OnlyHttpAndHttpsAddressesReachTheDefaultHandler) {
  RecordingBrowser browser;
  for (const char* refused :
       {"HTTPS://example.com/", "Http://example.com/", " https://example.com/", "https:/x",
        "https:", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.example",
        "x-settings://privacy", "ftp://example.com/", "", "/usr/bin/xterm",
        "--help https://example.com/"}) {
    EXPECT_FALSE(shell::openable_url(refused)) << refused;
    EXPECT_FALSE(shell::open_url(refused)) << refused;
  }
  EXPECT_TRUE(shell::openable_url("http://"));
  EXPECT_TRUE(shell::openable_url("https://example.com/"));

  // Handed over as one argument, unchanged: no shell sees it.
  const std::string url = "https://example.com/a b?q=$(touch x)&r=`id`;s='1'\"|>y";
  ASSERT_TRUE(shell::open_url(url));
  EXPECT_EQ(browser.wait_for_output(), url + "\n");
}

TEST(Opener, TheBrowserDoesNotInheritTheToolkitSettingsMadeForUs) {
  RecordingBrowser browser;
  // A setting of the user's own is left as it is, for us and for what we start.
  setenv("GDK_GL", "always", 1);
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  shell::keep_toolkit_off_gl();
  EXPECT_STREQ(getenv("GDK_GL"), "always");
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  ASSERT_TRUE(shell::open_url("https://example.com/1"));
  EXPECT_EQ(browser.toolkit_gl(), "always unset\n");

  unsetenv("GDK_GL");
  shell::keep_toolkit_off_gl();
  EXPECT_STREQ(getenv("GDK_GL"), "disable");
  ASSERT_TRUE(shell::open_url("https://example.com/2"));
  EXPECT_EQ(browser.toolkit_gl(), "unset unset\n");
  unsetenv("GDK_GL");
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
}

// ---- login item -----------------------------------------------------------------------------

TEST(LoginItem, EntryRunsTheProgramHiddenWithItsPathQuoted) {
  auto plain = shell::login_item_text("/opt/kelvo/kelvo-desktop");
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(*plain,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=kelvo Desktop\n"
            "Comment=kelvo Desktop: tracks the apps you work in, only while you are active.\n"
            "Exec=\"/opt/kelvo/kelvo-desktop\" --hidden\n"
            "Icon=kelvo-desktop\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");

  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/home/a b/kelvo", R"(Exec="/home/a b/kelvo" --hidden)"},
      {"/x/$HOME/k", R"(Exec="/x/\\$HOME/k" --hidden)"},
      {"/x/\"q\"/k", R"(Exec="/x/\\"q\\"/k" --hidden)"},
      {"/x/`id`/k", R"(Exec="/x/\\`id\\`/k" --hidden)"},
      {"/x/a\\b/k", R"(Exec="/x/a\\\\b/k" --hidden)"},
      {"/x/100%u/k", R"(Exec="/x/100%%u/k" --hidden)"},
  };
  for (const Case& c : cases) {
    auto text = shell::login_item_text(c.path);
    ASSERT_TRUE(text.has_value()) << c.path;
    EXPECT_THAT(*text, testing::HasSubstr(std::string(c.exec) + "\n")) << c.path;
  }
  EXPECT_FALSE(shell::login_item_text("relative/kelvo").has_value());
  EXPECT_FALSE(shell::login_item_text("/x/a\nExec=/bin/evil").has_value());
}

TEST(LoginItem, EnablingWritesTheEntryAndDisablingRemovesIt) {
  TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const auto entry = dir / "autostart/kelvo-desktop.desktop";
  EXPECT_EQ(shell::login_item_path().value(), entry);

  ASSERT_TRUE(shell::set_login_item(true, "/opt/kelvo/kelvo-desktop").has_value());
  EXPECT_THAT(read_text(entry), testing::HasSubstr("Exec=\"/opt/kelvo/kelvo-desktop\" --hidden\n"));
  // Enabling again rewrites the same entry; nothing else is left in the folder.
  ASSERT_TRUE(shell::set_login_item(true, "/usr/bin/kelvo-desktop").has_value());
  EXPECT_THAT(read_text(entry), testing::HasSubstr("Exec=\"/usr/bin/kelvo-desktop\" --hidden\n"));
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(dir / "autostart")) {
    names.push_back(file.path().filename().string());
  }
  EXPECT_THAT(names, testing::ElementsAre("kelvo-desktop.desktop"));

  ASSERT_TRUE(shell::set_login_item(false, "/usr/bin/kelvo-desktop").has_value());
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Disabling when there is no entry is no error.
  EXPECT_TRUE(shell::set_login_item(false, "/usr/bin/kelvo-desktop").has_value());
}

// ---- folders --------------------------------------------------------------------------------

TEST(Paths, XdgVariablesCountOnlyWhenAbsolute) {
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(shell::app_data_dir("com.example.app").value(), "/data/com.example.app");
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(shell::app_data_dir("com.example.app").value(),
            "/home/someone/.local/share/com.example.app");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(shell::app_data_dir("id").value(), "/home/someone/.local/share/id");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(shell::config_home().value(), "/home/someone/.config");
  setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_FALSE(shell::runtime_dir().has_value());
  EXPECT_TRUE(shell::current_executable().value().is_absolute());
}

}  // namespace

// The tone of the tray glyph for panels that draw the icon as it is.
TEST(TrayIcon, TheGlyphIsDarkOnlyOnALightDesktop) {
  struct Case {
    std::optional<std::uint32_t> portal;
    std::string theme;
    bool light;
  };
  for (const Case& c : std::vector<Case>{
           {2u, "Adwaita-dark", true},   // the portal's preference wins over the theme
           {1u, "Adwaita", false},
           {0u, "Adwaita", true},        // no preference: the theme decides
           {std::nullopt, "Breeze", true},
           {std::nullopt, "Adwaita-dark", false},
           {std::nullopt, "Yaru-DARK", false},
           {std::nullopt, "HighContrastInverse", false},
           {std::nullopt, "", false},     // nothing known: most panels are dark
       }) {
    EXPECT_EQ(shell::light_desktop({c.portal, c.theme}), c.light) << c.theme;
  }
  const std::string symbolic(context::tray_symbolic_svg());
  ASSERT_NE(symbolic.find("#bebebe"), std::string::npos);
  for (const bool light : {true, false}) {
    const std::string drawn = shell::tray_icon_for(symbolic, light);
    EXPECT_EQ(drawn.find("#bebebe"), std::string::npos);
    EXPECT_NE(drawn.find(light ? "#2E3440" : "#E6E9EF"), std::string::npos);
    EXPECT_EQ(drawn.size(), symbolic.size());
  }
}

