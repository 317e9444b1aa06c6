// The real program under Xvfb and a private session bus, with temporary folders and
// KELVO_BASE_URL at the scripted service: the page drives the real bridge and commands, the
// window and tray behave as users meet them, and exit saves the span that was open.
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bus_environment.h"
#include "device_token.h"
#include "context/config.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/records.h"
#include "base/state.h"
#include "fake_service.h"
#include "observe/xvfb.h"
#include "shell/desktop_session.h"
#include "shell/page_answers.h"
#include "shell/status_panel.h"
#include "store/days.h"
#include "store/store.h"
#include "support/eventually.h"

namespace {

using shell_test::kUntil;
using shell_test::Program;
using testing::HasSubstr;
using testing::StartsWith;
using test_support::eventually;

const std::filesystem::path kOutput = std::filesystem::path(KELVO_BINARY_DIR) / "test-output/lib";

class ProgramGui : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
    ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
    ASSERT_NE(service_.start(), 0);
    setenv("KELVO_BASE_URL", service_.base_url().c_str(), 1);
  }
  void TearDown() override {
    service_.stop();
    // The keyring daemon outlives the test: the next one starts unpaired.
    if (paired_) {
      secret_password_clear_sync(lib_test::device_token_schema(), nullptr, nullptr, "service", "kelvo Desktop", "account",
                                 "device-token", nullptr);
    }
  }

  std::filesystem::path data() const {
    return desktop_.root() / "data" / std::string(context::config().identifier) / "data";
  }

  void start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), DRIVEN_DESKTOP_PATH);
    program_ = std::make_unique<Program>(args);
    ASSERT_TRUE(program_->expect("setup")) << program_->transcript();
    ASSERT_TRUE(program_->expect("loaded kelvo://app/")) << program_->transcript();
  }

  // Runs `body` in the page; the driver reads one line per command, so line ends become blanks.
  std::string js(std::string body) {
    std::replace(body.begin(), body.end(), '\n', ' ');
    program_->send("js " + std::string(kUntil) + body);
    return answer();
  }
  std::string post(const std::string& message) {
    program_->send("post " + message);
    return answer();
  }
  std::string answer() { return shell_test::page_answer(*program_); }
  json::Ordered js_json(const std::string& body) { return shell_test::answer_json(js(body)); }

  struct Info {
    bool visible = false;
    unsigned long xid = 0;
  };
  Info info() {
    program_->send("info");
    Info out;
    auto line = program_->expect("info ");
    if (!line) return out;
    int visible = 0;
    std::sscanf(line->c_str(), "info visible=%d xid=%lx", &visible, &out.xid);
    out.visible = visible == 1;
    return out;
  }

  // A coarse picture of the window: its number of colours and a few pixels.
  static std::string look(unsigned long xid) {
    std::string text = std::to_string(shell_test::colours(xid));
    for (int y = 100; y < 720; y += 150) {
      for (int x = 60; x < 440; x += 120) text += " " + std::to_string(shell_test::pixel(xid, x, y).value_or(0));
    }
    return text;
  }

  // The window as the user sees it now, saved under the test output: waits for the page to
  // paint something new since the last picture, then for it to settle.
  void picture(const std::string& name) {
    const Info shown = info();
    ASSERT_TRUE(shown.visible);
    const auto painted = settled_anew(shown.xid, last_picture_);
    EXPECT_TRUE(painted) << "the window never showed " << name;
    last_picture_ = painted;
    EXPECT_TRUE(shell_test::screenshot(shown.xid, kOutput / (name + ".png")));
  }

  // Painting lags the page, by seconds after a resize under Xvfb's software rendering: waits
  // until the window shows content unlike `before` and has not changed for a second. Its
  // fingerprint then; none when that never happened within 30 s.
  static std::optional<std::uint64_t> settled_anew(unsigned long xid, std::optional<std::uint64_t> before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<std::uint64_t> last;
    int unchanged = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto now = shell_test::fingerprint(xid);
      unchanged = now && now == last && now != before && shell_test::colours(xid) > 8 ? unchanged + 1 : 0;
      if (unchanged >= 4) return now;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return std::nullopt;
  }

  // Resizes the window and waits until the page has its new width.
  void resize(int width, int height) {
    program_->send("size " + std::to_string(width) + " " + std::to_string(height));
    ASSERT_TRUE(program_->expect("sized"));
    EXPECT_EQ(js("await until(() => window.innerWidth === " + std::to_string(width) + "); return true;"), "true");
  }

  // Waits until the page shows `text`.
  void shows(const std::string& text) {
    EXPECT_EQ(js("await until(() => document.body.innerText.includes(" + json::Ordered(text).dump() +
                 ")); return true;"),
              "true")
        << text;
  }

  // Clicks the button with that label once the page shows it.
  void click_button(const std::string& label) {
    EXPECT_EQ(js("const find = () => [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === " +
                 json::Ordered(label).dump() + "); await until(find); find().click(); return true;"),
              "true")
        << label;
  }

  // Nothing on the page is wider than the window.
  void fits_the_width() {
    EXPECT_EQ(js("return document.documentElement.scrollWidth <= window.innerWidth;"), "true");
  }

  // The service the connected features talk to, as the README's script sets it up.
  void script_the_service() {
    std::ifstream in(std::filesystem::path(KELVO_SOURCE_DIR) / "tests/fake_service/connected.json");
    service_.load_script(nlohmann::json::parse(in));
  }

  // A device paired in an earlier run: its connection in state.json, its token in the keyring
  // (the session collection, which needs no unlocking), and the account's settings.
  void pair_earlier(std::vector<engine::Session> outbox = {}) {
    engine::State state;
    state.connection = engine::Connection{
        service_.base_url(), engine::Device{"device-1", "desktop", "This computer", "2025-01-01T00:00:00Z"},
        "Ada Lovelace"};
    state.settings = engine::TrackerSettings{{}, 60, 300, std::nullopt};
    std::filesystem::create_directories(data());
    ASSERT_TRUE(store::write_file_atomic(data() / "state.json", engine::write_state(state)));
    if (!outbox.empty()) {
      ASSERT_TRUE(store::write_file_atomic(data() / "outbox.json", engine::write_sessions(outbox)));
    }
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(lib_test::device_token_schema(), SECRET_COLLECTION_SESSION, "kelvo test token",
                                           "earlier-token", nullptr, &error, "service", "kelvo Desktop",
                                           "account", "device-token", nullptr))
        << (error != nullptr ? error->message : "");
    paired_ = true;
  }

  // Where the page's top-left corner is in the window.
  std::pair<int, int> view_origin() {
    program_->send("view-origin");
    const auto line = program_->expect("view-origin ");
    int x = 0;
    int y = 0;
    EXPECT_TRUE(line && std::sscanf(line->c_str(), "view-origin %d %d", &x, &y) == 2) << program_->transcript();
    return {x, y};
  }

  // Today's history as an earlier run left it: half an hour in a terminal, ended five minutes
  // ago. Skips the test early in the day, before there was such a half hour.
  void earlier_half_hour_today() {
    const std::int64_t now = now_ms();
    const auto today = store::day_range(store::day_key(now));
    ASSERT_TRUE(today);
    if (now - today->start_ms < 40 * 60'000) GTEST_SKIP() << "too early in the day for a 30-minute span";
    engine::Span span;
    span.id = "earlier";
    span.subject = "org.example.Terminal";
    span.app = "Terminal Deluxe";
    span.bundleId = "org.example.Terminal";
    span.startedAt = now - 35 * 60'000;
    span.endedAt = span.startedAt + 30 * 60'000;
    std::filesystem::create_directories(data() / "history");
    ASSERT_TRUE(store::write_file_atomic(data() / "history" / (today->key + ".json"), engine::write_spans({span})));
  }

  // A window manager that frames and places windows and gives dialogs a title bar, as users
  // run one; it ends with the test.
  void run_openbox() {
    window_manager_ = std::make_unique<Program>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                                desktop_.root() / "openbox.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shell_test::window_manager_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(shell_test::window_manager_running()) << "openbox did not start";
  }

  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // Painting lags the page: waits until the window looks different from `before` and has
  // settled (the same look twice in a row).
  static bool painted_anew(unsigned long xid, const std::string& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string now = look(xid);
      if (now != before && now == last) return true;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return false;
  }

  shell_test::Desktop desktop_;
  fake::Service service_;
  std::unique_ptr<Program> window_manager_;
  std::unique_ptr<Program> program_;
  std::optional<std::uint64_t> last_picture_;
  bool paired_ = false;
};

