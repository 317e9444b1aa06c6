#include "observe/observer.h"

#include <gtest/gtest.h>

#include "store/days.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace {

using engine::ActivityKind;
using observe::AutomationAccess;
using observe::FrontApp;
using observe::TabAnswer;

constexpr std::int64_t T = 1'700'000'000'000;

struct FakeReadings final : observe::Readings {
  std::optional<FrontApp> app;
  bool trust = true;
  bool mic = false;
  observe::FrontWindow window;
  std::vector<std::string> meetings;
  std::optional<double> idle = 0;
  std::optional<std::string> note;
  int window_reads = 0;

  std::optional<FrontApp> front_app() override { return app; }
  bool trusted() override { return trust; }
  bool mic_in_use() override { return mic; }
  observe::FrontWindow front_window(const FrontApp&) override {
    ++window_reads;
    return window;
  }
  std::vector<std::string> meeting_apps() override { return meetings; }
  std::optional<double> idle_seconds() override { return idle; }
  std::optional<std::string> notice() override { return note; }
};

struct FakeTabs final : observe::TabSource {
  std::optional<AutomationAccess> access;
  std::optional<TabAnswer> tab;
  std::vector<std::string> access_asked;
  int tab_reads = 0;

  std::optional<AutomationAccess> access_status(const std::string& id) override {
    access_asked.push_back(id);
    return access;
  }
  std::optional<TabAnswer> front_tab(const std::string&,
                                     const std::optional<std::string>&) override {
    ++tab_reads;
    return tab;
  }
};

struct RecordingHost final : engine::Host {
  std::vector<engine::Snapshot> snapshots;
  void changed(const engine::Snapshot& snapshot, std::int64_t) override {
    snapshots.push_back(snapshot);
  }
  bool open_url(const std::string&) override { return true; }
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}
};

class Cycle : public ::testing::Test {
 protected:
  Cycle() {
    std::filesystem::create_directories(dir / "history");
    engine::Inner inner;
    inner.store.dir = dir.path();
    inner.store.history_dir = dir / "history";
    inner.own_app_ids = {"com.electron.kelvo-desktop", "kelvo-desktop", "kelvo desktop",
                         "kelvo-desktop.exe", "kelvo desktop.exe"};
    shared.emplace(std::move(inner), host);
  }

  void front(std::optional<std::string> id, std::optional<std::string> name = std::nullopt,
             std::optional<std::string> title = std::nullopt) {
    readings.app = FrontApp{std::move(name), std::move(id), std::nullopt, 1};
    readings.window.title = std::move(title);
  }
  void run(std::int64_t now) {
    observe::run_cycle(*shared, readings, tabs, steps, [now] { return now; });
  }
  // One cycle a second from `from` to `to`, both included.
  void run_each_second(std::int64_t from, std::int64_t to) {
    for (std::int64_t now = from; now <= to; now += 1000) run(now);
  }
  engine::Section section() { return shared->lock(); }
  std::optional<engine::Span> open() { return section()->store.state.tracker.open; }
  std::size_t publications() const { return host->snapshots.size(); }

  testing_support::TempDir dir;
  FakeReadings readings;
  FakeTabs tabs;
  observe::Steps steps;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::optional<engine::Shared> shared;
};

TEST_F(Cycle, PublishesOncePerChange) {
  front("com.microsoft.VSCode", "Code", "main.cc");
  run(T);
  EXPECT_EQ(publications(), 1u);  // the first reading
  run_each_second(T + 1000, T + 19000);
  EXPECT_EQ(publications(), 1u);  // plain extensions show nothing new
  run(T + 20000);
  EXPECT_EQ(publications(), 2u);  // the span became visible
  ASSERT_TRUE(host->snapshots.back().open);
  readings.trust = false;
  run(T + 21000);
  run(T + 22000);
  EXPECT_EQ(publications(), 3u);  // the trust changed once
  EXPECT_FALSE(host->snapshots.back().canReadTitles);
  // A change left pending by another section goes out with the next cycle.
  section()->changed = true;
  run(T + 23000);
  EXPECT_EQ(publications(), 4u);
}

