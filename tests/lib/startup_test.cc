// Start-up from fixture folders: the files of the last run, history retention, the names and
// addresses taken from the system and the environment, the invoke key.
#include "lib/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/config.h"
#include "base/records.h"
#include "base/state.h"
#include "fixture.h"
#include "engine/tracker.h"
#include "store/load.h"

namespace {

using lib_test::EngineTest;
using lib_test::kNow;
using lib_test::span;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

constexpr std::int64_t kDay = 86'400'000;

// A reading of the application `key` in front.
engine::Observation seen(const std::string& key) {
  engine::Observation obs;
  obs.app = "App " + key;
  obs.bundleId = key;
  obs.key = key;
  obs.title = "window";
  return obs;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Startup : public EngineTest {
 protected:
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(data());
    testing_support::write_text(data() / name, text);
  }
};

TEST_F(Startup, FirstStartWritesTheDefaultStateAndPublishesNoConnection) {
  make_engine([](engine::Inner& inner) { inner.changed = true; });
  struct stat st {};
  ASSERT_EQ(::stat(history().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    auto section = lock();
    lib::start_engine(*section, clock);
    section.publish_if_changed(clock);
  }
  ASSERT_TRUE(state_file());
  EXPECT_EQ(engine::read_state(testing_support::read_text(data() / "state.json")), engine::State{});
  EXPECT_FALSE(std::filesystem::exists(data() / "outbox.json"));
  const auto calls = host->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].snapshot->connection);
  EXPECT_EQ(lock()->own_app_ids,
            (std::vector<std::string>{"com.electron.kelvo-desktop", "kelvo-desktop", "kelvo desktop",
                                      "kelvo-desktop.exe", "kelvo desktop.exe"}));
}

TEST_F(Startup, UnreadableStateIsSetAsideAndReplacedByTheDefaults) {
  write("state.json", R"({"tracker": {"open": nul)");
  write("outbox.json", "\xff\xfe");
  make_engine();
  EXPECT_EQ(lock()->store.state, engine::State{});
  EXPECT_THAT(lock()->store.outbox, IsEmpty());
  const auto names = names_in(data());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "history");
  EXPECT_THAT(names[1], StartsWith("outbox.json.unreadable-"));
  EXPECT_THAT(names[2], StartsWith("state.json.unreadable-"));
  EXPECT_EQ(testing_support::read_text(data() / names[2]), R"({"tracker": {"open": nul)");

  lib::start_engine(*lock(), clock);
  EXPECT_EQ(engine::read_state(testing_support::read_text(data() / "state.json")), engine::State{});
}

// outbox.json is not rewritten for every change of a session still open: start-up takes the
// newer form of such a session from state.json, while the device is connected.
TEST_F(Startup, OpenSessionsOfTheStateCatchUpTheOutbox) {
  engine::Session waiting;
  waiting.id = "waiting";
  waiting.spans.push_back({"w", kNow - 900'000, kNow - 800'000, std::nullopt});
  engine::Session open;
  open.id = "open";
  open.spans.push_back({"o", kNow - 100'000, kNow - 50'000, std::nullopt});
  engine::State state;
  state.connection = engine::Connection{"https://kelvo.example", {"d", "desktop", "n", "c"}, "U"};
  state.sessions.open = {open};
  write("state.json", engine::write_state(state));
  engine::Session earlier = open;
  earlier.spans.back().endedAt = kNow - 90'000;
  write("outbox.json", engine::write_sessions({earlier, waiting}));

  EngineSeed seed;
  seed.app_data = app_data();
  EXPECT_EQ(lib::load_engine(seed, clock).store.outbox,
            (std::vector<engine::Session>{earlier, waiting}));  // no token: not connected
  seed.token = "token";
  EXPECT_EQ(lib::load_engine(seed, clock).store.outbox,
            (std::vector<engine::Session>{waiting, open}));
}