TEST_F(ProgramGui, PageDrivesTheCommandsThroughTheRealBridgeAndShowsTodaysSpans) {
  // A stretch of work earlier today, recorded by an earlier run.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const auto today = store::day_range(store::day_key(now));
  ASSERT_TRUE(today);
  engine::Span span;
  span.id = "earlier";
  span.subject = "org.example.Terminal";
  span.app = "Terminal Deluxe";
  span.bundleId = "org.example.Terminal";
  span.startedAt = std::max(today->start_ms, now - 3'600'000);
  span.endedAt = std::min(span.startedAt + 3'000'000, now);
  std::filesystem::create_directories(data() / "history");
  ASSERT_TRUE(store::write_file_atomic(data() / "history" / (today->key + ".json"),
                                       engine::write_spans({span})));
  service_.set_default("POST", "/api/v1/pairings",
                       fake::json_reply(503, {{"error", {{"code", "down"}, {"message", "Down for now"}}}}));
  shell_test::StatusPanel panel;

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  const std::string first_look = look(info().xid);

  const json::Ordered state = js_json("return await window.__kelvo.invoke('state', {});");
  EXPECT_EQ(state["platform"], "linux");
  EXPECT_EQ(state["version"], std::string(context::config().version));
  EXPECT_TRUE(state["connection"].is_null());

  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'set-paused', paused: true}});"),
            "null");
  EXPECT_EQ(js("return (await window.__kelvo.invoke('state', {})).prefs.paused;"), "true");
  EXPECT_THAT(testing_support::read_text(data() / "state.json"), HasSubstr(R"("paused":true)"));

  // An action that reaches the service; its failure comes back in the next snapshot.
  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'connect'}});"), "null");
  EXPECT_EQ(service_.requests("POST", "/api/v1/pairings").size(), 1u);
  EXPECT_THAT(js("return (await window.__kelvo.invoke('state', {})).sync.lastError;"),
              HasSubstr("Could not reach kelvo: "));
  EXPECT_THAT(js("try { await window.__kelvo.invoke('act', {action: {type: 'nope'}}); return 'resolved'; }"
                 " catch (e) { return e; }"),
              StartsWith(R"("invalid args `action` for command `act`: unknown variant `nope`)"));
  EXPECT_EQ(js("return (await window.__kelvo.invoke('day', {date: '" + today->key + "'})).map((s) => s.id);"),
            R"(["earlier"])");

  // The page lists today's span.
  EXPECT_EQ(js("await until(() => document.body.innerText.includes('Terminal Deluxe')); return true;"),
            "true");
  const Info shown = info();
  ASSERT_TRUE(shown.visible);
  EXPECT_TRUE(painted_anew(shown.xid, first_look)) << "the window never showed the new page";
  EXPECT_TRUE(shell_test::screenshot(shown.xid, kOutput / "kelvo-window.png"));

  // A wrong key is refused; so is the right key from another origin.
  EXPECT_EQ(post("{key: 'not-the-key-at-all-00', cmd: 'state', args: {}}"),
            R"("{\"error\":\"invalid invoke key\"}")");
  EXPECT_THAT(post("{key: '$KEY', cmd: 'state', args: {}}"), StartsWith(R"("{\"ok\":{\"version\")"));
  program_->send("foreign");
  ASSERT_TRUE(program_->expect("loaded http://foreign.example/")) << program_->transcript();
  EXPECT_EQ(js("return typeof window.__kelvo;"), R"("undefined")");
  EXPECT_EQ(post("{key: '$KEY', cmd: 'act', args: {action: {type: 'set-paused', paused: false}}}"),
            R"("{\"error\":\"origin not allowed\"}")");
  EXPECT_THAT(testing_support::read_text(data() / "state.json"), HasSubstr(R"("paused":true)"));
}

// From a cold start the window shows no total and no empty day before the day's first reply:
// the first total the page ever shows is the real one.
TEST_F(ProgramGui, TheFirstFrameClaimsNoEmptyDay) {
  ASSERT_NO_FATAL_FAILURE(earlier_half_hour_today());
  if (IsSkipped()) return;

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  shows("Terminal Deluxe");
  const json::Ordered frames = js_json("return window.__dayFrames;");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), "total 30m") << frames.dump();
  for (const auto& frame : frames) {
    EXPECT_THAT(frame.get<std::string>(), testing::Not(HasSubstr("empty"))) << frames.dump();
    EXPECT_NE(frame, "total 0m") << frames.dump();
  }
  picture("first-frame-with-the-day");
}

// A double-click on "Delete local history…", as a hurried user makes it in the real window: its
// second click lands on the confirm button that has just appeared there, and deletes nothing.
// The keyboard is on "Keep it", and Escape answers so; a deliberate click once the row has been
// seen deletes.
TEST_F(ProgramGui, ADoubleClickOnDeleteLocalHistoryDeletesNothing) {
  const std::int64_t now = now_ms();
  const auto today = store::day_range(store::day_key(now));
  ASSERT_TRUE(today);
  engine::Span span;
  span.id = "kept";
  span.subject = "org.example.Terminal";
  span.app = "Terminal Deluxe";
  span.bundleId = "org.example.Terminal";
  span.startedAt = std::max(today->start_ms, now - 3'600'000);
  span.endedAt = std::min(span.startedAt + 1'800'000, now);
  const std::filesystem::path day_file = data() / "history" / (today->key + ".json");
  std::filesystem::create_directories(data() / "history");
  ASSERT_TRUE(store::write_file_atomic(day_file, engine::write_spans({span})));

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  shows("Terminal Deluxe");
  click_button("Settings");
  shows("Delete local history…");
  const auto [view_x, view_y] = view_origin();
  // Where the button is on the screen, once scrolled into view and painted.
  const json::Ordered at = js_json(
      "const b = [...document.querySelectorAll('button')].find((e) => e.innerText.trim() === 'Delete local history…');"
      "b.scrollIntoView({block: 'center'}); await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300)));"
      "const r = b.getBoundingClientRect(); return {x: Math.round(r.left + 24), y: Math.round(r.top + r.height / 2)};");
  const Info shown = info();
  const auto [wx, wy] = shell_test::window_origin(shown.xid);
  const int x = wx + view_x + at["x"].get<int>();
  const int y = wy + view_y + at["y"].get<int>();
  ASSERT_TRUE(shell_test::xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat",
                                   "2", "--delay", "60", "1"}));
  shows("Keep it");
  picture("settings-delete-after-double-click");
  EXPECT_EQ(js("return document.activeElement.innerText.trim();"), R"("Keep it")");
  // The confirm button is where the second click landed, and nothing was deleted.
  EXPECT_EQ(js("const e = document.elementFromPoint(" + std::to_string(at["x"].get<int>()) + ", " +
               std::to_string(at["y"].get<int>()) + "); return e.closest('button').innerText.trim();"),
            R"("Delete local history")");
  EXPECT_TRUE(std::filesystem::exists(day_file));
  EXPECT_EQ(js("return (await window.__kelvo.invoke('day', {date: '" + today->key + "'})).length;"), "1");

  // Escape, pressed on the keyboard, answers as "Keep it" does: the row goes, nothing is deleted.
  ASSERT_TRUE(shell_test::xdotool({"key", "Escape"}));
  EXPECT_EQ(js("await until(() => ![...document.querySelectorAll('button')].some((e) => e.innerText.trim() === "
               "'Keep it')); return document.activeElement.innerText.trim();"),
            R"("Delete local history…")");
  picture("settings-delete-after-escape");
  EXPECT_TRUE(std::filesystem::exists(day_file));
  EXPECT_EQ(js("return (await window.__kelvo.invoke('day', {date: '" + today->key + "'})).length;"), "1");

  // Asked again: once the row has been seen, one deliberate click deletes.
  ASSERT_TRUE(shell_test::xdotool({"click", "1"}));
  shows("Keep it");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(shell_test::xdotool({"click", "1"}));
  shows("Delete local history…");
  EXPECT_EQ(js("await until(async () => (await window.__kelvo.invoke('day', {date: '" + today->key +
               "'})).length === 0); return true;"),
            "true");
}