TEST_F(Cycle, ApplicationObservation) {
  front("com.microsoft.VSCode", "Code", "  main.cc \t\xE2\x80\x94  kelvo\n");
  run_each_second(T, T + 20000);
  auto span = open();
  ASSERT_TRUE(span);
  EXPECT_EQ(span->app, "VS Code");
  EXPECT_EQ(span->bundleId, "com.microsoft.VSCode");
  EXPECT_EQ(span->subject, "com.microsoft.VSCode");
  EXPECT_EQ(span->title, "main.cc \xE2\x80\x94 kelvo");
  EXPECT_EQ(span->context.category, "code");
  EXPECT_EQ(span->kind, ActivityKind::App);
  EXPECT_FALSE(span->browser);
  EXPECT_EQ(span->endedAt - span->startedAt, 20000);
}

TEST_F(Cycle, NamesAndTitlesAreCut) {
  front("org.example.Long", std::string(100, 'n'), std::string(400, 't'));
  run(T);
  auto span = open();
  ASSERT_TRUE(span);
  EXPECT_EQ(span->app, std::string(79, 'n') + "\xE2\x80\xA6");
  EXPECT_EQ(span->title, std::string(299, 't') + "\xE2\x80\xA6");
  EXPECT_EQ(span->context.category, std::nullopt);
}

TEST_F(Cycle, AppIdFallsBackToTheNameOnlyWhenTheIdentifierIsBlank) {
  struct Case {
    std::optional<std::string> id, name;
    std::optional<std::string> want_id, want_app;
  };
  const Case cases[] = {
      {" \t", "Foo", "Foo", "Foo"},
      {" com.x ", "X", " com.x ", "X"},
      {std::nullopt, "Bar", "Bar", "Bar"},
      {"com.y", " ", "com.y", "com.y"},  // a blank name: the id is the display name
      {" ", "  ", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.value_or("(none)") + "/" + c.name.value_or("(none)"));
    section()->store.state.tracker = {};
    front(c.id, c.name);
    run(T);
    auto span = open();
    EXPECT_EQ(span ? std::optional(span->bundleId) : std::nullopt, c.want_id);
    EXPECT_EQ(span ? std::optional(span->app) : std::nullopt, c.want_app);
  }
}

TEST_F(Cycle, IdleThreshold) {
  front("com.microsoft.VSCode");
  readings.idle = 59.999;
  run(T);
  EXPECT_TRUE(open());
  EXPECT_FALSE(section()->idle);
  readings.idle = 60.0;
  run(T + 1000);
  EXPECT_TRUE(section()->idle);
  EXPECT_TRUE(host->snapshots.back().idle);
  EXPECT_EQ(open()->endedAt, T);  // not extended while idle
  readings.idle = 0;
  run(T + 2000);
  EXPECT_FALSE(host->snapshots.back().idle);
  EXPECT_EQ(publications(), 3u);
}

TEST_F(Cycle, IdleClosesASpanLastSeenLongerThanTheLimitAgo) {
  struct Case {
    std::optional<std::uint64_t> idle_timeout_seconds;
    std::int64_t limit;
  };
  for (const Case c : {Case{std::nullopt, 300'000}, Case{120, 120'000}}) {
    SCOPED_TRACE(c.limit);
    {
      auto s = section();
      s->store.state = {};
      s->store.days.clear();
      std::filesystem::remove_all(dir / "history");
      std::filesystem::create_directories(dir / "history");
      if (c.idle_timeout_seconds) {
        s->store.state.settings = engine::TrackerSettings{{}, 60, *c.idle_timeout_seconds, {}};
      }
    }
    front("com.microsoft.VSCode", "Code", "a.cc");
    readings.idle = 0;
    run_each_second(T, T + 25000);
    readings.idle = 4000;
    run(T + 25000 + c.limit);
    ASSERT_TRUE(open());
    run(T + 25000 + c.limit + 1);
    EXPECT_FALSE(open());
    // Closed with force: it ends 30 s after it was last seen, and is on disk.
    auto day = store::read_day_file(dir / "history" / (store::day_key(T) + ".json"));
    ASSERT_TRUE(day);
    ASSERT_EQ(day->size(), 1u);
    EXPECT_EQ(day->back().startedAt, T);
    EXPECT_EQ(day->back().endedAt, T + 55000);
  }
}

