// The shell under a real X server (Xvfb) and a private session bus: shell_demo serves a test
// page (or the embedded UI) through the real scheme, bridge, policy and window, and this
// program drives it and looks at the result from outside (X11, D-Bus, screenshots).
#include <gio/gio.h>
#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_session.h"
#include "base/json.h"
#include "page_answers.h"
#include "status_panel.h"
#include "support/eventually.h"

namespace {

using shell_test::Desktop;
using shell_test::MenuEntry;
using shell_test::Program;
using shell_test::StatusPanel;
using shell_test::item_property;
using shell_test::kUntil;
using shell_test::texts;
using testing::ElementsAre;
using testing::HasSubstr;

const std::filesystem::path kOutput = std::filesystem::path(KELVO_BINARY_DIR) / "test-output/shell";

class Gui : public testing::Test {
 protected:
  void start(const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
    std::vector<std::string> argv{SHELL_DEMO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    demo_ = std::make_unique<Program>(argv);
    ASSERT_TRUE(demo_->expect("setup")) << demo_->transcript();
    ASSERT_TRUE(demo_->expect("loaded kelvo://app/")) << demo_->transcript();
  }

  // Runs `body` as an async function in the page; its JSON result, or "error: <text>".
  std::string js(const std::string& body) {
    demo_->send("js " + std::string(kUntil) + body);
    return shell_test::page_answer(*demo_, std::chrono::seconds(30));
  }

  json::Ordered js_json(const std::string& body) { return shell_test::answer_json(js(body)); }

  struct Info {
    bool visible = false;
    int width = 0;
    int height = 0;
    unsigned long xid = 0;
    int toplevels = 0;
    std::string uri;
  };

  Info info() {
    demo_->send("info");
    Info out;
    auto line = demo_->expect("info ");
    if (!line) return out;
    int visible = 0;
    char uri[256] = {};
    std::sscanf(line->c_str(), "info visible=%d width=%d height=%d xid=%lx toplevels=%d uri=%255s",
                &visible, &out.width, &out.height, &out.xid, &out.toplevels, uri);
    out.visible = visible == 1;
    out.uri = uri;
    return out;
  }

  // Waits until the window shows `colour` at (x, y): painting lags the page.
  bool painted(unsigned long xid, int x, int y, unsigned colour) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (shell_test::pixel(xid, x, y) == colour) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  Desktop desktop_;
  std::unique_ptr<Program> demo_;
};

TEST_F(Gui, PageInvokesTheCommandsThroughTheBridge) {
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  EXPECT_EQ(js("return await window.__kelvo.invoke('state', {});"), R"({"page":"test"})");
  EXPECT_EQ(js("return await window.__kelvo.invoke('day', {date: '2025-01-31'});"),
            R"("2025-01-31")");
  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'set-paused', "
               "paused: true}});"),
            "null");
  // A rejection carries the handler's text as a plain string.
  EXPECT_EQ(js("try { await window.__kelvo.invoke('blocks', {date: '2025-01-31'}); return 'resolved'; }"
               " catch (e) { return [typeof e, e]; }"),
            R"(["string","not-connected"])");
  EXPECT_EQ(js("try { await window.__kelvo.invoke('day', {}); return 'resolved'; }"
               " catch (e) { return e; }"),
            R"("invalid args `date` for command `day`: missing text")");

  // Each command ran on the pool, with the page's arguments.
  auto state = demo_->expect("command state ");
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, "command state {} main=0");
  EXPECT_EQ(demo_->expect("command day "), R"(command day {"date":"2025-01-31"} main=0)");
  // An object's members may reach the command in another order (it reads them by name).
  const auto act = demo_->expect("command act ");
  ASSERT_TRUE(act);
  const std::string_view args_end = " main=0";
  ASSERT_TRUE(act->ends_with(args_end)) << *act;
  const std::string args = act->substr(12, act->size() - 12 - args_end.size());
  EXPECT_EQ(nlohmann::json::parse(args),
            nlohmann::json::parse(R"({"action":{"type":"set-paused","paused":true}})"));

  // Nothing off the allow-list reaches the handler; the shell's own granted commands answer.
  const json::Ordered refused = js_json(
      "const out = {};"
      "for (const c of ['nope', 'State', 'plugin:opener|open_url', 'plugin:updater|check',"
      "  'plugin:dialog|message', 'plugin:autostart|enable', 'plugin:window|close',"
      "  'plugin:window|set_size', 'plugin:event|emit']) {"
      "  try { await window.__kelvo.invoke(c, {url: 'https://example.com/'}); out[c] = 'resolved'; }"
      "  catch (e) { out[c] = e; } }"
      "return out;");
  ASSERT_EQ(refused.size(), 9u) << refused.dump();
  for (const auto& [name, outcome] : refused.items()) {
    EXPECT_EQ(outcome, "command " + name + " not allowed");
  }
  EXPECT_EQ(js("return [await window.__kelvo.invoke('plugin:window|start_dragging'),"
               " await window.__kelvo.invoke('plugin:window|internal_toggle_maximize'),"
               " await window.__kelvo.invoke('plugin:event|listen', {event: 'x'})];"),
            "[null,null,null]");
  EXPECT_EQ(js("try { await window.__kelvo.invoke('plugin:event|listen', {}); return 'resolved'; }"
               " catch (e) { return typeof e; }"),
            R"("string")");
  EXPECT_FALSE(demo_->said("command nope"));
  EXPECT_FALSE(demo_->said("command State"));
  EXPECT_FALSE(demo_->said("command plugin:"));
}