TEST_F(ProgramGui, SecondLaunchShowsTheWindowCloseHidesItAndQuitSavesTheOpenSpan) {
  // Another application in front, as a window manager would announce it.
  testing_support::Desktop x(getenv("DISPLAY"));
  const Window editor = x.window({"editor", "Org.example.Editor", "notes.txt – Editor", {}, {}});
  x.set_active(editor);
  shell_test::StatusPanel panel;

  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  EXPECT_FALSE(info().visible);

  Program second({DRIVEN_DESKTOP_PATH, "--hidden"});
  EXPECT_EQ(second.wait_exit(), 0) << second.transcript();
  EXPECT_FALSE(second.said("setup"));
  // It says what it did, in one plain line.
  EXPECT_EQ(second.expect("kelvo"), "kelvo is already running: its window was shown.") << second.transcript();
  ASSERT_TRUE(program_->expect("shown")) << program_->transcript();
  const Info shown = info();
  ASSERT_TRUE(shown.visible);

  // A launch that asks for another service cannot have it: the running instance keeps its own.
  setenv("KELVO_BASE_URL", "http://127.0.0.1:9/", 1);
  Program other({DRIVEN_DESKTOP_PATH});
  setenv("KELVO_BASE_URL", service_.base_url().c_str(), 1);
  EXPECT_EQ(other.wait_exit(), 0) << other.transcript();
  EXPECT_EQ(other.expect("kelvo"), "kelvo is already running: its window was shown. It keeps its own service address (" +
                                       service_.base_url() + "), not http://127.0.0.1:9/: quit it first (tray › Quit kelvo), then start again.")
      << other.transcript();

  // With a panel showing the icon, closing only hides the window; the program goes on.
  shell_test::request_close(shown.xid);
  ASSERT_TRUE(program_->expect("hidden")) << program_->transcript();
  EXPECT_FALSE(info().visible);

  // Once the editor has been in front for 20 s the snapshot shows its open span.
  const json::Ordered open = js_json(
      "for (;;) { const s = await window.__kelvo.invoke('state', {});"
      "  if (s.open) return s.open; await new Promise((r) => setTimeout(r, 500)); }");
  ASSERT_TRUE(open.is_object()) << open.dump();

  program_->send("quit");
  EXPECT_EQ(program_->wait_exit(std::chrono::seconds(30)), 0);
  const auto spans = store::read_day_file(
      data() / "history" / (store::day_key(open["startedAt"].get<std::int64_t>()) + ".json"));
  ASSERT_TRUE(spans);
  ASSERT_EQ(spans->size(), 1u);
  EXPECT_EQ(spans->at(0).id, open["id"]);
  EXPECT_GE(spans->at(0).endedAt - spans->at(0).startedAt, 20'000);
}

TEST_F(ProgramGui, TrayMenuFollowsTheStateAndItsClicksAct) {
  shell_test::StatusPanel panel;
  // A window manager that names no window active: nothing in front, and nothing missing. It runs
  // as long as the test.
  testing_support::Desktop manager(getenv("DISPLAY"));
  manager.set_active(None);
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  const auto item = panel.item(std::chrono::seconds(10));
  ASSERT_TRUE(item.has_value()) << program_->transcript();

  // Not paired, nothing tracked yet today.
  const std::vector<std::string> tracking{
      "Tracking (disabled)", "Today: 0:00 (disabled)", "-", "Log in to kelvo\u2026",
      "Open kelvo Desktop",  "Pause tracking",         "-", "Quit kelvo"};
  auto menu = shell_test::menu_when(*item, tracking);
  ASSERT_EQ(shell_test::texts(menu), tracking);
  EXPECT_EQ(shell_test::item_property(*item, "Title"), "kelvo \u00b7 Tracking");
  EXPECT_EQ(shell_test::item_property(*item, "XAyatanaLabel"), " 0:00");

  // Pausing from the panel: stored, seen by the page, and the menu offers to resume.
  shell_test::click(*item, menu[5].id);
  const std::vector<std::string> paused{
      "Paused (disabled)",  "Today: 0:00 (disabled)", "-", "Log in to kelvo\u2026",
      "Open kelvo Desktop", "Resume tracking",        "-", "Quit kelvo"};
  menu = shell_test::menu_when(*item, paused);
  ASSERT_EQ(shell_test::texts(menu), paused);
  EXPECT_EQ(shell_test::item_property(*item, "XAyatanaLabel"), "");
  EXPECT_EQ(js("return (await window.__kelvo.invoke('state', {})).prefs.paused;"), "true");
  EXPECT_THAT(testing_support::read_text(data() / "state.json"), HasSubstr(R"("paused":true)"));

  shell_test::click(*item, menu[5].id);
  menu = shell_test::menu_when(*item, tracking);
  ASSERT_EQ(shell_test::texts(menu), tracking);
  EXPECT_EQ(js("return (await window.__kelvo.invoke('state', {})).prefs.paused;"), "false");

  // "Open" shows the window; "Quit" ends the program.
  EXPECT_FALSE(info().visible);
  shell_test::click(*item, menu[4].id);
  ASSERT_TRUE(program_->expect("shown")) << program_->transcript();
  EXPECT_TRUE(info().visible);
  shell_test::click(*item, menu[7].id);
  EXPECT_EQ(program_->wait_exit(std::chrono::seconds(30)), 0) << program_->transcript();
}

TEST_F(ProgramGui, WhenTheDisplayEndsTheOpenSpanIsSavedBeforeTheProgramGoes) {
  {
    // An application in front whose window outlives this connection to the display.
    testing_support::Desktop x(getenv("DISPLAY"));
    const Window editor = x.window({"editor", "Org.example.Editor", "notes.txt – Editor", {}, {}});
    x.set_active(editor);
    XSetCloseDownMode(x.display(), RetainPermanent);
  }
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  const json::Ordered open = js_json(
      "for (;;) { const s = await window.__kelvo.invoke('state', {});"
      "  if (s.open) return s.open; await new Promise((r) => setTimeout(r, 500)); }");
  ASSERT_TRUE(open.is_object()) << open.dump();

  // The session ends: the X server goes away under the program, which does its exit work
  // first, as on SIGTERM.
  const std::int64_t ended = engine::now_ms();
  desktop_.end_display();
  EXPECT_EQ(program_->wait_exit(std::chrono::seconds(30)), 1) << program_->transcript();
  const auto spans = store::read_day_file(
      data() / "history" / (store::day_key(open["startedAt"].get<std::int64_t>()) + ".json"));
  ASSERT_TRUE(spans) << "the open span was not saved";
  ASSERT_EQ(spans->size(), 1u);
  EXPECT_EQ(spans->at(0).id, open["id"]);
  EXPECT_GE(spans->at(0).endedAt - spans->at(0).startedAt, 20'000);
  EXPECT_NEAR(static_cast<double>(spans->at(0).endedAt), static_cast<double>(ended), 2000.0);
  // Nothing is left open for the next start to credit up to its own start.
  const auto state = engine::read_state(testing_support::read_text(data() / "state.json"));
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->tracker.open);
}

// Folders below `root` (itself included) that others may enter or read; links not followed.
std::vector<std::string> open_folders(const std::filesystem::path& root) {
  std::vector<std::string> found;
  auto check = [&](const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0) {
      found.push_back(path.string());
    }
  };
  check(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) check(entry.path());
  return found;
}