TEST_F(Startup, OlderOutboxFormIsGroupedAndSessionsWithoutSpansAreDropped) {
  // Two spans of one subject within the gap, one of another: two sessions.
  const std::vector<engine::Span> spans = {
      span("a", "org.example.editor", kNow - 3'000'000, kNow - 2'900'000),
      span("b", "org.example.editor", kNow - 2'800'000, kNow - 2'700'000),
      span("c", "org.example.mail", kNow - 2'600'000, kNow - 2'500'000),
  };
  write("outbox.json", engine::write_spans(spans));
  engine::State state;
  engine::Session empty;
  empty.id = "empty";
  engine::Session full;
  full.id = "full";
  full.spans.push_back({"x", kNow - 100'000, kNow - 50'000, std::nullopt});
  state.sessions.open = {empty, full};
  write("state.json", engine::write_state(state));
  make_engine();

  auto section = lock();
  const auto& outbox = section->store.outbox;
  ASSERT_EQ(outbox.size(), 2u);
  EXPECT_EQ(outbox[0].spans.size(), 2u);
  EXPECT_EQ(outbox[0].spans[0].spanId, "a");
  EXPECT_EQ(outbox[1].spans[0].spanId, "c");
  ASSERT_EQ(section->store.state.sessions.open.size(), 1u);
  EXPECT_EQ(section->store.state.sessions.open[0].id, "full");
  EXPECT_FALSE(section->store.outbox_dirty);

  // The newer form with an empty session in it.
  section.release();
  engine::Session other = full;
  other.id = "kept";
  write("outbox.json", engine::write_sessions({empty, other}));
  make_engine();
  ASSERT_EQ(lock()->store.outbox.size(), 1u);
  EXPECT_EQ(lock()->store.outbox[0].id, "kept");
}

TEST_F(Startup, ApplicationsMadePrivateUnderTheirWindowClassStayPrivate) {
  // Earlier versions recorded these applications by their window class.
  engine::State state;
  state.prefs.privateApps = {"jetbrains-idea", "Gnome-terminal", "org.gnome.Terminal",
                             "com.example.notes", "jetbrains-idea"};
  write("state.json", engine::write_state(state));
  make_engine();
  EXPECT_THAT(lock()->store.state.prefs.privateApps,
              ElementsAre("com.jetbrains.intellij", "org.gnome.Terminal", "com.example.notes"));
}