// Cycles that cannot see what the user does (nothing in front, or idle time unknown) record
// nothing: the span ends at the first of them, and the next reading of the same application
// starts a new one instead of covering the gap.
TEST_F(Cycle, ACycleThatCannotSeeEndsTheSpanWhenSightIsLost) {
  struct Case {
    const char* name;
    bool no_front;
    bool idle_unknown;
  };
  for (const Case c : {Case{"nothing in front", true, false}, Case{"idle unknown", false, true},
                       Case{"neither", true, true}}) {
    SCOPED_TRACE(c.name);
    {
      auto s = section();
      s->store.state = {};
      s->store.days.clear();
      std::filesystem::remove_all(dir / "history");
      std::filesystem::create_directories(dir / "history");
    }
    front("com.microsoft.VSCode", "Code", "a.cc");
    readings.idle = 0;
    run_each_second(T, T + 25000);
    if (c.no_front) readings.app.reset();
    if (c.idle_unknown) readings.idle.reset();
    run_each_second(T + 26000, T + 120000);
    EXPECT_FALSE(open());
    EXPECT_FALSE(section()->idle);  // nobody said the user was away either
    front("com.microsoft.VSCode", "Code", "a.cc");
    readings.idle = 0;
    run_each_second(T + 121000, T + 150000);
    auto day = store::read_day_file(dir / "history" / (store::day_key(T) + ".json"));
    ASSERT_TRUE(day);
    ASSERT_EQ(day->size(), 1u);
    EXPECT_EQ(day->back().startedAt, T);
    EXPECT_EQ(day->back().endedAt, T + 26000);
    ASSERT_TRUE(open());
    EXPECT_EQ(open()->startedAt, T + 121000);
    EXPECT_EQ(open()->endedAt, T + 150000);
  }
}

// A turn on A split by cycles without a front window, then B. A moment (up to 3 s) is bridged
// by one span; a longer one ends the span at the first cycle without sight, and A seen again
// within the resume window goes on in a second span: the two count together towards the minimum, and
// nothing is counted for the time nobody saw, in the history or in the sessions. A turn that
// really was short, or not continued, stores nothing.
struct BlindCase {
  int first_s;        // A seen from T for this long
  int blind_cycles;   // then nothing in front
  int second_s;       // then A again for this long (0: not again)
  std::size_t spans;  // A's spans stored
  std::int64_t ms;    // their total length
};
class BlindCycles : public Cycle, public ::testing::WithParamInterface<BlindCase> {};