// The data folder and every folder handed to WebKit are the user's alone: made so, and taken
// back so at start where an earlier run left them open to others.
TEST_F(ProgramGui, FoldersAreTheUsersAlone) {
  namespace fs = std::filesystem;
  const fs::path app_data = data().parent_path();
  const fs::path cache = desktop_.root() / "cache" / std::string(context::config().identifier);
  // As an earlier run left them, and a folder elsewhere that a link inside leads to.
  for (const fs::path& folder : {app_data / "webview/storage", app_data / "webview/mediakeys/v1",
                                 data() / "history", cache / "WebKitCache"}) {
    fs::create_directories(folder);
  }
  const fs::path elsewhere = desktop_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, app_data / "webview/link");
  for (const fs::path& root : {app_data, cache, elsewhere}) {
    fs::permissions(root, fs::perms(0755));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms(0755));
    }
  }

  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  // The page keeps something, so that WebKit makes its folders.
  EXPECT_EQ(js("localStorage.setItem('kelvo.activity.list', 'apps'); return true;"), "true");
  EXPECT_EQ(open_folders(desktop_.root() / "runtime"), std::vector<std::string>{});
  program_->send("quit");
  ASSERT_EQ(program_->wait_exit(std::chrono::seconds(30)), 0) << program_->transcript();
  // Whatever WebKit made during the run sits in a private folder; what was there is private.
  for (const fs::path& folder : {app_data, app_data / "webview", app_data / "webview/storage",
                                 app_data / "webview/mediakeys/v1", data(), data() / "history",
                                 cache, cache / "WebKitCache"}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms(0700)) << folder;
  }
  EXPECT_FALSE(fs::is_empty(app_data / "webview"));

  // From the next start on, every folder is.
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  EXPECT_EQ(open_folders(app_data), std::vector<std::string>{});
  EXPECT_EQ(open_folders(cache), std::vector<std::string>{});
  EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::mask, fs::perms(0755));
  program_->send("quit");
  EXPECT_EQ(program_->wait_exit(std::chrono::seconds(30)), 0) << program_->transcript();
}

