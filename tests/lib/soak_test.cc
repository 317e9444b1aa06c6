// The real program for minutes (KELVO_SOAK_MINUTES, 5 by default) as a user meets it: under Xvfb
// with a window manager (openbox), a private session bus with an unlocked gnome-keyring and a
// panel for the tray, 90 days of history and a full day so far, paired with the loopback fake
// service. Meanwhile the front window changes every one to two seconds between windows of a few
// applications whose titles change (very long ones and invalid UTF-8 among them), the window is
// shown from the tray and closed again, the page calls "state", "day", "blocks" and "act"
// through the real bridge several times a second, and the service fails for a while, first
// with errors and then by not answering in time, before it comes back.
//
// It holds when the program is alive at the end and quits cleanly; its standard error (WebKit's
// processes' included) has no GLib, GTK or WebKit critical or warning; its resident memory grows
// less than 10 % after the first minute; the day file holds each application's front time
// within 15 s of this driver's own log; and every span of the run reaches the service, with no
// version of a session taken twice. Every minute it prints what the program and WebKit's
// processes cost (scripts/soak runs it for longer).
#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/json.h"
#include "base/records.h"
#include "base/state.h"
#include "bus_environment.h"
#include "device_token.h"
#include "busy_day.h"
#include "context/config.h"
#include "fake_service.h"
#include "process_stats.h"
#include "shell/desktop_session.h"
#include "shell/page_answers.h"
#include "shell/status_panel.h"
#include "store/days.h"
#include "store/store.h"
#include "support/eventually.h"

// Last: Xlib's macros (None, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "front_windows.h"

namespace {

using namespace std::chrono_literals;
using lib_test::FrontWindows;
using shell_test::kUntil;
using shell_test::Program;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kClientTimeoutMs = 20'000;  // the program's HTTP time-out
constexpr std::int64_t kFrontTimeSlackMs = 15'000;
constexpr double kRssGrowthLimit = 0.10;

double soak_minutes() {
  const char* text = std::getenv("KELVO_SOAK_MINUTES");
  const double minutes = text != nullptr ? std::atof(text) : 5.0;
  return std::max(minutes, 3.0);  // a first minute, a failing service and its recovery
}

void say(const std::string& line) {
  std::printf("soak: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string mb(std::int64_t kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
  return text;
}

std::string clock_text(double seconds) {
  char text[32];
  const int s = static_cast<int>(seconds);
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

// A helper process of the test (window manager, keyring), ended with it.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::filesystem::path& log, const std::string& input = {},
        bool without_display = false) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      if (without_display) ::unsetenv("DISPLAY");  // a keyring prompt fails at once
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

bool bus_name_owned(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned != FALSE;
}

bool window_manager_running() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0,
                                        1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return found;
}

using test_support::eventually;

// Three applications with two windows each. A user stays with one application for a while,
// moving between its windows every second or two, then moves on: each application's spans
// last long enough to be kept.
std::vector<lib_test::FrontWindow> soak_windows() {
  auto long_title = [](int n) {
    std::string title = "notes-" + std::to_string(n) + ".txt (~/Documents/";
    while (title.size() < 6000) title += "a-folder-with-a-long-name/";
    return title + ") - gedit";
  };
  auto broken_title = [](int n) {
    // Not UTF-8: a lone continuation byte, a truncated sequence, an overlong form, 0xFF.
    return "build log \x80 " + std::to_string(n) + " \xE2\x82 \xC0\xAF \xFF - Terminal";
  };
  auto plain_title = [](int n) {
    return "Quarterly report \u2013 draft " + std::to_string(n) + " \u00b7 r\u00e9sum\u00e9 \U0001F4C8 - Document Viewer";
  };
  return {{"gedit", "Gedit", long_title},
          {"gedit", "Gedit", [](int n) { return "todo-" + std::to_string(n) + ".md - gedit"; }},
          {"gnome-terminal-server", "Gnome-terminal", broken_title},
          {"gnome-terminal-server", "Gnome-terminal", [](int n) { return "ada@box: ~/src (" + std::to_string(n) + ")"; }},
          {"evince", "Evince", plain_title},
          {"evince", "Evince", [](int n) { return "manual.pdf \u2014 page " + std::to_string(n); }}};
}

constexpr std::size_t kTurnsPerApplication = 25;  // about 37 s
std::size_t application_of(std::size_t window) { return window / 2; }

FrontWindows::Schedule soak_schedule() {
  return [](std::size_t turn) {
    const std::size_t application = (turn / kTurnsPerApplication) % 3;
    return FrontWindows::Turn{application * 2 + turn % 2, turn % 2 == 0 ? 1000ms : 2000ms};
  };
}

std::int64_t overlap(std::int64_t a_from, std::int64_t a_until, std::int64_t b_from, std::int64_t b_until) {
  return std::max<std::int64_t>(0, std::min(a_until, b_until) - std::max(a_from, b_from));
}

// The page's own loops: the commands the UI sends, several times a second, with counts of the
// calls and failures of each command and the different errors it met. A command that waits for the service holds up only its own loop.
constexpr const char* kPageLoop = R"(
  const key = (d) => d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' +
    String(d.getDate()).padStart(2, '0');
  const soak = { rounds: 0, calls: {}, failed: {}, errors: {} };
  window.__soak = soak;
  const call = async (cmd, args) => {
    soak.calls[cmd] = (soak.calls[cmd] || 0) + 1;
    try { return await window.__kelvo.invoke(cmd, args); } catch (e) {
      soak.failed[cmd] = (soak.failed[cmd] || 0) + 1;
      const seen = (soak.errors[cmd] = soak.errors[cmd] || []);
      const text = String(e).slice(0, 200);
      if (!seen.includes(text)) seen.push(text);
      return null;
    }
  };
  const every = async (ms, body) => {
    for (let i = 0; !window.__soakStop; i++) {
      await body(i);
      await new Promise((r) => setTimeout(r, ms));
    }
  };
  every(120, async (i) => {
    await call('state', {});
    await call('day', { date: i % 2 ? key(new Date()) : EARLIER_DAY });
    soak.rounds = i + 1;
  });
  every(1000, () => call('blocks', { date: key(new Date()) }));
  every(5000, (i) => call('act', { action: { type: i % 2 ? 'load-projects' : 'sync-now' } }));
  return true;)";