TEST_P(BlindCycles, SeenTimeIsKeptAndBlindTimeNotCounted) {
  const BlindCase c = GetParam();
  const std::string a = "org.gnome.Terminal";
  front(a, "Terminal", "bash");
  run_each_second(T, T + c.first_s * 1000);
  readings.app.reset();
  const std::int64_t blind_from = T + (c.first_s + 1) * 1000;
  run_each_second(blind_from, blind_from + (c.blind_cycles - 1) * 1000);
  const std::int64_t back = blind_from + c.blind_cycles * 1000;
  std::int64_t b_from = back;
  if (c.second_s > 0) {
    front(a, "Terminal", "bash");
    run_each_second(back, back + c.second_s * 1000);
    b_from = back + (c.second_s + 1) * 1000;
  }
  front("org.gnome.Nautilus", "Files", "Home");
  run_each_second(b_from, b_from + 30'000);

  const auto file = dir / "history" / (store::day_key(T) + ".json");
  std::vector<engine::Span> stored;
  if (std::filesystem::exists(file)) {  // B is still open: nothing else may have been stored
    auto day = store::read_day_file(file);
    ASSERT_TRUE(day);
    for (const auto& span : *day) {
      if (span.subject == a) stored.push_back(span);
    }
  }
  std::int64_t total = 0;
  for (const auto& span : stored) total += span.endedAt - span.startedAt;
  EXPECT_EQ(stored.size(), c.spans);
  EXPECT_EQ(total, c.ms);
  // Past the bridge no span of A covers the blind stretch after its first cycle.
  if (c.blind_cycles > 3) {
    for (const auto& span : stored) {
      EXPECT_TRUE(span.endedAt <= blind_from || span.startedAt >= back)
          << span.startedAt - T << ".." << span.endedAt - T;
    }
  }
  // The sessions count what the history holds, no more.
  std::int64_t in_sessions = 0;
  for (const auto& session : section()->store.state.sessions.open) {
    if (session.key != a) continue;
    for (const auto& part : session.spans) in_sessions += part.endedAt - part.startedAt;
  }
  EXPECT_EQ(in_sessions, c.ms);
  // Nothing of A is left waiting once B has gone on past the resume window.
  EXPECT_FALSE(section()->store.state.tracker.split);
}

// Cycles of 1 s: a part of A ends at the next cycle, which sees B or nothing.
INSTANTIATE_TEST_SUITE_P(
    Gaps, BlindCycles,
    ::testing::Values(BlindCase{15, 1, 15, 1, 33'000},    // bridged: one span over the moment
                      BlindCase{15, 3, 15, 1, 35'000},    // the longest moment bridged
                      BlindCase{15, 4, 15, 2, 32'000},    // split: 16 s + 16 s
                      BlindCase{15, 8, 15, 2, 32'000},
                      BlindCase{15, 30, 15, 2, 32'000},
                      BlindCase{15, 123, 15, 2, 32'000},  // continued 120 s after it was given up
                      BlindCase{15, 124, 15, 0, 0},       // too late: two short turns
                      BlindCase{25, 8, 5, 2, 32'000},     // the first part was long enough alone
                      BlindCase{5, 8, 5, 0, 0},           // a short turn, split or not
                      BlindCase{15, 8, 0, 0, 0}),         // not continued
    [](const ::testing::TestParamInfo<BlindCase>& param) {
      const BlindCase& c = param.param;
      return "A" + std::to_string(c.first_s) + "s_blind" + std::to_string(c.blind_cycles) + "s_A" +
             std::to_string(c.second_s) + "s";
    });

TEST_F(Cycle, ANoticeIsPublishedWithNothingRecorded) {
  readings.app.reset();
  readings.idle.reset();
  readings.trust = false;
  readings.note = "kelvo cannot see the front window.";
  testing::internal::CaptureStderr();
  run_each_second(T, T + 5000);
  // Once, under the one prefix every line there has.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kelvo: cannot see the front window.\n");
  EXPECT_FALSE(open());
  // The first reading, then the notice once it has lasted past a moment; not once a cycle.
  ASSERT_EQ(publications(), 2u);
  const engine::Snapshot& shown = host->snapshots.back();
  EXPECT_EQ(shown.readingNotice, "kelvo cannot see the front window.");
  EXPECT_FALSE(shown.canReadTitles);
  EXPECT_EQ(engine::to_json(shown)["readingNotice"], "kelvo cannot see the front window.");
  // Once the readers see, the notice goes and tracking starts.
  readings.note.reset();
  readings.idle = 0;
  readings.trust = true;
  front("org.gnome.Terminal", "Terminal", "bash");
  run(T + 6000);
  EXPECT_EQ(host->snapshots.back().readingNotice, std::nullopt);
  EXPECT_FALSE(engine::to_json(host->snapshots.back()).contains("readingNotice"));
  EXPECT_TRUE(open());
}

// Spells of notices between stretches of clear sight, one cycle a second: the lines printed on
// stderr, and what the window and the tray show at each cycle (the notice from the fourth cycle
// of a spell on, when the bridge has given up; never during a moment it covers).
struct Spell {
  const char* notice;  // none: clear sight, a terminal in front
  int seconds;
};
struct NoticeCase {
  const char* name;
  std::vector<Spell> spells;
  std::vector<std::string> printed;
};

TEST_F(Cycle, ANoticeIsPrintedWhenItsCauseBeginsAndShownPastTheBridge) {
  const char* x = "kelvo cannot see the front window.";
  const char* y = "kelvo cannot tell when you are away.";
  // Blind spells of one cause every 24 s for 4.5 minutes, most of them short.
  std::vector<Spell> flickering;
  for (const int blind : {1, 2, 5, 1, 3, 8, 2, 1, 12, 2, 4}) {
    flickering.push_back({x, blind});
    flickering.push_back({nullptr, 24 - blind});
  }
  const NoticeCase cases[] = {
      {"under the bridge", {{nullptr, 20}, {x, 3}, {nullptr, 20}, {x, 1}, {nullptr, 5}}, {}},
      {"longer", {{nullptr, 20}, {x, 4}, {nullptr, 20}}, {x}},
      {"from the start", {{x, 10}, {nullptr, 5}}, {x}},
      {"repeated", {{x, 10}, {nullptr, 20}, {x, 30}, {nullptr, 60}, {x, 4}, {nullptr, 5}}, {x}},
      {"one cause for 4.5 minutes", flickering, {x}},
      {"another cause", {{x, 10}, {nullptr, 20}, {y, 10}, {nullptr, 20}, {x, 10}}, {x, y, x}},
      {"another cause straight after", {{x, 10}, {y, 10}, {x, 10}}, {x, y, x}},
      {"another cause under the bridge", {{x, 10}, {nullptr, 5}, {y, 2}, {nullptr, 5}, {x, 10}},
       {x}},
      {"back after ten minutes", {{x, 10}, {nullptr, 600}, {x, 10}}, {x, x}},
      {"back within ten minutes", {{x, 10}, {nullptr, 598}, {x, 10}}, {x}},
      // A moment of the cause within the clear stretch: it had not ended.
      {"back after a moment between",
       {{x, 10}, {nullptr, 300}, {x, 1}, {nullptr, 400}, {x, 10}}, {x}},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.name);
    section()->store.state.tracker = {};
    section()->notices = {};
    section()->last_reading.reset();
    std::string expected;
    for (const std::string& notice : c.printed) expected += "kelvo: " + notice.substr(6) + "\n";
    testing::internal::CaptureStderr();
    std::int64_t now = T;
    for (const Spell& spell : c.spells) {
      for (int i = 0; i < spell.seconds; ++i, now += 1000) {
        if (spell.notice) {
          readings.app.reset();
          readings.note = spell.notice;
        } else {
          front("org.gnome.Terminal", "Terminal", "bash");
          readings.note.reset();
        }
        run(now);
        const bool past_bridge = spell.notice && i >= 3;
        const auto shown = section()->last_reading->notice;
        EXPECT_EQ(shown, past_bridge ? std::optional<std::string>(spell.notice) : std::nullopt)
            << "at " << (now - T) / 1000 << " s";
        EXPECT_EQ(host->snapshots.back().readingNotice, shown);
      }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  }
}

TEST_F(Cycle, PausedStoresTheReadingButRecordsNothing) {
  front("com.microsoft.VSCode", "Code", "a.cc");
  run_each_second(T, T + 25000);
  const engine::Span before = *open();
  engine::Session quiet;
  quiet.id = "s-quiet";
  quiet.key = "org.example.quiet";
  quiet.spans = {{"x", T - 3'600'000, T - 3'000'000, std::nullopt}};
  {
    auto s = section();
    s->store.state.prefs.paused = true;
    s->store.state.sessions.open.push_back(quiet);
    s->store.dirty = true;
  }
  std::filesystem::remove(dir / "state.json");
  front("com.google.Chrome", "Google Chrome", "Inbox");
  readings.trust = false;
  readings.idle = 4000;
  tabs.access = AutomationAccess::NotAsked;
  run(T + 600'000);

  auto s = section();
  EXPECT_EQ(s->store.state.tracker.open, before);
  ASSERT_TRUE(s->last_reading);
  EXPECT_EQ(s->last_reading->reading.bundle_id, "com.google.Chrome");
  EXPECT_FALSE(s->last_reading->ax_trusted);
  EXPECT_EQ(s->browser_access.at("com.google.Chrome"), AutomationAccess::NotAsked);
  EXPECT_FALSE(s->idle);
  EXPECT_EQ(s->store.state.sessions.open.back().id, "s-quiet");
  EXPECT_TRUE(std::filesystem::exists(dir / "state.json"));  // the periodic save ran
  EXPECT_EQ(s->last_save_at, T + 600'000);
}

TEST_F(Cycle, SavesOnceTheLastSaveIsFifteenSecondsOld) {
  front("com.microsoft.VSCode");
  run(T);
  EXPECT_EQ(section()->last_save_at, T);
  run(T + 14'999);
  EXPECT_EQ(section()->last_save_at, T);
  run(T + 15'000);
  EXPECT_EQ(section()->last_save_at, T + 15'000);
}

// The save keeps its 15 s on the monotonic clock whichever way the wall clock steps: after a
// step back of two hours the files stay at most 15 s behind, and a step forward does not save
// at every cycle.
TEST_F(Cycle, SavesEveryFifteenSecondsOfMonotonicTimeAcrossClockSteps) {
  front("com.microsoft.VSCode");
  struct Step {
    std::int64_t by;
  };
  for (const Step step : {Step{-7'200'000}, Step{10'800'000}}) {
    std::int64_t wall = T;
    std::int64_t mono = 50'000;
    int saves = 0;
    std::int64_t last = -1;
    const auto cycle = [&] {
      observe::run_cycle(*shared, readings, tabs, steps, [&] { return wall; }, [&] { return mono; });
      const std::int64_t at = section()->last_save_at;
      if (at != last) ++saves;
      last = at;
    };
    for (int i = 0; i < 20; ++i, wall += 1000, mono += 1000) cycle();
    saves = 0;
    wall += step.by;
    for (int i = 0; i < 60; ++i, wall += 1000, mono += 1000) cycle();
    EXPECT_GE(saves, 4) << step.by;  // 60 s of cycles: a save every 15 s
    EXPECT_LE(saves, 5) << step.by;
    section()->clocks_seen.reset();
    section()->last_save_at = 0;
  }
}

TEST_F(Cycle, OwnWindowInFrontRecordsNothing) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"KELVO-Desktop", "Kelvo"},          // ASCII case ignored
      {std::nullopt, "Kelvo Desktop"},     // the name, without an identifier
  };
  for (const auto& [id, name] : cases) {
    section()->idle = true;
    front(id, name, "kelvo");
    run(T);
    auto s = section();
    EXPECT_TRUE(s->own_app_front);
    EXPECT_FALSE(s->idle);
    EXPECT_FALSE(s->store.state.tracker.open);
  }
  // Away with our own window in front: the snapshot does not show idle.
  readings.idle = 600;
  run(T + 1000);
  EXPECT_TRUE(section()->idle);
  EXPECT_FALSE(host->snapshots.back().idle);
  // An identifier that is merely longer is not ours.
  front("kelvo-desktop2", "kelvo-desktop");
  readings.idle = 0;
  run(T + 2000);
  EXPECT_FALSE(section()->own_app_front);
  EXPECT_TRUE(open());
}

TEST_F(Cycle, FinishedSessionsCloseAlsoWithoutAnApplication) {
  engine::Session quiet;
  quiet.id = "s-quiet";
  quiet.key = "org.example.quiet";
  quiet.spans = {{"x", T - 3'600'000, T - 3'000'000, std::nullopt}};
  section()->store.state.sessions.open.push_back(quiet);
  readings.app.reset();
  run(T);
  EXPECT_TRUE(section()->store.state.sessions.open.empty());
}

TEST_F(Cycle, IdleMeetingFollowsThePreferenceOrder) {
  readings.idle = 300;
  readings.mic = true;
  readings.meetings = {"com.tinyspeck.slackmacgap", "us.zoom.xos"};
  section()->idle = true;
  front("org.mozilla.firefox");
  run(T);
  auto span = open();
  ASSERT_TRUE(span);
  EXPECT_EQ(span->subject, "us.zoom.xos|meeting");
  EXPECT_EQ(span->app, "Zoom");
  EXPECT_EQ(span->bundleId, "us.zoom.xos");
  EXPECT_EQ(span->kind, ActivityKind::Meeting);
  EXPECT_EQ(span->context.category, "meeting");
  EXPECT_EQ(span->title, std::nullopt);
  EXPECT_FALSE(section()->idle);
}

TEST_F(Cycle, IdleWithoutAMeetingSetsIdle) {
  const std::pair<bool, std::vector<std::string>> cases[] = {
      {true, {}},
      {false, {"us.zoom.xos"}},
  };
  for (const auto& [mic, meetings] : cases) {
    section()->idle = false;
    readings.idle = 60;
    readings.mic = mic;
    readings.meetings = meetings;
    run(T);
    EXPECT_TRUE(section()->idle);
    EXPECT_FALSE(open());
  }
}

TEST_F(Cycle, ActiveMeetings) {
  struct Case {
    const char* id;
    const char* title;
    bool mic;
    bool meeting;
  };
  const Case cases[] = {
      {"com.tinyspeck.slackmacgap", "Huddle with Ana", true, true},
      {"com.tinyspeck.slackmacgap", "general", true, false},
      {"com.tinyspeck.slackmacgap", "Huddle with Ana", false, false},
      {"us.zoom.xos", "Zoom", true, true},
      {"ru.keepcoder.Telegram", "Call with Ana", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.title);
    section()->store.state.tracker = {};
    front(c.id, std::nullopt, c.title);
    readings.mic = c.mic;
    run(T);
    auto span = open();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->kind, c.meeting ? ActivityKind::Meeting : ActivityKind::App);
    EXPECT_EQ(span->subject, c.meeting ? std::string(c.id) + "|meeting" : std::string(c.id));
    if (c.meeting) {
      EXPECT_EQ(span->context.category, "meeting");
    }
  }
}

TEST_F(Cycle, WebStepAndItsFallback) {
  section()->store.state.settings = engine::TrackerSettings{{"bank.example"}, 60, 300, {}};
  front("com.google.Chrome", "Google Chrome", "Inbox (3) - Chrome");
  tabs.access = AutomationAccess::Granted;
  tabs.tab = TabAnswer{"https://mail.example/", "  Inbox \n (3) "};
  std::vector<std::string> seen;
  observe::WebResult answer;
  steps.web = [&](const observe::WebInput& in) {
    seen = {in.url, in.page_title, in.app_id, in.display_name};
    EXPECT_EQ(in.private_domains, std::vector<std::string>{"bank.example"});
    return answer;
  };
  int agent_calls = 0;
  steps.agent = [&](engine::Observation o, const observe::AgentInput&) {
    ++agent_calls;
    return o;
  };

  // The step gives nothing: the browser is recorded as an application, with its window title.
  run(T);
  EXPECT_EQ(seen, (std::vector<std::string>{"https://mail.example/", "Inbox (3)",
                                            "com.google.Chrome", "Chrome"}));
  auto span = open();
  ASSERT_TRUE(span);
  EXPECT_EQ(span->kind, ActivityKind::App);
  EXPECT_EQ(span->title, "Inbox (3) - Chrome");
  EXPECT_TRUE(span->browser);
  EXPECT_EQ(agent_calls, 1);

  // Nothing, on a private page: no title either.
  section()->store.state.tracker = {};
  answer.private_page = true;
  run(T);
  EXPECT_EQ(open()->title, std::nullopt);

  // A web observation is used as it is, its title cut; no agent step for it.
  section()->store.state.tracker = {};
  engine::Observation web;
  web.app = "Chrome";
  web.bundleId = "com.google.Chrome";
  web.key = "com.google.Chrome|web|mail.example";
  web.title = std::string(301, 'w');
  web.browser = true;
  web.kind = ActivityKind::Web;
  answer = {web, false};
  run(T);
  span = open();
  EXPECT_EQ(span->subject, "com.google.Chrome|web|mail.example");
  EXPECT_EQ(span->kind, ActivityKind::Web);
  EXPECT_EQ(span->title, std::string(299, 'w') + "\xE2\x80\xA6");
  EXPECT_EQ(agent_calls, 2);

  // Without a tab title the page title is the window title.
  tabs.tab = TabAnswer{"https://mail.example/", std::nullopt};
  run(T + 1000);
  EXPECT_EQ(seen[1], "Inbox (3) - Chrome");
}

TEST_F(Cycle, AgentStepOnlyForApplicationsAndWhenAllowed) {
  std::vector<std::string> seen;
  steps.agent = [&](engine::Observation o, const observe::AgentInput& in) {
    seen.push_back(in.app_id);
    EXPECT_EQ(in.kind, apps::AppKind::Terminal);
    EXPECT_EQ(in.now, T);
    o.kind = ActivityKind::Code;
    o.key = in.app_id + "|code|repo";
    return o;
  };
  front("net.kovidgoyal.kitty", "kitty", "~/src/kelvo");
  run(T);
  EXPECT_EQ(open()->subject, "net.kovidgoyal.kitty|code|repo");
  EXPECT_EQ(open()->kind, ActivityKind::Code);

  section()->store.state.prefs.agentContext = false;
  section()->store.state.tracker = {};
  run(T);
  EXPECT_EQ(open()->kind, ActivityKind::App);
  EXPECT_EQ(seen.size(), 1u);
}

TEST(TakeReadings, WindowOnlyWhenTrustedTabOnlyWhenGrantedAndScriptable) {
  struct Case {
    const char* id;
    bool trusted;
    std::optional<AutomationAccess> access;
    bool tab;
  };
  const Case cases[] = {
      {"com.google.Chrome", true, AutomationAccess::Granted, true},
      {"com.google.Chrome", false, AutomationAccess::Granted, true},
      {"com.google.Chrome", true, AutomationAccess::NotAsked, false},
      {"com.google.Chrome", true, std::nullopt, false},
      {"org.mozilla.firefox", true, AutomationAccess::Granted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    FakeReadings readings;
    FakeTabs tabs;
    readings.app = FrontApp{"Browser", c.id, 42, 1};
    readings.trust = c.trusted;
    readings.window = {"Title", ""};
    readings.meetings = {"us.zoom.xos"};
    readings.idle = 12.5;
    tabs.access = c.access;
    tabs.tab = TabAnswer{"https://a.example/", ""};
    const auto r = observe::take_readings(readings, tabs);
    EXPECT_EQ(readings.window_reads, c.trusted ? 1 : 0);
    EXPECT_EQ(r.reading.window_title, c.trusted ? std::optional<std::string>("Title") : std::nullopt);
    EXPECT_EQ(r.reading.document_path, std::nullopt);  // empty: absent
    EXPECT_EQ(r.access, c.access);
    EXPECT_EQ(tabs.tab_reads, c.tab ? 1 : 0);
    EXPECT_EQ(r.reading.tab_url, c.tab ? std::optional<std::string>("https://a.example/")
                                       : std::nullopt);
    EXPECT_EQ(r.reading.tab_title, std::nullopt);
    EXPECT_EQ(r.reading.meeting_apps, std::vector<std::string>{"us.zoom.xos"});
    EXPECT_EQ(r.idle_seconds, 12.5);
  }
}

TEST(TakeReadings, NothingOfAnApplicationWithoutOne) {
  FakeReadings readings;
  FakeTabs tabs;
  const auto r = observe::take_readings(readings, tabs);
  EXPECT_EQ(r.reading, observe::FrontReading{});
  EXPECT_TRUE(tabs.access_asked.empty());
  EXPECT_EQ(readings.window_reads, 0);

  readings.app = FrontApp{"Name only", std::nullopt, std::nullopt, 1};
  observe::take_readings(readings, tabs);
  EXPECT_TRUE(tabs.access_asked.empty());
}

}  // namespace