TEST_F(ProgramGui, WithoutATrayHostClosingTheWindowQuits) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  shell_test::request_close(info().xid);
  EXPECT_EQ(program_->wait_exit(std::chrono::seconds(30)), 0) << program_->transcript();
  EXPECT_TRUE(std::filesystem::exists(data() / "state.json"));
}


// The page's word spaces are as wide as its font makes them: a text is wider than the same
// text without its spaces by the font's own space advance for each of them. Whole-pixel
// glyph advances (medium or full hinting) squeezed them to "Logintokelvo".
TEST_F(ProgramGui, WordSpacesKeepTheFontsWidth) {
  ASSERT_NO_FATAL_FAILURE(start());
  shows("Log in to kelvo");
  const json::Ordered measured = js_json(R"(
    await document.fonts.ready;
    const probe = document.createElement('span');
    probe.style.cssText = 'position:absolute;left:0;top:0;visibility:hidden;white-space:pre';
    document.body.append(probe);
    const width = (text) => { probe.textContent = text; return probe.getBoundingClientRect().width; };
    const out = [];
    const walk = document.createTreeWalker(document.getElementById('root'), NodeFilter.SHOW_TEXT);
    for (let node; (node = walk.nextNode()) && out.length < 12;) {
      const text = node.nodeValue.trim();
      const spaces = text.split(' ').length - 1;
      const style = getComputedStyle(node.parentElement);
      if (spaces < 2 || style.letterSpacing !== 'normal' || style.textTransform !== 'none') continue;
      for (const p of ['fontFamily', 'fontWeight', 'fontStyle', 'fontSize']) probe.style[p] = style[p];
      const perSpace = (width(text) - width(text.replaceAll(' ', ''))) / spaces;
      const size = parseFloat(style.fontSize);
      probe.style.fontSize = '200px';
      const fontsSpace = ((width('n n') - width('nn')) / 200) * size;
      out.push({ text, size, perSpace, fontsSpace });
    }
    probe.remove();
    return out;)");
  ASSERT_TRUE(measured.is_array()) << measured.dump();
  ASSERT_GE(measured.size(), 3u) << measured.dump();
  for (const auto& m : measured) {
    SCOPED_TRACE(m.dump());
    EXPECT_GE(m["perSpace"].get<double>(), 0.95 * m["fontsSpace"].get<double>());
  }
  EXPECT_TRUE(std::any_of(measured.begin(), measured.end(), [](const json::Ordered& m) {
    return m["text"] == "Log in to kelvo";
  })) << measured.dump();
}