struct Sample {
  double at = 0;  // seconds since the start
  lib_test::ProcessStats program;
  std::vector<lib_test::ProcessStats> helpers;
};

Sample sample(pid_t program, double at) {
  Sample s;
  s.at = at;
  s.program = lib_test::process_stats(program);
  for (pid_t child : lib_test::descendants(program)) {
    auto stats = lib_test::process_stats(child);
    if (stats.alive) s.helpers.push_back(stats);
  }
  return s;
}

std::string describe(const Sample& s) {
  std::string text = clock_text(s.at) + "  kelvo rss " + mb(s.program.rss_kb) + ", cpu " +
                     std::to_string(static_cast<int>(s.program.cpu_seconds)) + " s, files " +
                     std::to_string(s.program.open_files) + ", threads " + std::to_string(s.program.threads);
  for (const auto& h : s.helpers) {
    text += " | " + h.name + " rss " + mb(h.rss_kb) + ", cpu " + std::to_string(static_cast<int>(h.cpu_seconds)) +
            " s, files " + std::to_string(h.open_files) + ", threads " + std::to_string(h.threads);
  }
  return text;
}

class Soak : public testing::Test {
 protected:
  std::filesystem::path data() const {
    return desktop_.root() / "data" / std::string(context::config().identifier) / "data";
  }

