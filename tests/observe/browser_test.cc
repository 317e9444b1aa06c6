#include <gtest/gtest.h>

#include <deque>

#include "engine/browsers.h"
#include "engine/shared.h"
#include "catalogue/browser_access.h"
#include "observe/browser_request.h"
#include "observe/front_tab.h"

namespace {

using observe::AutomationAccess;
using observe::MonoTime;
using observe::ScriptFamily;
using observe::TabAnswer;
using std::chrono::milliseconds;

const MonoTime t0 = MonoTime() + std::chrono::hours(1);

TEST(BrowserTables, FamiliesAndBrowsers) {
  EXPECT_EQ(observe::script_family("com.google.Chrome"), ScriptFamily::Chromium);
  EXPECT_EQ(observe::script_family("company.thebrowser.Browser"), ScriptFamily::Chromium);
  EXPECT_EQ(observe::script_family("com.apple.Safari"), ScriptFamily::Safari);
  EXPECT_EQ(observe::script_family("com.google.chrome"), ScriptFamily::NotScriptable);
  EXPECT_EQ(observe::script_family("org.mozilla.firefox"), ScriptFamily::NotScriptable);
  EXPECT_TRUE(observe::is_browser("org.mozilla.firefox"));
  EXPECT_TRUE(observe::is_browser("com.apple.Safari"));
  EXPECT_FALSE(observe::is_browser("chrome.exe"));
  EXPECT_FALSE(observe::is_browser("com.microsoft.VSCode"));
}

TEST(BrowserTables, ScriptsOnlyForTableRows) {
  EXPECT_EQ(observe::tab_script("com.google.Chrome"),
            "tell application id \"com.google.Chrome\" to if (count of windows) > 0 then return "
            "(URL of active tab of front window) & linefeed & (title of active tab of front "
            "window)");
  EXPECT_EQ(observe::tab_script("com.apple.Safari"),
            "tell application id \"com.apple.Safari\" to if (count of documents) > 0 then return "
            "(URL of front document) & linefeed & (name of front document)");
  EXPECT_FALSE(observe::tab_script("org.mozilla.firefox"));
  EXPECT_FALSE(observe::tab_script("x\" to do shell script \"rm -rf ~"));
}

TEST(TabReply, Parsing) {
  struct Case {
    std::string reply;
    std::optional<TabAnswer> want;
  };
  const Case cases[] = {
      {"https://a.example/x\nTitle\n", TabAnswer{"https://a.example/x", "Title"}},
      {"https://a.example/x\n\n", TabAnswer{"https://a.example/x", std::nullopt}},
      {"  https://a.example/x  ", TabAnswer{"https://a.example/x", std::nullopt}},
      {"https://a\n  line one\nline two  \n", TabAnswer{"https://a", "line one\nline two"}},
      {"missing value\nTitle\n", std::nullopt},
      {"\nTitle\n", std::nullopt},
      {"", std::nullopt},
      {"https://a\n\xFF\n", std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(observe::parse_tab_reply(c.reply), c.want) << c.reply;
}

class FakePermissions final : public observe::PermissionBackend {
 public:
  std::optional<AutomationAccess> silent;
  std::optional<AutomationAccess> prompted;
  int silent_calls = 0;
  int prompt_calls = 0;
  int settings_opened = 0;
  std::optional<AutomationAccess> automation_permission(std::string_view, bool ask) override {
    (ask ? prompt_calls : silent_calls) += 1;
    return ask ? prompted : silent;
  }
  void open_automation_settings() override { ++settings_opened; }
};

TEST(AccessStatus, CachesTheSystemAnswerForTenWholeSeconds) {
  observe::BrowserCache cache;
  FakePermissions system;
  system.silent = AutomationAccess::Granted;
  EXPECT_EQ(observe::access_status("com.google.Chrome", cache, system, t0),
            AutomationAccess::Granted);
  system.silent = AutomationAccess::Denied;  // revoked in the settings
  EXPECT_EQ(observe::access_status("com.google.Chrome", cache, system, t0 + milliseconds(9999)),
            AutomationAccess::Granted);
  EXPECT_EQ(system.silent_calls, 1);
  EXPECT_EQ(observe::access_status("com.google.Chrome", cache, system, t0 + milliseconds(10000)),
            AutomationAccess::Denied);
  EXPECT_EQ(system.silent_calls, 2);
}

TEST(AccessStatus, WithoutAnAnswerServesTheStaleValueAndAsksAgain) {
  observe::BrowserCache cache;
  FakePermissions system;
  EXPECT_EQ(observe::access_status("com.apple.Safari", cache, system, t0), std::nullopt);
  system.silent = AutomationAccess::NotAsked;
  EXPECT_EQ(observe::access_status("com.apple.Safari", cache, system, t0),
            AutomationAccess::NotAsked);
  system.silent.reset();
  const auto later = t0 + std::chrono::seconds(30);
  EXPECT_EQ(observe::access_status("com.apple.Safari", cache, system, later),
            AutomationAccess::NotAsked);
  EXPECT_EQ(observe::access_status("com.apple.Safari", cache, system, later),
            AutomationAccess::NotAsked);
  EXPECT_EQ(system.silent_calls, 4);  // the entry's time was kept, so every call asks
}

TEST(AccessStatus, UnscriptableBrowsersAndOtherAppsNeverAsk) {
  observe::BrowserCache cache;
  FakePermissions system;
  system.silent = AutomationAccess::Granted;
  EXPECT_EQ(observe::access_status("org.mozilla.firefox", cache, system, t0),
            AutomationAccess::Unsupported);
  EXPECT_EQ(observe::access_status("com.microsoft.VSCode", cache, system, t0), std::nullopt);
  EXPECT_EQ(system.silent_calls, 0);
}

TEST(AccessStatus, LinuxGivesNoAnswer) {
  observe::BrowserCache cache;
  EXPECT_EQ(observe::access_status("com.google.Chrome", cache, observe::platform_permissions(), t0),
            std::nullopt);
}

class CountingHost final : public engine::Host {
 public:
  int changes = 0;
  std::vector<engine::BrowserAccess> last_browsers;
  void changed(const engine::Snapshot& snapshot, std::int64_t) override {
    ++changes;
    last_browsers = snapshot.browsers;
  }
  bool open_url(const std::string&) override { return true; }
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}
};

struct RequestFixture {
  std::shared_ptr<CountingHost> host = std::make_shared<CountingHost>();
  engine::Shared shared{engine::Inner{}, host};
  observe::BrowserCache cache;
  FakePermissions system;

  RequestFixture() { shared.lock()->changed = false; }
  void request(const std::string& id) {
    observe::request_access(id, shared, system, cache, [] { return t0; },
                            [] { return std::int64_t{1'700'000'000'000}; });
  }
  std::optional<AutomationAccess> recorded(const std::string& id) {
    auto section = shared.lock();
    auto it = section->browser_access.find(id);
    if (it == section->browser_access.end()) return std::nullopt;
    return it->second;
  }
  std::optional<AutomationAccess> cached(const std::string& id) {
    auto locked = cache.lock();
    auto it = locked->permissions.find(id);
    if (it == locked->permissions.end()) return std::nullopt;
    return it->second.access;
  }
};

TEST(RequestAccess, Outcomes) {
  struct Case {
    const char* id;
    std::optional<AutomationAccess> silent, prompted;
    AutomationAccess want;
    int prompts, settings;
  };
  const Case cases[] = {
      {"com.google.Chrome", AutomationAccess::NotAsked, AutomationAccess::Granted,
       AutomationAccess::Granted, 1, 0},
      {"com.google.Chrome", AutomationAccess::NotAsked, AutomationAccess::Denied,
       AutomationAccess::Denied, 1, 0},
      // Refused before: the settings open, no prompt.
      {"com.google.Chrome", AutomationAccess::Denied, AutomationAccess::Granted,
       AutomationAccess::Denied, 0, 1},
      // No answer to the prompt: the silent answer, else not-asked (always so on Linux).
      {"com.apple.Safari", AutomationAccess::Granted, std::nullopt, AutomationAccess::Granted, 1,
       0},
      {"com.apple.Safari", std::nullopt, std::nullopt, AutomationAccess::NotAsked, 1, 0},
      {"org.mozilla.firefox", AutomationAccess::Granted, AutomationAccess::Granted,
       AutomationAccess::Unsupported, 0, 0},
      {"com.microsoft.VSCode", std::nullopt, std::nullopt, AutomationAccess::Unsupported, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    RequestFixture f;
    f.system.silent = c.silent;
    f.system.prompted = c.prompted;
    f.request(c.id);
    EXPECT_EQ(f.recorded(c.id), c.want);
    EXPECT_EQ(f.system.prompt_calls, c.prompts);
    EXPECT_EQ(f.system.settings_opened, c.settings);
    // Only scriptable browsers get a cache entry.
    const bool scriptable = observe::script_family(c.id) != ScriptFamily::NotScriptable;
    EXPECT_EQ(f.cached(c.id), scriptable ? std::optional(c.want) : std::nullopt);
    EXPECT_EQ(f.host->changes, 1);
  }
}

TEST(RequestAccess, SameAnswerAgainPublishesNothing) {
  RequestFixture f;
  f.system.prompted = AutomationAccess::Granted;
  f.request("com.google.Chrome");
  f.request("com.google.Chrome");
  EXPECT_EQ(f.host->changes, 1);
  ASSERT_EQ(f.host->last_browsers.size(), 1u);
  EXPECT_EQ(f.host->last_browsers[0],
            (engine::BrowserAccess{"com.google.Chrome", "Chrome", AutomationAccess::Granted}));
}

class ScriptedRunner final : public observe::ScriptRunner {
 public:
  std::deque<std::optional<std::string>> replies;
  std::vector<std::string> scripts;
  std::optional<std::string> run(const std::string& script) override {
    scripts.push_back(script);
    if (replies.empty()) return std::nullopt;
    auto reply = replies.front();
    replies.pop_front();
    return reply;
  }
};

TEST(FrontTab, ReusesAnAnswerWhileAtMostTwoWholeSecondsOld) {
  observe::BrowserCache cache;
  ScriptedRunner runner;
  MonoTime now = t0;
  auto clock = [&] { return now; };
  const std::optional<std::string> title = "Inbox - Chrome";
  runner.replies = {"https://mail.example/\nInbox\n", "https://mail.example/2\nOther\n",
                    std::nullopt, "https://b.example/\n\n"};

  const TabAnswer first{"https://mail.example/", "Inbox"};
  EXPECT_EQ(observe::front_tab(cache, runner, clock, "com.google.Chrome", title), first);
  now = t0 + milliseconds(2999);
  EXPECT_EQ(observe::front_tab(cache, runner, clock, "com.google.Chrome", title), first);
  EXPECT_EQ(runner.scripts.size(), 1u);
  now = t0 + milliseconds(3000);
  EXPECT_EQ(observe::front_tab(cache, runner, clock, "com.google.Chrome", title),
            (TabAnswer{"https://mail.example/2", "Other"}));
  EXPECT_EQ(runner.scripts.size(), 2u);

  // A changed window title asks again at once; a failed run is stored and reused too.
  EXPECT_EQ(observe::front_tab(cache, runner, clock, "com.google.Chrome", std::nullopt),
            std::nullopt);
  EXPECT_EQ(observe::front_tab(cache, runner, clock, "com.google.Chrome", std::nullopt),
            std::nullopt);
  EXPECT_EQ(runner.scripts.size(), 3u);
  // Another browser with the same title asks again.
  EXPECT_EQ(observe::front_tab(cache, runner, clock, "com.brave.Browser", std::nullopt),
            (TabAnswer{"https://b.example/", std::nullopt}));
  EXPECT_EQ(runner.scripts.back(), observe::tab_script("com.brave.Browser"));
}

TEST(FrontTab, StoresTheTimeAfterTheRun) {
  observe::BrowserCache cache;
  ScriptedRunner runner;
  MonoTime now = t0;
  runner.replies = {"https://a.example/\n"};
  struct SlowRunner final : observe::ScriptRunner {
    ScriptedRunner& inner;
    MonoTime& now;
    SlowRunner(ScriptedRunner& r, MonoTime& n) : inner(r), now(n) {}
    std::optional<std::string> run(const std::string& script) override {
      now += milliseconds(1500);  // the run took its whole deadline
      return inner.run(script);
    }
  } slow(runner, now);
  auto clock = [&] { return now; };
  observe::front_tab(cache, slow, clock, "com.apple.Safari", std::nullopt);
  now = t0 + milliseconds(1500 + 2999);
  observe::front_tab(cache, slow, clock, "com.apple.Safari", std::nullopt);
  EXPECT_EQ(runner.scripts.size(), 1u);
}

TEST(SetBrowserAccess, OnlyANewValueMarksAChange) {
  engine::Inner inner;
  inner.changed = false;
  engine::set_browser_access(inner, "com.google.Chrome", AutomationAccess::NotAsked);
  EXPECT_TRUE(inner.changed);
  inner.changed = false;
  engine::set_browser_access(inner, "com.google.Chrome", AutomationAccess::NotAsked);
  EXPECT_FALSE(inner.changed);
  engine::set_browser_access(inner, "com.google.Chrome", AutomationAccess::Granted);
  EXPECT_TRUE(inner.changed);
}

}  // namespace