// A paired device on a day with blocks from the service, in the narrowest window and in a
// wide one: nothing runs past the window's edge.
TEST_F(ProgramGui, ConnectedDayWithBlocksInTheNarrowAndTheWideWindow) {
  const std::int64_t now = now_ms();
  const auto today = store::day_range(store::day_key(now));
  ASSERT_TRUE(today);
  auto at = [&](std::int64_t minutes_ago) { return engine::to_rfc3339(std::max(today->start_ms, now - minutes_ago * 60'000)); };
  script_the_service();
  service_.set_default(
      "GET", "/api/v1/blocks",
      fake::json_reply(200, {{"blocks",
                              {{{"key", "b1"}, {"status", "logged"}, {"startedAt", at(240)}, {"endedAt", at(180)},
                                {"minutes", 60}, {"live", false}, {"title", "Parser refactor"},
                                {"apps", {{{"name", "Editor"}}, {{"name", "Terminal"}}}},
                                {"project", {{"name", "Acme"}, {"color", "blue"}}}, {"reason", nullptr}},
                               {{"key", "b2"}, {"status", "review"}, {"startedAt", at(170)}, {"endedAt", at(120)},
                                {"minutes", 50}, {"live", false}, {"title", "Support inbox"},
                                {"apps", {{{"name", "Mail"}}}}, {"project", nullptr}, {"reason", nullptr}},
                               {{"key", "b3"}, {"status", "not_work"}, {"startedAt", at(100)}, {"endedAt", at(85)},
                                {"minutes", 15}, {"live", false}, {"title", "News"},
                                {"apps", {{{"name", "Browser"}}}}, {"project", nullptr},
                                {"reason", "Marked by you"}}}},
                             {"loggedMinutes", 60},
                             {"reviewCount", 1}}));
  ASSERT_NO_FATAL_FAILURE(pair_earlier());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  EXPECT_EQ(js("return (await window.__kelvo.invoke('state', {})).connection.userName;"), R"("Ada Lovelace")");
  shows("Parser refactor");
  shows("Support inbox");

  ASSERT_NO_FATAL_FAILURE(resize(380, 720));
  fits_the_width();
  ASSERT_NO_FATAL_FAILURE(picture("connected-day-narrow"));

  ASSERT_NO_FATAL_FAILURE(resize(820, 720));
  fits_the_width();
  ASSERT_NO_FATAL_FAILURE(picture("connected-day-wide"));
  click_button("Settings");
  shows("Connected as Ada Lovelace");
  fits_the_width();
  ASSERT_NO_FATAL_FAILURE(picture("connected-settings-wide"));
}

// An upload the service refuses: the settings say so with the service's own words.
TEST_F(ProgramGui, AFailedSyncShowsTheServicesWords) {
  const std::int64_t now = now_ms();
  engine::Session waiting;
  waiting.id = "5b0c9a7e-1d2f-4c3b-8a9d-0e1f2a3b4c5d";
  waiting.key = "org.example.Editor";
  waiting.app = "Editor";
  waiting.bundleId = "org.example.Editor";
  waiting.spans.push_back(engine::SessionSpan{"s1", now - 600'000, now - 60'000, "notes.txt"});
  script_the_service();
  service_.set_default("POST", "/api/v1/activity",
                       fake::json_reply(503, {{"error", {{"code", "unavailable"},
                                                         {"message", "kelvo is down for maintenance until 14:00"}}}}));
  ASSERT_NO_FATAL_FAILURE(pair_earlier({waiting}));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  EXPECT_EQ(js("for (;;) { const s = await window.__kelvo.invoke('state', {});"
               "  if (s.sync.lastError) return s.sync.lastError; await new Promise((r) => setTimeout(r, 200)); }"),
            R"("kelvo is down for maintenance until 14:00")");
  click_button("Settings");
  shows("Last sync failed: kelvo is down for maintenance until 14:00");
  fits_the_width();
  ASSERT_NO_FATAL_FAILURE(picture("sync-failed"));
}

// Log-in whose token cannot be kept, because the keyring has no default collection: the
// message says why and what to do, and wraps as a sentence, within the window.
TEST_F(ProgramGui, KeychainErrorSaysWhatToDoAndWraps) {
  // Without a display for the keyring's prompts, asking to create the missing keyring fails
  // at once, as it does where no keyring prompt can be shown.
  ASSERT_EQ(lib_test::hide_display_from_the_bus(), "");
  script_the_service();
  service_.set_default("POST", "/api/v1/pairings",
                       fake::json_reply(201, {{"pairingId", "try-it"}, {"userCode", "KLV-7Q4"},
                                              {"verificationUrl", "kelvo-test:verify"},  // not opened
                                              {"pollSecret", "s"}, {"expiresAt", "2099-01-01T00:00:00Z"},
                                              {"intervalSeconds", 0}}));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  ASSERT_NO_FATAL_FAILURE(resize(380, 720));
  click_button("Log in to kelvo");
  const std::string error = js(
      "for (;;) { const s = await window.__kelvo.invoke('state', {});"
      "  if (s.pairing && s.pairing.error) return s.pairing.error; await new Promise((r) => setTimeout(r, 200)); }");
  EXPECT_THAT(error, StartsWith(R"("Could not store the token in the keychain: there is no default keyring)"));
  EXPECT_EQ(service_.requests("DELETE", "/api/v1/me/device").size(), 1u);
  shows("there is no default keyring");
  fits_the_width();
  // Every line of the message stays inside its box.
  EXPECT_EQ(js(R"(
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node; (node = walk.nextNode());) {
      if (!node.nodeValue.includes('no default keyring')) continue;
      const box = node.parentElement.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(node);
      return [...range.getClientRects()].filter((r) => r.left < box.left - 0.5 || r.right > box.right + 0.5).length;
    }
    return 'not shown';)"),
            "0");
  ASSERT_NO_FATAL_FAILURE(picture("keychain-error"));
}

// A log-in that reaches no server names the address it tried, in plain words, where the page
// shows why the log-in did not work.
TEST_F(ProgramGui, ALoginThatReachesNoServerNamesTheAddress) {
  fake::Service gone;
  const int port = gone.start();
  ASSERT_NE(port, 0);
  gone.stop();
  const std::string address = "http://127.0.0.1:" + std::to_string(port);
  setenv("KELVO_BASE_URL", (address + "/").c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  click_button("Log in to kelvo");
  shows("Login did not work");
  shows("Could not reach kelvo: nothing answers at " + address + " (");
  fits_the_width();
  ASSERT_NO_FATAL_FAILURE(picture("login-no-server"));
}

// Paused from the page, then away from the computer (no input for a minute): the header and
// the Now card say which.
TEST_F(ProgramGui, PausedAndAwayStates) {
  testing_support::Desktop x(getenv("DISPLAY"));
  const Window editor = x.window({"editor", "Org.example.Editor", "notes.txt – Editor", {}, {}});
  x.set_active(editor);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));

  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'set-paused', paused: true}});"), "null");
  shows("Tracking is paused");
  ASSERT_NO_FATAL_FAILURE(picture("paused"));

  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'set-paused', paused: false}});"), "null");
  // The display has had no input since it started; a minute without is away.
  EXPECT_EQ(js("for (;;) { const s = await window.__kelvo.invoke('state', {});"
               "  if (s.idle) return true; await new Promise((r) => setTimeout(r, 500)); }"),
            "true");
  shows("Away");
  ASSERT_NO_FATAL_FAILURE(picture("away"));
}

// Hidden, the page hears of no change; shown, it asks once and paints what is true now,
// never what it showed before it was hidden.
TEST_F(ProgramGui, AHiddenPageIsLeftAloneAndShowsTheStateOfNowWhenShown) {
  testing_support::Desktop x(getenv("DISPLAY"));
  const Window editor = x.window({"editor", "Org.example.Editor", "notes.txt – Editor", {}, {}});
  x.set_active(editor);
  ASSERT_NO_FATAL_FAILURE(start({"--hidden"}));
  EXPECT_EQ(js("await until(() => document.getElementById('root').childElementCount > 0);"
               "window.heard = 0; await window.__kelvo.listen('kelvo:changed', () => window.heard++);"
               "return [document.hidden, document.body.innerText.includes('Tracking is paused')];"),
            "[true,false]");

  // A change the page shows; it is published, but not to a hidden page.
  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'set-paused', paused: true}});"), "null");
  EXPECT_EQ(js("return window.heard;"), "0");
  EXPECT_EQ(js("return [window.heard, document.body.innerText.includes('Tracking is paused')];"), "[0,false]");

  program_->send("show");
  ASSERT_TRUE(program_->expect("shown")) << program_->transcript();
  // Until the page has the new state, it shows nothing of the old one.
  EXPECT_EQ(js("await until(() => !document.hidden);"
               "const stale = () => document.querySelector('[data-current=\"no\"]') !== null;"
               "const seen = [];"
               "await until(() => { seen.push(stale() || document.body.innerText.includes('Tracking is paused'));"
               "  return !stale(); });"
               "return [seen.every((ok) => ok), document.body.innerText.includes('Tracking is paused'), window.heard];"),
            "[true,true,0]");
  shows("Tracking is paused");
}