TEST_F(Startup, SpanLeftOpenByTheLastRunIsClosedWithItsGrace) {
  engine::State state;
  state.tracker.open = span("left", "org.example.editor", kNow - 2 * 3'600'000, kNow - 3'600'000);
  write("state.json", engine::write_state(state));
  make_engine();
  lib::start_engine(*lock(), clock);
  const auto day = store::read_day_file(history() / (store::day_key(kNow - 2 * 3'600'000) + ".json"));
  ASSERT_TRUE(day);
  ASSERT_EQ(day->size(), 1u);
  EXPECT_EQ(day->at(0).endedAt, kNow - 3'600'000 + 30'000);
  EXPECT_THAT(testing_support::read_text(data() / "state.json"), HasSubstr(R"("open":null)"));
}

// The span the last run closed last may be in state.json only (its day file could not be
// written): the start stores it, once, before the forced close forgets it.
TEST_F(Startup, TheRecentSpanOfTheLastRunIsStoredOnce) {
  const engine::Span recent = span("recent", "org.example.editor", kNow - 200'000, kNow - 150'000);
  engine::Span earlier = recent;
  earlier.endedAt = kNow - 170'000;  // stored before it was resumed
  const engine::Span open = span("open", "org.example.mail", kNow - 140'000, kNow - 100'000);
  engine::Span closed = open;
  closed.endedAt = kNow - 70'000;  // last seen plus the grace
  const std::pair<const char*, std::vector<engine::Span>> cases[] = {
      {"the day lacks it", {}},
      {"the day holds it", {recent}},
      {"the day holds an earlier form", {earlier}},
  };
  for (const auto& [name, stored] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(data());
    engine::State state;
    state.tracker.open = open;
    state.tracker.recent = recent;
    write("state.json", engine::write_state(state));
    std::filesystem::create_directories(history());
    const auto day = history() / (store::day_key(kNow) + ".json");
    testing_support::write_text(day, engine::write_spans(stored));
    make_engine();
    lib::start_engine(*lock(), clock);
    EXPECT_EQ(store::read_day_file(day), (std::vector<engine::Span>{recent, closed}));
    const auto after = engine::read_state(testing_support::read_text(data() / "state.json"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->tracker, engine::TrackerState{});
  }
}

// A full disk: the day file of a closed span cannot be written, the program is killed, the
// space comes back. Nothing seen is lost and nothing is stored twice.
TEST_F(Startup, ClosedSpansSurviveAFullDiskAndAKill) {
  const auto observe = [&](const std::string& key, std::int64_t from, std::int64_t to) {
    auto section = lock();
    for (std::int64_t t = from; t <= to; t += 1000) {
      engine::apply_observation(*section, seen(key), t);
      if ((t - from) % 15'000 == 0) section->store.save();
    }
  };
  make_engine();
  lib::start_engine(*lock(), clock);
  observe("a", kNow, kNow + 30'000);
  // Only state.json, swapped in place, can still be written.
  const auto blocked = history() / (store::day_key(kNow) + ".json.tmp");
  std::filesystem::create_directory(blocked);
  observe("b", kNow + 31'000, kNow + 63'000);
  EXPECT_FALSE(lock()->store.save());  // state.json still: it holds the closed span as recent

  make_engine();  // killed: the next run starts from the files
  std::filesystem::remove(blocked);
  lib::start_engine(*lock(), kNow + 600'000);
  const auto day = store::read_day_file(history() / (store::day_key(kNow) + ".json"));
  ASSERT_TRUE(day);
  ASSERT_EQ(day->size(), 2u);
  EXPECT_EQ(day->at(0).subject, "a");
  EXPECT_EQ(day->at(0).endedAt - day->at(0).startedAt, 31'000);
  EXPECT_EQ(day->at(1).subject, "b");
  // Last saved at its 32nd second, then given its grace.
  EXPECT_EQ(day->at(1).endedAt - day->at(1).startedAt, 32'000 + 30'000);
}

// Connected, a session that closes while outbox.json cannot be written stays in state.json
// until outbox.json holds it: after a kill it is in the outbox once.
TEST_F(Startup, ASessionClosedOnAFullDiskReachesTheOutboxOnce) {
  const auto connect = [](engine::Inner& inner) { inner.token = "token"; };
  engine::State state;
  state.connection = engine::Connection{"https://kelvo.example", {"d", "desktop", "n", "c"}, "U"};
  state.settings = engine::TrackerSettings{{}, 60, 300, 10};  // a session gap of 10 s
  write("state.json", engine::write_state(state));
  make_engine(connect);
  lib::start_engine(*lock(), clock);
  const auto observe = [&](const std::string& key, std::int64_t from, std::int64_t to) {
    auto section = lock();
    for (std::int64_t t = from; t <= to; t += 1000) {
      engine::apply_observation(*section, seen(key), t);
      engine::close_finished_sessions(*section, t);
      if ((t - from) % 15'000 == 0) section->store.save();
    }
  };
  observe("a", kNow, kNow + 30'000);
  const auto blocked = data() / "outbox.json.tmp";
  std::filesystem::create_directory(blocked);
  observe("b", kNow + 31'000, kNow + 63'000);
  std::string a_session;
  {
    auto section = lock();
    EXPECT_FALSE(section->store.save());
    for (const auto& s : section->store.outbox) {
      if (s.key == "a") a_session = s.id;
    }
    ASSERT_FALSE(a_session.empty());
    for (const auto& s : section->store.state.sessions.open) EXPECT_NE(s.id, a_session);  // closed
  }

  make_engine(connect);
  std::filesystem::remove(blocked);
  lib::start_engine(*lock(), kNow + 600'000);
  auto section = lock();
  engine::close_finished_sessions(*section, kNow + 600'000);
  ASSERT_TRUE(section->store.save());
  const auto outbox = store::load_outbox(data(), 10'000, kNow);
  std::size_t with_a = 0;
  for (const auto& s : outbox) {
    if (s.key != "a") continue;
    ++with_a;
    EXPECT_EQ(s.id, a_session);
    ASSERT_EQ(s.spans.size(), 1u);
    EXPECT_EQ(s.spans[0].endedAt - s.spans[0].startedAt, 31'000);
  }
  EXPECT_EQ(with_a, 1u);
}

// A user who tracks every day: the day 91 days back goes, the one 90 days back stays, as do
// folders and names that sort after the day keys.
TEST_F(Startup, HistoryRetentionKeepsNinetyDays) {
  std::filesystem::create_directories(history());
  std::vector<std::string> kept;
  for (int k = 0; k <= 90; ++k) kept.push_back(store::day_key(kNow - k * kDay) + ".json");
  kept.push_back("notes.txt");
  const std::string day91 = store::day_key(kNow - 91 * kDay);
  for (const std::string& name : kept) testing_support::write_text(history() / name, "[]");
  for (const std::string& name : {day91 + ".json", day91 + ".json.json", std::string(".directory"),
                                  std::string("2024-01-01.json.unreadable-5")}) {
    testing_support::write_text(history() / name, "[]");
  }
  std::filesystem::create_directories(history() / "2000-01-01");  // a folder is never deleted
  kept.push_back("2000-01-01");
  std::sort(kept.begin(), kept.end());

  lib::retain_history(history(), kNow);
  EXPECT_EQ(names_in(history()), kept);
}

TEST_F(Startup, HistoryRetentionDeletesNothingWhenTheClockIsFarAhead) {
  std::filesystem::create_directories(history());
  for (int k = 0; k < 120; ++k) {
    testing_support::write_text(history() / (store::day_key(kNow - k * kDay) + ".json"), "[]");
  }
  const auto before = names_in(history());
  for (const std::int64_t later : {kNow + 8 * kDay, kNow + 120 * kDay, kNow + 3'650 * kDay, INT64_MAX}) {
    lib::retain_history(history(), later);
    EXPECT_EQ(names_in(history()), before) << later;
  }
  lib::retain_history(history(), INT64_MIN);
  EXPECT_EQ(names_in(history()), before);
}

// 120 days of files up to a newest day: a clock more than a week past that day deletes
// nothing (it may be wrong); a clock at most a week past it deletes what is older than 90 days.
TEST_F(Startup, HistoryRetentionWaitsWhileTheNewestDayIsOverAWeekOld) {
  std::filesystem::create_directories(history());
  const std::int64_t newest = kNow;
  for (int k = 0; k < 120; ++k) {
    testing_support::write_text(history() / (store::day_key(newest - k * kDay) + ".json"), "[]");
  }
  const auto all = names_in(history());
  struct Case {
    std::int64_t ahead_days;
    std::size_t left;
  };
  for (const Case c : {Case{80, 120}, Case{30, 120}, Case{8, 120}, Case{7, 84}, Case{0, 91}}) {
    for (const auto& name : all) testing_support::write_text(history() / name, "[]");
    lib::retain_history(history(), newest + c.ahead_days * kDay);
    EXPECT_EQ(names_in(history()).size(), c.left) << c.ahead_days;
  }
}

// When the clock's day is trusted to condemn history. Days are counted from `kNow`'s day; the
// history is one file a day over the ranges given.
TEST(HistoryRetention, TheClockIsTrustedOnceItsDaysHaveHeldForAWeek) {
  struct Range {
    int from;
    int to;
  };
  struct Case {
    const char* name;
    std::vector<Range> history;
    int today;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"every day up to yesterday", {{-119, -1}}, 0, true},
      {"today's file written already", {{-119, 0}}, 0, true},
      {"back after a week away", {{-119, -7}}, 0, true},
      {"back after eight days away", {{-119, -8}}, 0, false},
      {"a break long ago", {{-300, -200}, {-60, -1}}, 0, true},
      {"less than a week of history", {{-5, -1}}, 0, false},
      {"no history", {}, 0, false},
      {"one day a fortnight", {{-98, -98}, {-84, -84}, {-70, -70}, {-56, -56}, {-42, -42}, {-28, -28}, {-14, -14}}, 0,
       false},
      {"109 days ahead, first start", {{-119, -1}}, 109, false},
      {"109 days ahead, seventh daily start", {{-119, -1}, {109, 114}}, 115, false},
      {"109 days ahead, eighth daily start", {{-119, -1}, {109, 115}}, 116, true},
      // Put right, today follows the days before the jump; the wrong days lie ahead.
      {"put right the next day", {{-119, -1}, {109, 109}}, 1, true},
      {"put right after six days ahead", {{-119, -1}, {109, 114}}, 6, true},
      {"put right after a week ahead", {{-119, -1}, {109, 115}}, 8, false},
      {"far behind", {{-119, -1}}, -400, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> days = {"notes", ".directory", "2025-02-30", "2025-13-01"};
    for (const Range& r : c.history) {
      for (int k = r.from; k <= r.to; ++k) days.push_back(store::day_key(kNow + k * kDay));
    }
    const std::int64_t now = kNow + c.today * kDay;
    const auto cutoff = lib::retention_cutoff(days, now);
    EXPECT_EQ(cutoff, c.trusted ? std::optional(store::day_key(now - 90 * kDay)) : std::nullopt) << c.name;
  }
}

TEST_F(Startup, DayCacheKeepsTodayAndUnsavedDays) {
  write("blocker", "");
  make_engine([&](engine::Inner& inner) {
    // Day files cannot be written below a plain file: their days stay unsaved.
    inner.store.history_dir = data() / "blocker" / "history";
    inner.store.days.put_day(store::day_key(kNow - 3 * kDay), {});
    inner.store.days.put_day(store::day_key(kNow - 2 * kDay), {});
    inner.store.days.put_day(store::day_key(kNow), {});
    inner.store.dirty_days.insert(store::day_key(kNow - 2 * kDay));
  });
  auto section = lock();
  lib::start_engine(*section, clock);
  std::set<std::string> kept;
  for (const auto& [key, day] : section->store.days) kept.insert(key);
  EXPECT_EQ(kept, (std::set<std::string>{store::day_key(kNow - 2 * kDay), store::day_key(kNow)}));
}

TEST(StartupValues, BaseAddressAndDeviceNameFromTheEnvironment) {
  struct Case {
    std::string name;
    std::string computer;
    std::map<std::string, std::string> env;
    std::string base;
    std::string device;
  };
  const std::string built_in = "https://api.kelvo.example";
  const std::vector<Case> cases = {
      {"nothing set", "", {}, built_in, "kelvo Desktop"},
      {"base set", "Anna's laptop", {{"KELVO_BASE_URL", " http://127.0.0.1:9 "}},
       " http://127.0.0.1:9 ", "kelvo Desktop on Anna's laptop"},
      {"base empty", "desk", {{"KELVO_BASE_URL", ""}}, built_in, "kelvo Desktop on desk"},
      {"base not UTF-8", "desk", {{"KELVO_BASE_URL", "http://\xff"}}, built_in, "kelvo Desktop on desk"},
      {"computer name wins", "desk", {{"COMPUTERNAME", "pc"}, {"HOSTNAME", "h"}}, built_in,
       "kelvo Desktop on desk"},
      {"COMPUTERNAME untrimmed", "", {{"COMPUTERNAME", " pc "}, {"HOSTNAME", "h"}}, built_in,
       "kelvo Desktop on  pc "},
      {"COMPUTERNAME empty beats HOSTNAME", "", {{"COMPUTERNAME", ""}, {"HOSTNAME", "h"}}, built_in,
       "kelvo Desktop"},
      {"HOSTNAME", "", {{"HOSTNAME", "h"}}, built_in, "kelvo Desktop on h"},
      {"COMPUTERNAME not UTF-8", "", {{"COMPUTERNAME", "\xc3"}, {"HOSTNAME", "h"}}, built_in,
       "kelvo Desktop on h"},
      {"long name", std::string(100, 'x'), {}, built_in,
       "kelvo Desktop on " + std::string(62, 'x') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seed = lib::make_seed("/tmp/app", c.computer,
                                     [&](const char* name) -> std::optional<std::string> {
                                       auto it = c.env.find(name);
                                       if (it == c.env.end()) return std::nullopt;
                                       return it->second;
                                     },
                                     "tok");
    EXPECT_EQ(seed.base_url, c.base);
    EXPECT_EQ(seed.device_name, c.device);
    EXPECT_EQ(seed.token, "tok");
    EXPECT_EQ(seed.version, context::config().version);
  }
}

TEST(StartupValues, ComputerNameFromMachineInfoElseTheHostName) {
  testing_support::TempDir dir;
  const auto file = dir / "machine-info";
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"PRETTY_HOSTNAME=\"  Anna's \\\"Laptop\\\"\t\"\nCHASSIS=laptop\n", "Anna's \"Laptop\""},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME='Büro PC'\n", "Büro PC"},
      {"PRETTY_HOSTNAME=plain\n", "plain"},
      {"PRETTY_HOSTNAME=\"\"\n", host},
      {"PRETTY_HOSTNAME=\"\xff\"\n", "\ufffd"},
      {"HOSTNAME=x\n", host},
  };
  for (const auto& [text, name] : cases) {
    testing_support::write_text(file, text);
    EXPECT_EQ(lib::computer_name(file), name) << text;
  }
  EXPECT_EQ(lib::computer_name(dir / "missing"), host);
}

TEST(StartupValues, HiddenOnlyForTheExactArgument) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"/usr/bin/kelvo-desktop"}, false},
      {{"/usr/bin/kelvo-desktop", "--hidden"}, true},
      {{"--hidden"}, true},
      {{"/usr/bin/kelvo-desktop", "--Hidden"}, false},
      {{"/usr/bin/kelvo-desktop", "--hidden=1"}, false},
      {{"/usr/bin/kelvo-desktop", " --hidden"}, false},
  };
  for (const auto& [args, hidden] : cases) EXPECT_EQ(lib::has_hidden_arg(args), hidden) << args.back();
}

TEST(StartupValues, InvokeKeyIsZ85OfSixteenRandomBytes) {
  const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(lib::z85(hello), "HelloWorld");
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  const std::string a = lib::make_invoke_key();
  const std::string b = lib::make_invoke_key();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(a.find_first_not_of(alphabet), std::string::npos) << a;
  EXPECT_NE(a, b);
}

}  // namespace