  // Replies of the routes the program calls on its own, in one of three moods.
  enum class Mood { well, failing, silent };
  void set_mood(Mood mood) {
    const nlohmann::json error = {{"error", {{"code", "internal"}, {"message", "Internal error"}}}};
    auto reply = [&](nlohmann::json body) {
      if (mood == Mood::failing) return fake::json_reply(500, error);
      fake::Reply r = fake::json_reply(200, std::move(body));
      if (mood == Mood::silent) r.delay = std::chrono::milliseconds(kClientTimeoutMs + 2'000);
      return r;
    };
    service_.set_default("POST", "/api/v1/activity", reply({{"accepted", 1}}));
    service_.set_default("GET", "/api/v1/blocks",
                         reply({{"blocks", nlohmann::json::array()}, {"loggedMinutes", 0}, {"reviewCount", 0}}));
    service_.set_default("GET", "/api/v1/projects", reply({{"projects", nlohmann::json::array()}}));
  }

  std::string js(std::string body) {
    std::replace(body.begin(), body.end(), '\n', ' ');
    program_->send("js " + std::string(kUntil) + body);
    return shell_test::page_answer(*program_);
  }

  unsigned long window_xid() {
    program_->send("info");
    auto line = program_->expect("info ");
    unsigned long xid = 0;
    int visible = 0;
    if (line) std::sscanf(line->c_str(), "info visible=%d xid=%lx", &visible, &xid);
    return xid;
  }

  shell_test::Desktop desktop_;
  fake::Service service_;
  std::unique_ptr<Program> program_;
};

TEST_F(Soak, TheProgramHoldsUpUnderOrdinaryUse) {
  const double minutes = soak_minutes();
  const auto length = std::chrono::milliseconds(static_cast<std::int64_t>(minutes * 60'000));
  char minutes_text[32];
  std::snprintf(minutes_text, sizeof minutes_text, "%g", minutes);
  say(std::string("running for ") + minutes_text + " minutes in " + desktop_.root().string());

  ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
  const auto root = desktop_.root();
  Child window_manager({"openbox", "--sm-disable"}, root / "openbox.log");
  ASSERT_TRUE(eventually(window_manager_running, 10s)) << "openbox did not start";
  ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
  Child keyring({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, root / "keyring.log",
                "kelvo-soak-password", /*without_display=*/true);
  ASSERT_TRUE(eventually([] { return bus_name_owned("org.freedesktop.secrets"); }, 10s)) << "no keyring";
  shell_test::StatusPanel panel;
  ASSERT_TRUE(panel.owned());

  // Paired in an earlier run: the connection in state.json, the token in the (unlocked) login
  // keyring; 90 days of history and a full day so far.
  ASSERT_NE(service_.start(), 0);
  setenv("KELVO_BASE_URL", service_.base_url().c_str(), 1);
  service_.load_script(nlohmann::json::parse(
      testing_support::read_text(std::filesystem::path(KELVO_SOURCE_DIR) / "tests/fake_service/connected.json")));
  set_mood(Mood::well);
  const std::int64_t seeded_at = FrontWindows::now_ms();
  ASSERT_TRUE(lib_test::write_busy_history(data() / "history", seeded_at, 90));
  std::string today;
  ASSERT_TRUE(lib_test::write_busy_today(data() / "history", seeded_at, &today));
  const std::string earlier_day = store::day_range(today)->previous_key;
  engine::State state;
  state.connection = engine::Connection{
      service_.base_url(), engine::Device{"device-1", "desktop", "This computer", "2025-01-01T00:00:00Z"},
      "Ada Lovelace"};
  state.settings = engine::TrackerSettings{{}, 60, 300, std::nullopt};
  ASSERT_TRUE(store::write_file_atomic(data() / "state.json", engine::write_state(state)));
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(lib_test::device_token_schema(), SECRET_COLLECTION_DEFAULT, "kelvo soak token", "soak-token",
                                         nullptr, &error, "service", "kelvo Desktop", "account", "device-token",
                                         nullptr))
      << (error != nullptr ? error->message : "");

  // The user's windows, then the program, hidden at first as at log-in.
  FrontWindows front(getenv("DISPLAY"), soak_windows(), FrontWindows::Activation::window_manager, soak_schedule());
  ASSERT_TRUE(front.ok());
  const std::filesystem::path errors_file = root / "kelvo.stderr";
  const std::int64_t started_ms = FrontWindows::now_ms();
  program_ = std::make_unique<Program>(std::vector<std::string>{DRIVEN_DESKTOP_PATH, "--hidden"}, errors_file);
  ASSERT_TRUE(program_->expect("setup")) << program_->transcript();
  ASSERT_TRUE(program_->expect("loaded kelvo://app/")) << program_->transcript();
  const auto item = panel.item(10s);
  ASSERT_TRUE(item.has_value()) << program_->transcript();

  std::string loop = kPageLoop;
  loop.replace(loop.find("EARLIER_DAY"), 11, "'" + earlier_day + "'");
  ASSERT_EQ(js(loop), "true");
  const auto start = Clock::now();
  const std::int64_t counted_from_ms = FrontWindows::now_ms() + 5'000;  // the observer is at work
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

  std::vector<Sample> samples;
  Mood mood = Mood::well;
  int shown_cycles = 0;
  int last_rounds = 0;
  double next_check = 10;
  double next_sample = 60;
  int last_cycle_action = -1;
  const double total = std::chrono::duration<double>(length).count();
  while (elapsed() < total) {
    const double t = elapsed();
    ASSERT_FALSE(program_->wait_exit(0ms).has_value()) << "the program ended at " << clock_text(t) << "\n"
                                                       << program_->transcript();
    // The service: errors, then no answer in time, then well again.
    const Mood wanted = t >= 0.40 * total && t < 0.50 * total   ? Mood::failing
                        : t >= 0.55 * total && t < 0.65 * total ? Mood::silent
                                                                : Mood::well;
    if (wanted != mood) {
      set_mood(wanted);
      mood = wanted;
      say(clock_text(t) + "  the service is " +
          (mood == Mood::failing ? "failing" : mood == Mood::silent ? "not answering" : "well again"));
    }
    // Every minute the window is opened from the tray, then closed (hidden) again.
    const int cycle = static_cast<int>(t) / 60;
    const int second = static_cast<int>(t) % 60;
    if (second >= 20 && second < 40 && last_cycle_action != cycle * 2) {
      last_cycle_action = cycle * 2;
      const auto menu = shell_test::menu_when(*item, {}, 1s);
      const auto open = std::find_if(menu.begin(), menu.end(),
                                     [](const shell_test::MenuEntry& e) { return e.text == "Open kelvo Desktop"; });
      ASSERT_NE(open, menu.end()) << testing::PrintToString(shell_test::texts(menu));
      shell_test::click(*item, open->id);
      EXPECT_TRUE(program_->expect("shown", 10s)) << "not shown at " << clock_text(t);
      ++shown_cycles;
    } else if (second >= 40 && last_cycle_action == cycle * 2) {
      last_cycle_action = cycle * 2 + 1;
      shell_test::request_close(window_xid());
      EXPECT_TRUE(program_->expect("hidden", 10s)) << "not hidden at " << clock_text(t);
    }
    if (t >= next_check) {
      next_check += 10;
      const json::Ordered soak = shell_test::answer_json(js("return window.__soak;"));
      const int rounds = soak.is_object() ? soak["rounds"].get<int>() : 0;
      EXPECT_GT(rounds, last_rounds) << "the page's calls stopped at " << clock_text(t);
      last_rounds = rounds;
    }
    if (t >= next_sample) {
      next_sample += 60;
      samples.push_back(sample(program_->pid(), t));
      say(describe(samples.back()) + " | page rounds " + std::to_string(last_rounds));
    }
    std::this_thread::sleep_for(200ms);
  }
  samples.push_back(sample(program_->pid(), elapsed()));
  say(describe(samples.back()));

  // The end: the user stays with the last window; a last sync, then quit.
  front.stop();
  const std::int64_t stopped_ms = FrontWindows::now_ms();
  const std::string page = js("window.__soakStop = true; return window.__soak;");
  const json::Ordered soak = shell_test::answer_json(page);
  const std::int64_t sync_from_ms = FrontWindows::now_ms();
  EXPECT_EQ(js("return await window.__kelvo.invoke('act', {action: {type: 'sync-now'}});"), "null");
  // An upload with nothing to send records no success: an empty outbox is delivered too.
  EXPECT_EQ(js("for (;;) { const s = await window.__kelvo.invoke('state', {});"
               "  if (s.sync.lastOkAt >= " + std::to_string(sync_from_ms) + " || s.outboxSize === 0) return true;"
               "  await new Promise((r) => setTimeout(r, 200)); }"),
            "true");
  program_->send("quit");
  EXPECT_EQ(program_->wait_exit(30s), 0) << program_->transcript();

  // The page's calls: many, and none of "state" and "day" failed.
  ASSERT_TRUE(soak.is_object()) << page;
  say("page: " + soak.dump().substr(0, 2000));
  EXPECT_GE(soak["rounds"].get<double>(), 2.0 * total);
  for (const char* never_failing : {"state", "day"}) {
    EXPECT_FALSE(soak["failed"].contains(never_failing)) << soak["errors"].dump();
  }
  EXPECT_GE(shown_cycles, static_cast<int>(total / 60) - 1);

  // Standard error: no critical or warning of GLib, GTK or WebKit.
  {
    std::istringstream in(testing_support::read_text(errors_file));
    int found = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("CRITICAL **") != std::string::npos || line.find("WARNING **") != std::string::npos ||
          line.find("-CRITICAL") != std::string::npos || line.find("-WARNING") != std::string::npos) {
        ADD_FAILURE() << "stderr: " << line;
        if (++found >= 20) break;
      }
    }
  }

  // Memory after the first minute.
  ASSERT_GE(samples.size(), 2u);
  const std::int64_t after_first_minute = samples.front().program.rss_kb;
  const std::int64_t at_end = samples.back().program.rss_kb;
  EXPECT_LT(static_cast<double>(at_end), (1.0 + kRssGrowthLimit) * static_cast<double>(after_first_minute))
      << "from " << mb(after_first_minute) << " to " << mb(at_end);

  // The day file against the driver's log, application by application.
  std::vector<engine::Span> spans;
  std::set<std::string> keys;
  for (std::int64_t at = started_ms; at < stopped_ms + 3'600'000; at += 3'600'000) {
    keys.insert(store::day_key(std::min(at, stopped_ms)));
  }
  for (const std::string& key : keys) {
    if (auto day = store::read_day_file(data() / "history" / (key + ".json"))) {
      for (auto& span : *day) {
        if (span.startedAt >= started_ms) spans.push_back(std::move(span));
      }
    }
  }
  const auto turns = front.log();
  for (std::size_t application = 0; application < 3; ++application) {
    std::int64_t expected = 0;
    std::map<std::string, std::int64_t> by_bundle;
    for (const auto& turn : turns) {
      if (application_of(turn.window) != application) continue;
      expected += overlap(turn.from_ms, turn.until_ms, counted_from_ms, stopped_ms);
      for (const auto& span : spans) by_bundle[span.bundleId] += overlap(turn.from_ms, turn.until_ms, span.startedAt, span.endedAt);
    }
    const auto best = std::max_element(by_bundle.begin(), by_bundle.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_NE(best, by_bundle.end()) << "no span of application " << application;
    std::int64_t recorded = 0;
    for (const auto& span : spans) {
      if (span.bundleId == best->first) recorded += overlap(span.startedAt, span.endedAt, counted_from_ms, stopped_ms);
    }
    say(best->first + ": the driver's log " + std::to_string(expected / 1000) + " s, the day file " +
        std::to_string(recorded / 1000) + " s");
    EXPECT_NEAR(static_cast<double>(recorded), static_cast<double>(expected), static_cast<double>(kFrontTimeSlackMs))
        << best->first;
  }

  // The service: each version of a session taken once, and every span of the run that had
  // ended before the last sync in a session it took.
  std::map<std::string, int> versions;
  std::set<std::tuple<std::string, std::string, std::string>> delivered;
  int accepted = 0;
  int refused = 0;
  for (const auto& request : service_.requests("POST", "/api/v1/activity")) {
    if (request.reply_status / 100 != 2 || request.reply_delay.count() >= kClientTimeoutMs) {
      ++refused;
      continue;
    }
    ++accepted;
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    ASSERT_TRUE(body.is_object() && body["sessions"].is_array()) << request.body.substr(0, 500);
    for (const auto& session : body["sessions"]) {
      ++versions[session.dump()];
      for (const auto& span : session["spans"]) {
        delivered.emplace(session["desktop"]["bundleId"].get<std::string>(), span["startedAt"].get<std::string>(),
                          span["endedAt"].get<std::string>());
      }
    }
  }
  say("uploads: " + std::to_string(accepted) + " taken, " + std::to_string(refused) + " failed or timed out");
  EXPECT_GT(refused, 0) << "the service never failed";
  for (const auto& [version, count] : versions) {
    EXPECT_EQ(count, 1) << "taken " << count << " times: " << version.substr(0, 300);
  }
  int checked = 0;
  for (const auto& span : spans) {
    if (span.endedAt > sync_from_ms) continue;
    ++checked;
    EXPECT_TRUE(delivered.contains({span.bundleId, engine::to_rfc3339(span.startedAt), engine::to_rfc3339(span.endedAt)}))
        << "never delivered: " << span.bundleId << " " << span.startedAt << "-" << span.endedAt;
  }
  EXPECT_GT(checked, 3);

  // Peaks, for the benchmark record.
  std::int64_t peak_program = 0;
  std::int64_t peak_helpers = 0;
  for (const auto& s : samples) {
    peak_program = std::max(peak_program, s.program.rss_kb);
    std::int64_t helpers = 0;
    for (const auto& h : s.helpers) helpers += h.rss_kb;
    peak_helpers = std::max(peak_helpers, helpers);
  }
  double helper_cpu = 0;
  for (const auto& h : samples.back().helpers) helper_cpu += h.cpu_seconds;
  say("peak rss: kelvo " + mb(peak_program) + ", WebKit's processes " + mb(peak_helpers) + "; cpu: kelvo " +
      std::to_string(static_cast<int>(samples.back().program.cpu_seconds)) + " s, WebKit's processes " +
      std::to_string(static_cast<int>(helper_cpu)) + " s");
  say(std::string("verdict: ") + (HasFailure() ? "FAILED" : "held"));
  service_.stop();
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