// The day changes while the window is hidden (or minimised); shown again, the window paints no
// number from before. Read from the display every 5 ms from the show on, as a user's eye would
// see it, no frame holds the day's total of before the hide. Shown again at once, the web view
// still keeps the picture it painted before the hide; after a few seconds it has let it go, and
// only the page's own order of replies counts. Under openbox, as users run it.
struct Away {
  const char* how;  // "hide" or "minimise"
  int ms;           // how long
};

void PrintTo(const Away& away, std::ostream* out) { *out << away.how << " for " << away.ms << " ms"; }

class ShownAgain : public ProgramGui, public testing::WithParamInterface<Away> {};

TEST_P(ShownAgain, PaintsNoNumberFromBeforeTheHide) {
  const std::chrono::milliseconds hidden_for(GetParam().ms);
  const std::string how = GetParam().how;
  ASSERT_NO_FATAL_FAILURE(earlier_half_hour_today());
  if (IsSkipped()) return;

  ASSERT_NO_FATAL_FAILURE(run_openbox());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  shows("Terminal Deluxe");
  const std::string name = "shown-again-" + how + "-" + std::to_string(hidden_for.count()) + "ms";
  ASSERT_NO_FATAL_FAILURE(picture(name + "-before"));
  const unsigned long xid = info().xid;
  // Where the day's total is painted, in the window.
  const auto [view_x, view_y] = view_origin();
  const json::Ordered total = js_json(
      "const e = document.querySelector('[data-day-total]'); const r = e.getBoundingClientRect();"
      "return {text: e.textContent, x: Math.floor(r.left), y: Math.floor(r.top), w: Math.ceil(r.width),"
      "  h: Math.ceil(r.height)};");
  ASSERT_EQ(total["text"], "30m");
  const int x = view_x + total["x"].get<int>();
  const int y = view_y + total["y"].get<int>();
  const int w = total["w"].get<int>();
  const int h = total["h"].get<int>();
  const auto before = shell_test::capture(xid);
  ASSERT_TRUE(before);
  const std::vector<std::uint32_t> old_total = before->region(x, y, w, h);
  ASSERT_FALSE(before->plain(x, y, w, h, old_total.front())) << "the total is not painted";

  if (how == "hide") {
    program_->send("hide");
    ASSERT_TRUE(program_->expect("hidden")) << program_->transcript();
  } else {
    ASSERT_TRUE(shell_test::xdotool({"windowminimize", "--sync", std::to_string(xid)}));
  }
  EXPECT_EQ(js("await until(() => document.hidden); return true;"), "true");
  // While the window is away the day loses what it had.
  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'clear-history'}});"), "null");
  std::this_thread::sleep_for(hidden_for);

  shell_test::FrameWatch watch(xid);
  program_->send("show");
  if (how == "hide") {
    ASSERT_TRUE(program_->expect("shown")) << program_->transcript();
  }
  shows("Nothing tracked yet today");
  EXPECT_TRUE(settled_anew(xid, std::nullopt)) << "the window never settled";
  const std::vector<shell_test::Frame> frames = watch.stop();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(js("return document.querySelector('[data-day-total]').textContent;"), R"("0m")");

  // Each picture, for a person to look at; the first one with a total, and when it came.
  std::optional<std::chrono::milliseconds> first_total;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const shell_test::Frame& frame = frames[i];
    EXPECT_TRUE(frame.save(kOutput / (name + "-" + std::to_string(i) + ".png")));
    EXPECT_NE(frame.region(x, y, w, h), old_total)
        << "picture " << i << ", " << frame.at.count() << " ms after the show, has the total of before the hide";
    if (!first_total && !frame.plain(x, y, w, h, frame.region(x, y, 1, 1).front())) first_total = frame.at;
  }
  ASSERT_TRUE(first_total) << "no picture showed the day's total";
  std::printf("shown again after %s for %lld ms: %zu pictures, the total painted %lld ms after the first\n",
              how.c_str(), static_cast<long long>(hidden_for.count()), frames.size(),
              static_cast<long long>((*first_total - frames.front().at).count()));
}

INSTANTIATE_TEST_SUITE_P(Away, ShownAgain,
                         testing::Values(Away{"hide", 0}, Away{"hide", 3000}, Away{"minimise", 0}),
                         [](const testing::TestParamInfo<Away>& p) {
                           return std::string(p.param.how) + std::to_string(p.param.ms) + "ms";
                         });

// The window outlives its web process: killed while the window is hidden (as a crash or the
// memory limit would), then while it is shown, the page is loaded again in a new process each
// time, and the window shows it, never the plain ground alone. Two deaths within a minute are
// both replaced.
TEST_F(ProgramGui, AWebProcessThatDiesIsReplacedShownOrHidden) {
  ASSERT_NO_FATAL_FAILURE(run_openbox());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  shows("Log in to kelvo");
  const unsigned long xid = info().xid;
  ASSERT_TRUE(settled_anew(xid, std::nullopt)) << "the page never painted";
  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "killed hidden" : "killed shown");
    const std::vector<pid_t> before = shell_test::web_processes(program_->pid());
    ASSERT_EQ(before.size(), 1u);
    if (hidden) {
      program_->send("hide");
      ASSERT_TRUE(program_->expect("hidden")) << program_->transcript();
    }
    auto from = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(before.front(), SIGKILL), 0);
    ASSERT_TRUE(program_->expect("loaded kelvo://app/", std::chrono::seconds(10))) << program_->transcript();
    EXPECT_TRUE(test_support::eventually([&] {
      const std::vector<pid_t> now = shell_test::web_processes(program_->pid());
      return now.size() == 1 && now.front() != before.front();
    })) << "no new web process";
    if (hidden) {
      from = std::chrono::steady_clock::now();
      program_->send("show");
      ASSERT_TRUE(program_->expect("shown")) << program_->transcript();
    }
    // The page's words and panels: many colours where the plain ground has one.
    EXPECT_TRUE(test_support::eventually([&] { return shell_test::colours(xid) > 8; }, std::chrono::seconds(10),
                                         std::chrono::milliseconds(10)))
        << "the window stayed plain";
    std::printf("killed %s: the page painted %lld ms after the %s, %d colours\n", hidden ? "hidden" : "shown",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - from)
                                           .count()),
                hidden ? "show" : "kill", shell_test::colours(xid));
    shows("Log in to kelvo");
    EXPECT_TRUE(settled_anew(xid, std::nullopt)) << "the window never settled";
    EXPECT_TRUE(shell_test::screenshot(xid, kOutput / (std::string("web-process-killed-") + (hidden ? "hidden" : "shown") + ".png")));
  }
  // The new page's bridge works.
  EXPECT_EQ(js("return (await window.__kelvo.invoke('state', {})).version.length > 0;"), "true");
}