TEST_F(Gui, WrongKeyAndForeignOriginAreRejected) {
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  const std::string post = "return await window.webkit.messageHandlers.kelvo.postMessage(";
  for (const std::string& message :
       {std::string("{key: 'wrong', cmd: 'state', args: {}}"),
        std::string("{key: '', cmd: 'state', args: {}}"),
        std::string("{key: 'TEST-KEY-0123456789', cmd: 'state', args: {}}"),
        std::string("{key: 'TEST-KEY-0123456789aa', cmd: 'state', args: {}}"),
        std::string("{key: 'test-key-0123456789a', cmd: 'state', args: {}}")}) {
    EXPECT_EQ(js(post + message + ");"), R"("{\"error\":\"invalid invoke key\"}")") << message;
  }
  EXPECT_THAT(js(post + "{cmd: 'state'});"), HasSubstr("invalid message"));
  EXPECT_THAT(js(post + "'state');"), HasSubstr("invalid message"));
  EXPECT_FALSE(demo_->said("command "));
  // The same message with the run's key gets through.
  EXPECT_EQ(js(post + "{key: 'TEST-KEY-0123456789a', cmd: 'state', args: {}});"),
            R"("{\"ok\":{\"page\":\"test\"}}")");
  ASSERT_TRUE(demo_->expect("command state"));

  // A page of another origin gets no bridge, and the right key does not help it.
  demo_->send("foreign");
  ASSERT_TRUE(demo_->expect("loaded http://foreign.example/")) << demo_->transcript();
  EXPECT_EQ(js("return typeof window.__kelvo;"), R"("undefined")");
  EXPECT_EQ(js(post + "{key: 'TEST-KEY-0123456789a', cmd: 'state', args: {}});"),
            R"("{\"error\":\"origin not allowed\"}")");
  EXPECT_FALSE(demo_->expect("command state", std::chrono::milliseconds(0)));
}

// Messages nested deep, as a hostile page would post them, are answered at once and leave the
// shell running: a wrong key is refused before anything else is read, and the right key does
// not get arguments past the depth limit through.
TEST_F(Gui, DeepMessagesAreRefusedCheaply) {
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  const std::string deep = "const deep = (n) => { let v = 1; for (let i = 0; i < n; i++) v = [v]; return v; };"
                           "const post = (m) => window.webkit.messageHandlers.kelvo.postMessage(m)"
                           "  .then((r) => r, (e) => 'rejected: ' + e);";
  EXPECT_EQ(js(deep + "return await post({key: 'wrong', cmd: 'state', args: {a: deep(20000)}});"),
            R"("{\"error\":\"invalid invoke key\"}")");
  for (const char* depth : {"600", "20000"}) {
    EXPECT_EQ(js(deep + "return await post({key: 'TEST-KEY-0123456789a', cmd: 'state', args: {a: deep(" +
                 depth + ")}});"),
              R"("{\"error\":\"invalid message: args: nested deeper than 512 levels\"}")")
        << depth;
  }
  EXPECT_FALSE(demo_->said("command state"));
  // The shell still answers.
  EXPECT_EQ(js("return await window.__kelvo.invoke('state');"), R"({"page":"test"})");
}

TEST_F(Gui, EventsReachListenersUntilTheyUnsubscribe) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(js("window.got = []; window.other = [];"
               "window.stop = await window.__kelvo.listen('kelvo:changed', (p) => window.got.push(p));"
               "await window.__kelvo.listen('other', (p) => window.other.push(p));"
               "return typeof window.stop;"),
            R"("function")");
  demo_->send("emit kelvo:changed null");
  demo_->send(R"(emit kelvo:changed {"n":2})");
  EXPECT_EQ(js("await until(() => window.got.length >= 2); return window.got;"), R"([null,{"n":2}])");

  EXPECT_EQ(js("window.stop(); window.stop(); return true;"), "true");
  demo_->send(R"(emit kelvo:changed {"n":3})");
  demo_->send("emit other 1");
  // Events arrive in order: once "other" is there, the earlier one would have been too.
  EXPECT_EQ(js("await until(() => window.other.length >= 1);"
               "return {got: window.got, other: window.other};"),
            R"({"got":[null,{"n":2}],"other":[1]})");
}

TEST_F(Gui, AHiddenPageGetsNoEventsAndSeesItselfShownAgain) {
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  EXPECT_EQ(js("window.got = []; window.seen = [];"
               "document.addEventListener('visibilitychange', () => window.seen.push(document.visibilityState));"
               "await window.__kelvo.listen('kelvo:changed', (p) => window.got.push(p));"
               "return document.visibilityState;"),
            R"("hidden")");
  demo_->send(R"(emit kelvo:changed {"n":1})");
  demo_->send(R"(emit kelvo:changed {"n":2})");
  // The events are handed to the main thread behind the first evaluation; any one of them
  // sent to the page would have come before the second.
  EXPECT_EQ(js("return window.got;"), "[]");
  EXPECT_EQ(js("return window.got;"), "[]");

  demo_->send("show");
  ASSERT_TRUE(demo_->expect("shown")) << demo_->transcript();
  EXPECT_EQ(js("await until(() => window.seen.length >= 1); return [window.seen, document.hidden];"),
            R"([["visible"],false])");
  demo_->send(R"(emit kelvo:changed {"n":3})");
  EXPECT_EQ(js("await until(() => window.got.length >= 1); return window.got;"), R"([{"n":3}])");

  demo_->send("hide");
  ASSERT_TRUE(demo_->expect("hidden")) << demo_->transcript();
  EXPECT_EQ(js("await until(() => window.seen.length >= 2); return window.seen;"),
            R"(["visible","hidden"])");
  demo_->send(R"(emit kelvo:changed {"n":4})");
  EXPECT_EQ(js("return window.got;"), R"([{"n":3}])");
  EXPECT_EQ(js("return window.got;"), R"([{"n":3}])");
}

TEST_F(Gui, PolicyHeaderIsEnforcedAndNavigationAwayIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  // The page's own script ran under the policy.
  EXPECT_EQ(js("return [window.pageScriptRan === true, window.__violations];"), "[true,[]]");

  const json::Ordered blocked = js_json(
      "const s = document.createElement('script'); s.textContent = 'window.inlineRan = true;';"
      "document.head.appendChild(s);"
      "const e = document.createElement('script'); e.src = 'https://cdn.example/x.js';"
      "document.head.appendChild(e);"
      "let fetched = 'resolved';"
      "try { await fetch('https://example.com/data'); } catch (err) { fetched = 'rejected'; }"
      "await until(() => window.__violations.length >= 3);"
      "return {inline: window.inlineRan === true, fetched,"
      "  directives: window.__violations.map((v) => v.split(' ')[0]).sort()};");
  EXPECT_EQ(blocked["inline"], false);
  EXPECT_EQ(blocked["fetched"], "rejected");
  ASSERT_EQ(blocked["directives"].size(), 3u) << blocked.dump();
  EXPECT_EQ(blocked["directives"][0], "connect-src");
  EXPECT_THAT(blocked["directives"][1].get<std::string>(), testing::StartsWith("script-src"));
  EXPECT_THAT(blocked["directives"][2].get<std::string>(), testing::StartsWith("script-src"));

  // Assets are found by path (the query does not count); other paths find nothing.
  EXPECT_EQ(js("const load = (src) => new Promise((r) => { const s = document.createElement('script');"
               "s.src = src; s.onload = () => r('found'); s.onerror = () => r('none');"
               "document.head.appendChild(s); });"
               "return [await load('test.js?v=2'), await load('nope.js'), await load('/test.js/')];"),
            R"(["found","none","none"])");

  // Navigation away is refused; the page stays as it was.
  EXPECT_EQ(js("window.marker = 7; location.href = 'https://example.com/'; return true;"), "true");
  ASSERT_TRUE(demo_->expect("policy navigation https://example.com/"));
  EXPECT_EQ(js("const a = document.createElement('a'); a.href = 'http://example.org/x';"
               "document.body.appendChild(a); a.click(); return true;"),
            "true");
  ASSERT_TRUE(demo_->expect("policy navigation http://example.org/x"));
  EXPECT_EQ(js("return [location.href, window.marker];"), R"(["kelvo://app/",7])");

  // No new window, whatever the page asks.
  EXPECT_EQ(js("const w = window.open('https://example.com/', '_blank');"
               "const a = document.createElement('a'); a.href = 'https://example.com/';"
               "a.target = '_blank'; document.body.appendChild(a); a.click();"
               "return w === null;"),
            "true");
  EXPECT_EQ(info().toplevels, 0);

  // Within the own origin the page may move (a reload, say).
  EXPECT_EQ(js("location.href = 'kelvo://app/?again'; return true;"), "true");
  EXPECT_TRUE(demo_->expect("loaded kelvo://app/?again")) << demo_->transcript();
}

TEST_F(Gui, SecondLaunchShowsTheWindowAndClosingHidesIt) {
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  EXPECT_FALSE(info().visible);

  // A second launch, even with --hidden, hands over to the first and ends.
  Program second({SHELL_DEMO_PATH, "--hidden"});
  EXPECT_EQ(second.wait_exit(), 0) << second.transcript();
  EXPECT_FALSE(second.said("setup"));
  ASSERT_TRUE(demo_->expect("second-launch")) << demo_->transcript();
  ASSERT_TRUE(demo_->expect("shown"));

  const Info shown = info();
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.width, 440);
  EXPECT_EQ(shown.height, 720);
  ASSERT_NE(shown.xid, 0u);
  const auto facts = shell_test::window_facts(shown.xid);
  EXPECT_EQ(facts.min_width, 380);
  EXPECT_EQ(facts.min_height, 480);
  EXPECT_EQ(facts.res_class, "kelvo-desktop");

  // The page paints; where it paints nothing, the window's colour shows.
  EXPECT_TRUE(painted(shown.xid, 140, 200, 0xE8A33D)) << "the test page never showed";
  EXPECT_EQ(shell_test::pixel(shown.xid, 400, 650), 0x22262Eu);
  EXPECT_TRUE(shell_test::screenshot(shown.xid, kOutput / "test-page.png"));

  // A window manager's close request hides the window; the program goes on.
  shell_test::request_close(shown.xid);
  ASSERT_TRUE(demo_->expect("hidden")) << demo_->transcript();
  EXPECT_FALSE(info().visible);
  EXPECT_EQ(js("return await window.__kelvo.invoke('state', {});"), R"({"page":"test"})");

  Program third({SHELL_DEMO_PATH});
  EXPECT_EQ(third.wait_exit(), 0);
  ASSERT_TRUE(demo_->expect("shown")) << demo_->transcript();
  EXPECT_TRUE(info().visible);

  demo_->send("quit");
  EXPECT_TRUE(demo_->expect("exit"));
  EXPECT_EQ(demo_->wait_exit(), 0);
}

TEST_F(Gui, StopSignalsEndTheProgramThroughItsExitWork) {
  for (const int stop : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
    demo_->signal(stop);
    EXPECT_TRUE(demo_->expect("exit")) << stop << "\n" << demo_->transcript();
    EXPECT_EQ(demo_->wait_exit(), 0) << stop;
  }
}

TEST_F(Gui, ALaunchThatCannotReachTheRunningInstanceEnds) {
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  // Without the bus the launch cannot hand over: the per-user lock stops it before setup.
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  Program lone({SHELL_DEMO_PATH});
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  EXPECT_EQ(lone.wait_exit(), 0);
  EXPECT_FALSE(lone.said("setup")) << lone.transcript();
  EXPECT_FALSE(lone.said("shown"));
  EXPECT_EQ(js("return await window.__kelvo.invoke('state', {});"), R"({"page":"test"})");
  EXPECT_FALSE(demo_->said("second-launch"));
}

TEST_F(Gui, PageStorageOutlivesTheProgramWhenItHasAFolder) {
  const std::string folder = (desktop_.root() / "data/webview").string();
  ASSERT_NO_FATAL_FAILURE(start({"--hidden", "--data", folder}));
  EXPECT_EQ(js("localStorage.setItem('kelvo.activity.list', 'apps'); return true;"), "true");
  demo_->send("quit");
  ASSERT_EQ(demo_->wait_exit(), 0);
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::is_empty(folder));

  ASSERT_NO_FATAL_FAILURE(start({"--hidden", "--data", folder}));
  EXPECT_EQ(js("return localStorage.getItem('kelvo.activity.list');"), R"("apps")");
}

TEST_F(Gui, PressingTheDragAreaMovesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  const Info shown = info();
  ASSERT_TRUE(shown.visible);
  // The page starts below the window's own slim bar.
  ASSERT_TRUE(painted(shown.xid, 200, 60, 0x86A2FF)) << "the drag area never showed";
  const auto [x, y] = shell_test::window_origin(shown.xid);

  // Press in the drag area and move, as a user would; the page asks the shell to start the
  // move, after which the window follows the pointer.
  shell_test::pointer_to(x + 200, y + 60);
  shell_test::primary_button(true);
  bool moved = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int step = 1; !moved && std::chrono::steady_clock::now() < deadline; ++step) {
    shell_test::pointer_to(x + 200 + (step % 100), y + 60 + (step % 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    moved = shell_test::window_origin(shown.xid) != std::make_pair(x, y);
  }
  shell_test::primary_button(false);
  EXPECT_TRUE(moved) << demo_->transcript();
}

using test_support::eventually;

// No title bar and no title text: a slim bar in the page's colour carries the window buttons at
// its left, with no window manager and under one that decorates (openbox), which then draws no
// frame of its own. Moving by the bar, a double click on it and the window manager's keyboard
// shortcuts stay native.
TEST_F(Gui, TheWindowWearsNoTitleBarAndKeepsTheNativeMoves) {
  ASSERT_NO_FATAL_FAILURE(start());
  Info shown = info();
  ASSERT_TRUE(shown.visible);
  ASSERT_TRUE(painted(shown.xid, 200, 60, 0x86A2FF)) << "the page never showed";
  // The bar is the page's colour where no button is, and ends within 40 px of the top.
  EXPECT_EQ(shell_test::pixel(shown.xid, 300, 15), 0x22262Eu);
  EXPECT_EQ(shell_test::pixel(shown.xid, 300, 40), 0x86A2FFu);
  const auto bare = shell_test::frame_size(shown.xid);
  EXPECT_TRUE(shell_test::screenshot(shown.xid, kOutput / "frame-without-window-manager.png"));
  demo_->send("quit");
  ASSERT_EQ(demo_->wait_exit(), 0);

  Program openbox({"/usr/bin/openbox", "--sm-disable"}, desktop_.root() / "openbox.log");
  ASSERT_TRUE(eventually(shell_test::window_manager_running)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(start());
  shown = info();
  ASSERT_TRUE(shown.visible);
  ASSERT_TRUE(painted(shown.xid, 200, 60, 0x86A2FF)) << "the page never showed";
  // Openbox adds no title bar or border: what it shows is the window alone.
  EXPECT_EQ(shell_test::frame_size(shown.xid), bare);
  EXPECT_EQ(shell_test::pixel(shown.xid, 300, 15), 0x22262Eu);
  EXPECT_TRUE(shell_test::screenshot(shown.xid, kOutput / "frame-openbox.png"));

  // Dragging the bar moves the window.
  const auto [x, y] = shell_test::window_origin(shown.xid);
  const std::string grab_x = std::to_string(x + 300);
  const std::string grab_y = std::to_string(y + 15);
  ASSERT_TRUE(shell_test::xdotool({"mousemove", "--sync", grab_x, grab_y, "mousedown", "1"}));
  for (int step = 1; step <= 12; ++step) {
    shell_test::xdotool({"mousemove", std::to_string(x + 300 + 10 * step), std::to_string(y + 15 + 8 * step)});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  shell_test::xdotool({"mouseup", "1"});
  EXPECT_TRUE(eventually([&] { return shell_test::window_origin(shown.xid) != std::make_pair(x, y); }))
      << "dragging the bar did not move the window";

  // A double click on the bar maximises the window, another one gives it back its size.
  const auto [mx, my] = shell_test::window_origin(shown.xid);
  ASSERT_TRUE(shell_test::xdotool({"mousemove", "--sync", std::to_string(mx + 300), std::to_string(my + 15),
                                   "click", "--repeat", "2", "--delay", "80", "1"}));
  EXPECT_TRUE(eventually([&] { return shell_test::maximized(shown.xid); })) << "a double click did not maximise";
  EXPECT_TRUE(shell_test::screenshot(shown.xid, kOutput / "frame-openbox-maximised.png"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // two separate double clicks
  const auto [zx, zy] = shell_test::window_origin(shown.xid);
  ASSERT_TRUE(shell_test::xdotool({"mousemove", "--sync", std::to_string(zx + 300), std::to_string(zy + 15),
                                   "click", "--repeat", "2", "--delay", "80", "1"}));
  EXPECT_TRUE(eventually([&] { return !shell_test::maximized(shown.xid); })) << "a double click did not restore";

}

// Under a window manager that places each window it maps (openbox), a window hidden and shown
// again comes back where the user left it, whichever way it was hidden and shown.
TEST_F(Gui, AWindowShownAgainComesBackWhereItWasLeft) {
  Program openbox({"/usr/bin/openbox", "--sm-disable"}, desktop_.root() / "openbox.log");
  ASSERT_TRUE(eventually(shell_test::window_manager_running)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(start());
  const Info shown = info();
  ASSERT_TRUE(shown.visible);
  ASSERT_TRUE(painted(shown.xid, 200, 60, 0x86A2FF)) << "the page never showed";

  struct Round {
    const char* hide;
    const char* show;
    std::pair<int, int> left_at;
  };
  for (const Round& round : {Round{"hide", "show", {415, 20}}, Round{"close", "second launch", {37, 180}}}) {
    SCOPED_TRACE(std::string(round.hide) + ", " + round.show);
    // The user puts the window somewhere.
    ASSERT_TRUE(shell_test::xdotool({"windowmove", "--sync", std::to_string(shown.xid),
                                     std::to_string(round.left_at.first), std::to_string(round.left_at.second)}));
    ASSERT_TRUE(eventually([&] { return shell_test::window_origin(shown.xid) == round.left_at; }))
        << "the window manager did not move the window";
    if (std::string_view(round.hide) == "hide") {
      demo_->send("hide");
    } else {
      shell_test::request_close(shown.xid);
    }
    ASSERT_TRUE(demo_->expect("hidden")) << demo_->transcript();
    if (std::string_view(round.show) == "show") {
      demo_->send("show");
    } else {
      Program again({SHELL_DEMO_PATH});
      EXPECT_EQ(again.wait_exit(), 0);
    }
    ASSERT_TRUE(demo_->expect("shown")) << demo_->transcript();
    EXPECT_TRUE(eventually([&] { return info().visible && shell_test::window_origin(shown.xid) == round.left_at; }))
        << "shown at " << shell_test::window_origin(shown.xid).first << ","
        << shell_test::window_origin(shown.xid).second;
    // The window manager does not move it afterwards either.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shell_test::window_origin(shown.xid), round.left_at);
  }
}

TEST_F(Gui, EmbeddedUiRendersUnderItsPolicy) {
  ASSERT_NO_FATAL_FAILURE(start({"--page", "app"}));
  ASSERT_TRUE(demo_->expect("command state")) << demo_->transcript();
  const json::Ordered page = js_json(
      "await until(() => document.getElementById('root').childElementCount > 0"
      "  && document.body.innerText.includes('kelvo'));"
      "await document.fonts.ready;"
      "const loaded = (family) => [...document.fonts].some((f) => f.status === 'loaded'"
      "  && f.family.replace(/[\"']/g, '') === family);"
      "await until(() => loaded('Plus Jakarta Sans') && loaded('JetBrains Mono'));"
      "return {violations: window.__violations};");
  // The script (by its hash), run-time styles and the bundled fonts all pass the policy.
  EXPECT_EQ(page["violations"], json::Ordered::array()) << page.dump();
  const Info shown = info();
  ASSERT_TRUE(shown.visible);
  // Wait for the painted page (text and controls give it many colours), then keep a picture.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shell_test::colours(shown.xid) < 12 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(shell_test::colours(shown.xid), 12);
  EXPECT_EQ(shell_test::pixel(shown.xid, 12, 715), 0x22262Eu);
  EXPECT_TRUE(shell_test::screenshot(shown.xid, kOutput / "app-page.png"));
}

TEST_F(Gui, MessageDialogAnswersReachTheCaller) {
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  demo_->send(R"(dialog {"title":"Update available","message":"kelvo Desktop 9.9.9 is ready.","confirm":"Restart now","cancel":"Later"})");
  ASSERT_TRUE(demo_->expect("dialog-shown"));
  demo_->send("dialog-click Later");
  EXPECT_EQ(demo_->expect("dialog "), "dialog Update available|kelvo Desktop 9.9.9 is ready.|[Later][Restart now]");
  EXPECT_EQ(demo_->expect("dialog-answer"), "dialog-answer 0");

  demo_->send(R"(dialog {"title":"Check for updates","message":"<b>not markup</b>"})");
  ASSERT_TRUE(demo_->expect("dialog-shown"));
  demo_->send("dialog-click OK");
  EXPECT_EQ(demo_->expect("dialog "), "dialog Check for updates|<b>not markup</b>|[OK]");
  EXPECT_EQ(demo_->expect("dialog-answer"), "dialog-answer 1");
}

// A dialog that belongs to the window carries its title once, in the window manager's title bar,
// and is no wider than the window, whose width its text wraps to: over the shown window, and on
// its own while the window is hidden.
TEST_F(Gui, AMessageDialogHasOneTitleAndIsNoWiderThanItsWindow) {
  Program openbox({"/usr/bin/openbox", "--sm-disable"}, desktop_.root() / "openbox.log");
  ASSERT_TRUE(eventually(shell_test::window_manager_running)) << "openbox did not start";
  const std::string message =
      "The update could not be installed: the package's signature does not match its contents.\n\n"
      "kelvo keeps running. You can also download the new version from kelvo.example.";
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "window shown" : "window hidden");
    ASSERT_NO_FATAL_FAILURE(start(shown ? std::vector<std::string>{} : std::vector<std::string>{"--hidden"}));
    const Info window = info();
    ASSERT_EQ(window.visible, shown);
    if (shown) {
      ASSERT_TRUE(painted(window.xid, 200, 60, 0x86A2FF)) << "the page never showed";
    }
    demo_->send(R"(dialog {"title":"Update failed","message":)" + json::Ordered(message).dump() + R"(,"parent":true})");
    ASSERT_TRUE(demo_->expect("dialog-shown"));
    std::optional<unsigned long> dialog;
    ASSERT_TRUE(eventually([&] { return (dialog = shell_test::find_window("Update failed")).has_value(); }));
    EXPECT_TRUE(eventually([&] { return shell_test::colours(*dialog) > 8; })) << "the dialog never painted";
    EXPECT_TRUE(shell_test::screenshot(0, kOutput / (std::string("dialog-") + (shown ? "over-the-window" : "alone") + ".png")));

    const auto [dialog_width, dialog_height] = shell_test::frame_size(*dialog);
    EXPECT_LE(dialog_width, shown ? shell_test::frame_size(window.xid).first : window.width);
    EXPECT_GT(dialog_height, 0);
    EXPECT_EQ(shell_test::transient_for(*dialog), shown ? window.xid : 0ul);
    demo_->send("dialog-click OK");
    EXPECT_EQ(demo_->expect("dialog "),
              "dialog Update failed|The update could not be installed: the package's signature does not match its "
              "contents.\\n\\nkelvo keeps running. You can also download the new version from kelvo.example.|[OK]");
    demo_->send("quit");
    ASSERT_EQ(demo_->wait_exit(), 0);
  }
}

// ---- the web process --------------------------------------------------------------------------

// The window outlives its web process. One that dies (killed as a crash or the memory limit
// would) is replaced at once, shown or hidden; one stopped (SIGSTOP) is ended once the window
// has shown it not answering for a few seconds, and replaced the same way. Either way the page
// paints again, and no picture from before the loss shows. Before the loss the page paints its
// block green, so that a picture kept from then is told apart from the page loaded afresh.
struct Loss {
  const char* name;
  int signal;   // SIGKILL: the process dies; SIGSTOP: it stops answering
  bool hidden;  // while the window is hidden, shown again afterwards
};

void PrintTo(const Loss& loss, std::ostream* out) { *out << loss.name; }

class WebProcessLost : public Gui, public testing::WithParamInterface<Loss> {
 protected:
  static constexpr unsigned kBlock = 0xE8A33D;   // the block as the page paints it at first
  static constexpr unsigned kMarked = 0x3DBE5C;  // as the page painted it before the loss
};

TEST_P(WebProcessLost, ItIsReplacedAndTheNextShowPaintsThePage) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const Loss loss = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(demo_->expect("shown")) << demo_->transcript();
  const unsigned long xid = info().xid;
  ASSERT_TRUE(painted(xid, 140, 200, kBlock)) << "the page never showed";
  EXPECT_EQ(js("document.getElementById('block').style.background = '#3DBE5C'; return true;"), "true");
  ASSERT_TRUE(painted(xid, 140, 200, kMarked)) << "the page's change never showed";
  const std::vector<pid_t> before = shell_test::web_processes(demo_->pid());
  ASSERT_EQ(before.size(), 1u);
  const pid_t lost = before.front();
  // A stopped process the program did not end is not left behind.
  struct EndStopped {
    pid_t pid;
    ~EndStopped() {
      if (shell_test::stopped(pid)) ::kill(pid, SIGKILL);
    }
  } end_stopped{lost};
  if (loss.hidden) {
    demo_->send("hide");
    ASSERT_TRUE(demo_->expect("hidden")) << demo_->transcript();
  }

  const auto replaced = [&] {
    const std::vector<pid_t> now = shell_test::web_processes(demo_->pid());
    return now.size() == 1 && now.front() != lost;
  };
  shell_test::FrameWatch watch(xid);
  const auto watch_start = steady_clock::now();
  ASSERT_EQ(::kill(lost, loss.signal), 0);
  const auto lost_at = steady_clock::now();
  if (loss.signal == SIGKILL) {
    // At once, hidden or not: the page is loaded again in a new process.
    EXPECT_TRUE(demo_->expect("loaded kelvo://app/", std::chrono::seconds(10))) << demo_->transcript();
    EXPECT_TRUE(eventually(replaced, std::chrono::seconds(10))) << "no new web process";
    if (loss.hidden) {
      EXPECT_FALSE(info().visible);
    }
  }
  auto shown_at = lost_at;
  if (loss.hidden) {
    shown_at = steady_clock::now();
    demo_->send("show");
    ASSERT_TRUE(demo_->expect("shown")) << demo_->transcript();
  }
  const bool recovered = eventually([&] { return shell_test::pixel(xid, 140, 200) == kBlock; },
                                    std::chrono::seconds(loss.signal == SIGSTOP ? 30 : 10));
  const std::vector<shell_test::Frame> frames = watch.stop();
  ASSERT_TRUE(recovered) << "the page never painted again";
  EXPECT_TRUE(eventually(replaced)) << "no single new web process";
  EXPECT_FALSE(shell_test::stopped(lost)) << "the stopped process was left behind";

  // From the show on (from the loss on, when the window stayed shown), what the window showed,
  // as a user's eye would see it.
  const milliseconds from = std::chrono::duration_cast<milliseconds>(shown_at - watch_start);
  std::optional<milliseconds> page_at;
  milliseconds stale_until{0};
  std::set<unsigned> block_colours;
  // A picture is kept only when it differs from the one before: each one shows until the next.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const shell_test::Frame& frame = frames[i];
    const milliseconds until = i + 1 < frames.size() ? frames[i + 1].at : frames.back().at;
    if (until <= from) continue;
    const std::uint32_t block = frame.region(140, 200, 1, 1).front();
    block_colours.insert(block);
    if (block == kMarked) stale_until = until - from;
    if (block == kBlock && !page_at) page_at = std::max(frame.at, from) - from;
  }
  ASSERT_TRUE(page_at);
  if (loss.hidden) {
    EXPECT_EQ(stale_until, milliseconds(0)) << "the picture from before the loss showed again";
  } else {
    // A dead process's picture goes at once; a stopped one's stays until it is ended.
    EXPECT_LT(stale_until, milliseconds(loss.signal == SIGSTOP ? 15000 : 1000)) << "the picture froze";
  }
  EXPECT_LT(*page_at, milliseconds(loss.signal == SIGSTOP ? 15000 : 3000)) << "the page came late";
  std::string seen;
  for (const unsigned colour : block_colours) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " %06X", colour);
    seen += hex;
  }
  std::printf("%s: the page painted %lld ms after the %s; the picture from before showed %lld ms after it; "
              "colours at the block:%s\n",
              loss.name, static_cast<long long>(page_at->count()), loss.hidden ? "show" : "loss",
              static_cast<long long>(stale_until.count()), seen.c_str());
  EXPECT_TRUE(shell_test::screenshot(xid, kOutput / (std::string("web-process-") + loss.name + ".png")));

  // The new page has the bridge.
  EXPECT_EQ(js("return await window.__kelvo.invoke('state', {});"), R"({"page":"test"})");
}

INSTANTIATE_TEST_SUITE_P(Losses, WebProcessLost,
                         testing::Values(Loss{"killed-hidden", SIGKILL, true}, Loss{"killed-shown", SIGKILL, false},
                                         Loss{"stopped-hidden", SIGSTOP, true}, Loss{"stopped-shown", SIGSTOP, false}),
                         [](const testing::TestParamInfo<Loss>& p) {
                           std::string name = p.param.name;
                           std::erase(name, '-');
                           return name;
                         });

// A web process that dies again and again is not replaced in a loop: at the third death within
// a minute the window shows a plain note in its place, and no web process is started again,
// whatever the window does. Replies the page was waiting for when its process died are made
// into nothing, and harm nothing.
TEST_F(Gui, AWebProcessThatKeepsDyingLeavesANoteInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(demo_->expect("shown")) << demo_->transcript();
  const unsigned long xid = info().xid;
  ASSERT_TRUE(painted(xid, 140, 200, 0xE8A33D)) << "the page never showed";
  const auto labels = [&] {
    demo_->send("labels");
    return demo_->expect("labels").value_or("");
  };
  EXPECT_EQ(labels(), "labels ");

  int loads = 1;
  for (int death = 1; death <= 3; ++death) {
    SCOPED_TRACE("death " + std::to_string(death));
    // A command of the page waits on the pool while its process dies.
    EXPECT_EQ(js("window.__kelvo.invoke('day', {date: 'hold'}); return true;"), "true");
    ASSERT_TRUE(demo_->expect("command day {\"date\":\"hold\"}")) << demo_->transcript();
    const std::vector<pid_t> running = shell_test::web_processes(demo_->pid());
    ASSERT_EQ(running.size(), 1u);
    ASSERT_EQ(::kill(running.front(), SIGKILL), 0);
    if (death == 3) break;
    ASSERT_TRUE(demo_->expect("loaded kelvo://app/", std::chrono::seconds(10))) << demo_->transcript();
    ++loads;
    EXPECT_TRUE(eventually([&] {
      const std::vector<pid_t> now = shell_test::web_processes(demo_->pid());
      return now.size() == 1 && now.front() != running.front();
    }));
    // Its reply reaches nobody; the new page's commands are answered.
    demo_->send("release");
    EXPECT_EQ(js("return await window.__kelvo.invoke('day', {date: '2025-01-31'});"), R"("2025-01-31")");
    EXPECT_TRUE(painted(xid, 140, 200, 0xE8A33D)) << "the page never painted again";
  }

  // The note, in place of the view.
  std::string note;
  EXPECT_TRUE(eventually([&] { return (note = labels()).find("stopped") != std::string::npos; })) << note;
  EXPECT_THAT(note, HasSubstr("choose Quit kelvo in the tray menu"));
  EXPECT_TRUE(eventually([&] { return shell_test::pixel(xid, 140, 200) != 0xE8A33Du && shell_test::colours(xid) > 2; }));
  EXPECT_TRUE(shell_test::screenshot(xid, kOutput / "web-process-stopped-note.png"));
  demo_->send("release");
  EXPECT_TRUE(eventually([&] { return shell_test::web_processes(demo_->pid()).empty(); }));

  // Hidden and shown again, the window shows the note and starts no web process; none comes
  // later either.
  demo_->send("hide");
  ASSERT_TRUE(demo_->expect("hidden"));
  demo_->send("show");
  ASSERT_TRUE(demo_->expect("shown"));
  EXPECT_THAT(labels(), HasSubstr("stopped"));
  EXPECT_TRUE(eventually([&] { return shell_test::colours(xid) > 2; })) << "the note never painted";
  EXPECT_FALSE(eventually([&] { return !shell_test::web_processes(demo_->pid()).empty(); }, std::chrono::seconds(3)))
      << "a web process was started again";
  EXPECT_TRUE(shell_test::screenshot(xid, kOutput / "web-process-stopped-note-shown-again.png"));
  EXPECT_FALSE(demo_->expect("loaded ", std::chrono::milliseconds(0)));
  EXPECT_EQ(loads, 3);

  // Tray › Quit ends the program as usual.
  demo_->send("quit");
  EXPECT_TRUE(demo_->expect("exit"));
  EXPECT_EQ(demo_->wait_exit(), 0);
}

// One dialog at a time, modal for its window: asked again while it is up, the same dialog is
// brought forward (its answer reaches every caller); another waits its turn. Hiding the window
// takes the dialog with it, unanswered, and showing the window brings it back; a dialog asked for
// while the window is hidden shows on its own and belongs to the window once that is shown.
TEST_F(Gui, DialogsComeOneAtATimeModalForTheirWindowAndGoWithIt) {
  Program openbox({"/usr/bin/openbox", "--sm-disable"}, desktop_.root() / "openbox.log");
  ASSERT_TRUE(eventually(shell_test::window_manager_running)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(start());
  const Info window = info();
  ASSERT_TRUE(window.visible);
  ASSERT_TRUE(painted(window.xid, 200, 60, 0x86A2FF)) << "the page never showed";
  const auto ask = [&](const std::string& title, bool with_cancel) {
    demo_->send(R"(dialog {"title":")" + title + R"(","message":"Asked.","parent":true)" +
                (with_cancel ? R"(,"cancel":"Later"})" : "}"));
    ASSERT_TRUE(demo_->expect("dialog-shown"));
  };
  const auto dialogs = [&] {
    demo_->send("dialogs");
    return demo_->expect("dialogs").value_or("");
  };
  // The dialog the user sees under that title: over the window and modal for it, or on its own.
  const auto seen = [&](const std::string& title, bool over_window) {
    return eventually([&] {
      const auto dialog = shell_test::find_window(title);
      return dialog && shell_test::transient_for(*dialog) == (over_window ? window.xid : 0ul) &&
             shell_test::modal(*dialog) == over_window;
    });
  };

  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(ask("Check for updates", false));
  ASSERT_NO_FATAL_FAILURE(ask("Update available", true));
  EXPECT_EQ(dialogs(), "dialogs [Check for updates|1|1]");
  EXPECT_TRUE(seen("Check for updates", true));
  EXPECT_TRUE(shell_test::screenshot(0, kOutput / "dialog-one-of-four.png"));

  // The window hidden: the dialog goes with it, unanswered, and comes back with it.
  demo_->send("hide");
  ASSERT_TRUE(demo_->expect("hidden"));
  EXPECT_TRUE(eventually([] { return !shell_test::find_window("Check for updates"); }));
  EXPECT_EQ(dialogs(), "dialogs [Check for updates|0|1]");
  demo_->send("dialog-click OK");
  EXPECT_EQ(demo_->expect("no-dialog"), "no-dialog");
  demo_->send("show");
  ASSERT_TRUE(demo_->expect("shown"));
  EXPECT_TRUE(seen("Check for updates", true));

  // One answer for the three callers; then the next dialog.
  demo_->send("dialog-click OK");
  EXPECT_EQ(demo_->expect("dialog "), "dialog Check for updates|Asked.|[OK]");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(demo_->expect("dialog-answer"), "dialog-answer 1");
  EXPECT_EQ(dialogs(), "dialogs [Update available|1|1]");
  EXPECT_TRUE(seen("Update available", true));

  // Put away with the hidden window, it comes back on its own when asked for again.
  demo_->send("hide");
  ASSERT_TRUE(demo_->expect("hidden"));
  EXPECT_EQ(dialogs(), "dialogs [Update available|0|1]");
  ASSERT_NO_FATAL_FAILURE(ask("Update available", true));
  EXPECT_TRUE(seen("Update available", false));
  demo_->send("dialog-click Later");
  EXPECT_EQ(demo_->expect("dialog "), "dialog Update available|Asked.|[Later][OK]");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(demo_->expect("dialog-answer"), "dialog-answer 0");
  EXPECT_EQ(dialogs(), "dialogs");

  // Asked for while the window is hidden: on its own, then the window's once it is shown.
  ASSERT_NO_FATAL_FAILURE(ask("Update failed", false));
  EXPECT_TRUE(seen("Update failed", false));
  demo_->send("show");
  ASSERT_TRUE(demo_->expect("shown"));
  EXPECT_TRUE(seen("Update failed", true));
  EXPECT_EQ(dialogs(), "dialogs [Update failed|1|1]");
  demo_->send("dialog-click OK");
  EXPECT_EQ(demo_->expect("dialog-answer"), "dialog-answer 1");
  EXPECT_EQ(dialogs(), "dialogs");
}

// ---- tray -----------------------------------------------------------------------------------

TEST_F(Gui, TrayMenuReachesAStatusNotifierHostAndClicksComeBack) {
  // No watcher on the bus yet: no host.
  ASSERT_NO_FATAL_FAILURE(start({"--hidden", "--tray"}));
  demo_->send("tray-state");
  EXPECT_EQ(demo_->expect("tray-state"), "tray-state host=0");

  // A panel appears: the icon registers with it.
  StatusPanel watcher;
  ASSERT_TRUE(watcher.owned());
  ASSERT_TRUE(demo_->expect("tray-host 1")) << demo_->transcript();
  auto item = watcher.item(std::chrono::seconds(10));
  ASSERT_TRUE(item.has_value());

  demo_->send(R"(tray {"title":" 1:05","tooltip":"kelvo · Tracking","items":[)"
              R"({"id":"now","label":"Now: my_app","enabled":false},)"
              R"({"id":"today","label":"Today: 1:05","enabled":false},{"separator":true},)"
              R"({"id":"log-in","label":"Log in to kelvo…"},{"id":"open","label":"Open kelvo Desktop"},)"
              R"({"id":"pause","label":"Pause tracking"},{"separator":true},)"
              R"({"id":"quit","label":"Quit kelvo"}]})");
  ASSERT_TRUE(demo_->expect("tray-updated"));
  EXPECT_EQ(item_property(*item, "Title"), "kelvo · Tracking");
  EXPECT_EQ(item_property(*item, "XAyatanaLabel"), " 1:05");
  const std::string menu = item_property(*item, "Menu");
  ASSERT_FALSE(menu.empty());

  // Underscores go out doubled: panels read a single one as a keyboard mnemonic.
  const std::vector<std::string> expected{"Now: my__app (disabled)", "Today: 1:05 (disabled)", "-",
                                          "Log in to kelvo…",   "Open kelvo Desktop",
                                          "Pause tracking",     "-",
                                          "Quit kelvo"};
  std::vector<MenuEntry> layout = shell_test::menu_when(*item, expected);
  ASSERT_EQ(texts(layout), expected);

  // A click in the panel reaches the program with the item's id.
  shell_test::click(*item, layout[4].id);
  EXPECT_EQ(demo_->expect("tray-click"), "tray-click open");

  // The next update replaces the menu and clears the text beside the icon.
  demo_->send(R"(tray {"title":null,"tooltip":"kelvo · Paused","items":[)"
              R"({"id":"resume","label":"Resume tracking"},{"id":"quit","label":"Quit kelvo"}]})");
  ASSERT_TRUE(demo_->expect("tray-updated"));
  EXPECT_EQ(item_property(*item, "XAyatanaLabel"), "");
  EXPECT_EQ(item_property(*item, "Title"), "kelvo · Paused");
  layout = shell_test::menu_when(*item, {"Resume tracking", "Quit kelvo"});
  ASSERT_THAT(texts(layout), ElementsAre("Resume tracking", "Quit kelvo"));
  shell_test::click(*item, layout[1].id);
  EXPECT_EQ(demo_->expect("tray-click"), "tray-click quit");
}

// The panel gets a symbolic icon by name, from the item's own icon-theme path; the copy there is
// drawn dark under a light theme and light under a dark one, for panels that draw it as it is.
TEST_F(Gui, TrayIconIsSymbolicAndDrawnForTheDesktopsTheme) {
  struct Case {
    const char* theme;
    const char* glyph;
  };
  StatusPanel watcher;
  ASSERT_TRUE(watcher.owned());
  std::string last_item;
  for (const Case& c : {Case{"Adwaita", "#2E3440"}, Case{"Adwaita-dark", "#E6E9EF"}}) {
    SCOPED_TRACE(c.theme);
    const std::filesystem::path gtk_config = desktop_.root() / "config" / "gtk-3.0";
    std::filesystem::create_directories(gtk_config);
    {
      std::ofstream ini(gtk_config / "settings.ini");
      ini << "[Settings]\ngtk-theme-name=" << c.theme << "\n";
    }
    ASSERT_NO_FATAL_FAILURE(start({"--hidden", "--tray"}));
    ASSERT_TRUE(demo_->expect("tray-host 1")) << demo_->transcript();
    // This run's item (the last run's has gone with its program).
    std::optional<shell_test::TrayItemAddress> item;
    ASSERT_TRUE(eventually([&] {
      item = watcher.item(std::chrono::seconds(1));
      return item && item->first != last_item;
    }));
    last_item = item->first;
    EXPECT_EQ(item_property(*item, "IconName"), "kelvo-tray-symbolic");
    const std::filesystem::path icon =
        std::filesystem::path(item_property(*item, "IconThemePath")) / "kelvo-tray-symbolic.svg";
    const std::string svg = testing_support::read_text(icon);
    EXPECT_THAT(svg, HasSubstr(std::string("fill=\"") + c.glyph + "\"")) << icon;
    EXPECT_THAT(svg, testing::Not(HasSubstr("#bebebe")));
    demo_->send("quit");
    ASSERT_EQ(demo_->wait_exit(), 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