// Native dialogs take the theme's dark variant, like the page under them, and belong to the
// window while it is shown: centred over it, not above every other window. Under a window
// manager that gives dialogs a title bar (openbox), the title shows there once, and the dialog
// is no wider than the window.
TEST_F(ProgramGui, DialogsAreDarkLikeThePageAndFitTheirWindow) {
  ASSERT_NO_FATAL_FAILURE(run_openbox());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  shows("Log in to kelvo");
  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'check-updates'}});"), "null");
  std::optional<unsigned long> dialog;
  for (int i = 0; i < 100 && !dialog; ++i) {
    dialog = shell_test::find_window("Check for updates");
    if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(dialog.has_value()) << program_->transcript();
  EXPECT_TRUE(painted_anew(*dialog, ""));
  EXPECT_TRUE(shell_test::screenshot(*dialog, kOutput / "dialog-check-for-updates.png"));
  EXPECT_TRUE(shell_test::screenshot(0, kOutput / "dialog-check-for-updates-over-the-window.png"));
  const auto ground = shell_test::pixel(*dialog, 8, 8);
  ASSERT_TRUE(ground.has_value());
  const unsigned brightest = std::max({*ground >> 16, (*ground >> 8) & 0xff, *ground & 0xff});
  EXPECT_LT(brightest, 0x60u) << std::hex << *ground;
  const unsigned long window = info().xid;
  EXPECT_EQ(shell_test::transient_for(*dialog), window);
  EXPECT_LE(shell_test::frame_size(*dialog).first, shell_test::frame_size(window).first);

  // Inside, the message alone: the title is the window manager's to show.
  program_->send("dialog-click OK");
  const auto answered = program_->expect("dialog ");
  ASSERT_TRUE(answered) << program_->transcript();
  EXPECT_THAT(*answered, testing::MatchesRegex(R"(dialog Check for updates\|[^|]+\|\[OK\])"));
  EXPECT_THAT(*answered, testing::Not(HasSubstr("|Check for updates|")));
}

// "Check for updates" clicked again while its dialog is up leaves that one dialog, modal for the
// window: the user's further clicks do not reach the page, and checks that come anyway share it.
// Closing the window takes the dialog along, unanswered; showing the window brings it back.
TEST_F(ProgramGui, ChecksForUpdatesAskedAgainLeaveOneModalDialogThatGoesWithTheWindow) {
  ASSERT_NO_FATAL_FAILURE(run_openbox());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program_->expect("shown"));
  shows("Log in to kelvo");
  // Five selections of Settings show the beta card with the button.
  for (int i = 0; i < 5; ++i) click_button("Settings");
  shows("Check for updates");
  const auto [view_x, view_y] = view_origin();
  const json::Ordered at = js_json(
      "const b = [...document.querySelectorAll('button')].find((e) => e.innerText.trim() === 'Check for updates');"
      "window.__checks = 0; b.addEventListener('click', () => window.__checks++);"
      "b.scrollIntoView({block: 'end'}); await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300)));"
      "const r = b.getBoundingClientRect(); return {x: Math.round(r.left + 24), y: Math.round(r.top + r.height / 2)};");
  const Info shown = info();
  const auto [wx, wy] = shell_test::window_origin(shown.xid);
  const int x = wx + view_x + at["x"].get<int>();
  const int y = wy + view_y + at["y"].get<int>();
  ASSERT_TRUE(shell_test::xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}));
  std::optional<unsigned long> dialog;
  ASSERT_TRUE(eventually([&] { return (dialog = shell_test::find_window("Check for updates")).has_value(); }))
      << program_->transcript();
  EXPECT_EQ(shell_test::transient_for(*dialog), shown.xid);
  EXPECT_TRUE(eventually([&] { return shell_test::modal(*dialog); }));
  // The button is beside the dialog, where the user can click it again.
  const auto [dx, dy] = shell_test::window_origin(*dialog);
  const auto [dw, dh] = shell_test::frame_size(*dialog);
  ASSERT_TRUE(x < dx - 8 || x > dx + dw || y < dy - 40 || y > dy + dh) << x << "," << y;

  // Three more clicks by the user; three more checks that reach the program anyway.
  ASSERT_TRUE(shell_test::xdotool({"click", "--repeat", "3", "--delay", "150", "1"}));
  EXPECT_EQ(js("for (let i = 0; i < 3; i++) await window.__kelvo.invoke('act', {action: {type: 'check-updates'}});"
               "return true;"),
            "true");
  // Each check asks for its dialog at once; none of them makes another.
  const auto dialogs = [&] {
    program_->send("dialogs");
    return program_->expect("dialogs").value_or("");
  };
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(dialogs(), "dialogs [Check for updates|1|1]");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(js("return window.__checks;"), "1");
  EXPECT_TRUE(painted_anew(*dialog, ""));
  EXPECT_TRUE(shell_test::screenshot(0, kOutput / "dialog-one-after-four-checks.png"));

  // Hidden (a close request waits for the dialog's answer), the window takes the dialog along,
  // unanswered, and brings it back.
  program_->send("hide");
  ASSERT_TRUE(program_->expect("hidden")) << program_->transcript();
  EXPECT_TRUE(eventually([] { return !shell_test::find_window("Check for updates"); }));
  EXPECT_EQ(dialogs(), "dialogs [Check for updates|0|1]");
  program_->send("show");
  ASSERT_TRUE(program_->expect("shown"));
  ASSERT_TRUE(eventually([&] { return (dialog = shell_test::find_window("Check for updates")).has_value(); }));
  EXPECT_EQ(shell_test::transient_for(*dialog), shown.xid);
  EXPECT_TRUE(eventually([&] { return shell_test::modal(*dialog); }));
  EXPECT_TRUE(painted_anew(*dialog, ""));
  EXPECT_TRUE(shell_test::screenshot(0, kOutput / "dialog-back-with-the-window.png"));

  program_->send("dialog-click OK");
  EXPECT_THAT(program_->expect("dialog "), testing::Optional(StartsWith("dialog Check for updates|")));
  EXPECT_EQ(dialogs(), "dialogs");
}
}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
