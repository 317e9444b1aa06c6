// The real program under a clock that moves the way a laptop's does: its wall clock comes from
// libfaketime (LD_PRELOAD, an offset read from a file the test rewrites while it runs), its
// monotonic clock stays real, as after a real step. An editor is in front and the pointer moves
// now and then, so the user counts as present. Each case checks the files after kill -9 and again
// after a clean quit: every span where it belongs, none negative, none overlapping another, none
// stored twice, and the time in front neither lost (beyond the 15 s between saves) nor counted
// twice.
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "api/pairing.h"
#include "base/clock.h"
#include "bus_environment.h"
#include "device_token.h"
#include "fake_service.h"
#include "base/json.h"
#include "base/records.h"
#include "base/state.h"
#include "context/config.h"
#include "observe/xvfb.h"
#include "process_stats.h"
#include "shell/desktop_session.h"
#include "shell/page_answers.h"
#include "store/days.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using shell_test::Program;

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// The editor's application identifier: a window class no table knows names itself.
constexpr const char* kEditorApp = "Org.example.Editor";
// The files may lag this far behind what the program holds (a save every 15 s, a cycle, slack).
constexpr std::int64_t kSaveLag = 18 * kSecond;
// What a start adds to a span the last run left open at most (its grace), with slack.
constexpr std::int64_t kStartGrace = 32 * kSecond;

// The instant of a local time in a zone, computed in this process (which keeps UTC).
std::int64_t local_instant(const char* zone, int year, int month, int day, int hour, int minute, int second) {
  const char* before = std::getenv("TZ");
  const std::string saved = before != nullptr ? before : "";
  setenv("TZ", zone, 1);
  tzset();
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (before != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return static_cast<std::int64_t>(t) * 1000;
}

// The day key of an instant in a zone.
std::string key_in(const char* zone, std::int64_t ms) {
  setenv("TZ", zone, 1);
  tzset();
  std::string key = store::day_key(ms);
  setenv("TZ", "UTC0", 1);
  tzset();
  return key;
}

// A disk of 1 MiB over `folder`, in a mount namespace of this process's own, which the programs
// it starts share: nothing outlives the test. The error, empty when mounted.
std::string mount_small_disk(const std::filesystem::path& folder) {
  static const int unshared = [] {
    if (::unshare(CLONE_NEWNS) != 0) return errno;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
  }();
  if (unshared != 0) return std::string("unshare: ") + std::strerror(unshared);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
    return std::string("mount: ") + std::strerror(errno);
  }
  return {};
}

// Fills the disk that holds `file` to the last byte; its free space then.
std::uint64_t fill_disk(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  struct statvfs st {};
  if (::statvfs(file.parent_path().c_str(), &st) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

struct Stored {
  std::vector<engine::Span> spans;          // of every day file, in file order
  std::map<std::string, std::size_t> days;  // spans per day file
  std::optional<engine::Span> open;         // state.json's open span
  // The time of the spans this run tracked (not the history a case seeds).
  std::int64_t total() const {
    std::int64_t sum = 0;
    for (const auto& s : spans) sum += seeded(s) ? 0 : s.endedAt - s.startedAt;
    if (open && std::none_of(spans.begin(), spans.end(), [&](const engine::Span& s) { return s.id == open->id; })) {
      sum += open->endedAt - open->startedAt;
    }
    return sum;
  }
  static bool seeded(const engine::Span& s) { return s.id.starts_with("seed-"); }
};

class Days : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok()) << "Xvfb did not start";
    ASSERT_TRUE(std::filesystem::exists(kFakeTime)) << "libfaketime is not installed";
    x_ = std::make_unique<testing_support::Desktop>(getenv("DISPLAY"));
    editor_ = x_->window({"editor", "Org.example.Editor", "notes.txt - Editor", {}, {}});
    x_->set_active(editor_);
    std::filesystem::create_directories(history());
  }
  void TearDown() override {
    if (program_) {
      program_->signal(SIGKILL);
      program_->wait_exit(10s);
    }
    if (small_disk_) ::umount2(data().c_str(), MNT_DETACH);
    if (paired_) {
      secret_password_clear_sync(lib_test::device_token_schema(), nullptr, nullptr, "service", "kelvo Desktop",
                                 "account", "device-token", nullptr);
    }
    unsetenv("KELVO_BASE_URL");
  }

  std::filesystem::path data() const {
    return desktop_.root() / "data" / std::string(context::config().identifier) / "data";
  }
  std::filesystem::path history() const { return data() / "history"; }

  // The program's wall clock reads `ms` now and runs on from there.
  void set_clock(std::int64_t ms) {
    offset_ = ms - engine::now_ms();
    write_offset();
  }
  // A step of the program's wall clock.
  void step_clock(std::int64_t by) {
    offset_ += by;
    write_offset();
  }
  std::int64_t fake_now() const { return engine::now_ms() + offset_; }
  void write_offset() {
    const std::int64_t seconds = offset_ / 1000;
    testing_support::write_text(clock_file(), (seconds >= 0 ? "+" : "") + std::to_string(seconds) + "\n");
  }
  std::filesystem::path clock_file() const { return desktop_.root() / "faketime"; }

  // Starts the program (hidden) in `zone` under the fake clock and waits until tracking runs.
  void start(const char* zone) {
    setenv("LD_PRELOAD", kFakeTime, 1);
    setenv("FAKETIME_TIMESTAMP_FILE", clock_file().c_str(), 1);
    setenv("FAKETIME_NO_CACHE", "1", 1);
    setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
    setenv("TZ", zone, 1);
    program_ = std::make_unique<Program>(std::vector<std::string>{DRIVEN_DESKTOP_PATH, "--hidden"},
                                         desktop_.root() / "program.log");
    for (const char* name : {"LD_PRELOAD", "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE",
                             "FAKETIME_DONT_FAKE_MONOTONIC"}) {
      unsetenv(name);
    }
    setenv("TZ", "UTC0", 1);
    ASSERT_TRUE(program_->expect("setup", 60s)) << program_->transcript();
  }

  // The user works for `length` of real time: the pointer moves every few seconds.
  void work(std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    int n = 0;
    while (std::chrono::steady_clock::now() < until) {
      ++n;
      shell_test::pointer_to(100 + (n % 2) * 50, 100 + (n % 3) * 20);
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(2s, until - std::chrono::steady_clock::now()));
    }
  }

  void kill_program() {
    program_->signal(SIGKILL);
    program_->wait_exit(10s);
    program_.reset();
  }
  void quit_program() {
    program_->send("quit");
    EXPECT_EQ(program_->wait_exit(30s), 0) << program_->transcript();
    program_.reset();
  }

  // Every span of the files, checked for what must hold at any time.
  Stored stored() {
    Stored out;
    for (const auto& entry : std::filesystem::directory_iterator(history())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".json") || name.ends_with(".tmp")) continue;
      auto spans = store::read_day_file(entry.path());
      EXPECT_TRUE(spans) << name;
      if (!spans) continue;
      out.days[name.substr(0, name.size() - 5)] = spans->size();
      out.spans.insert(out.spans.end(), spans->begin(), spans->end());
    }
    const std::string state_text = testing_support::read_text(data() / "state.json");
    if (!state_text.empty()) {
      auto state = engine::read_state(state_text);
      EXPECT_TRUE(state);
      if (state) out.open = state->tracker.open;
    }
    std::vector<engine::Span> all = out.spans;
    if (out.open) all.push_back(*out.open);
    std::set<std::string> ids;
    for (const auto& s : all) {
      EXPECT_GE(s.endedAt, s.startedAt) << s.id;
      // The open span may be the last stored span, resumed: the same id once more.
      if (!(out.open && &s == &all.back() && ids.contains(s.id))) {
        EXPECT_TRUE(ids.insert(s.id).second) << "stored twice: " << s.id;
      }
    }
    std::vector<engine::Span> sorted = out.spans;
    if (out.open && std::none_of(out.spans.begin(), out.spans.end(),
                                 [&](const engine::Span& s) { return s.id == out.open->id; })) {
      sorted.push_back(*out.open);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const engine::Span& a, const engine::Span& b) { return a.startedAt < b.startedAt; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      EXPECT_LE(sorted[i - 1].endedAt, sorted[i].startedAt)
          << "overlap: " << sorted[i - 1].id << " and " << sorted[i].id;
    }
    return out;
  }

  // Runs a case: start at `start_at` in `zone`, work `before`, `move` the clock, work `after`,
  // kill -9, check, start again, quit, check. `worked` is the real time the editor was in front.
  struct Run {
    std::int64_t worked = 0;
    Stored killed;
    Stored quit;
  };
  Run run_case(const char* zone, std::int64_t start_at, std::chrono::milliseconds before,
               const std::function<void()>& move, std::chrono::milliseconds after,
               const char* restart_zone = nullptr) {
    Run run;
    set_clock(start_at);
    start(zone);
    if (HasFatalFailure()) return run;
    const auto began = std::chrono::steady_clock::now();
    work(before);
    if (move) move();
    work(after);
    run.worked = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    kill_program();
    run.killed = stored();
    EXPECT_GE(run.killed.total(), run.worked - kSaveLag) << "lost on kill -9";
    // A span the clock left behind (a suspend, a step forward) is given its grace, once.
    EXPECT_LE(run.killed.total(), run.worked + kStartGrace) << "counted twice";
    start(restart_zone != nullptr ? restart_zone : zone);
    if (HasFatalFailure()) return run;
    quit_program();
    run.quit = stored();
    EXPECT_FALSE(run.quit.open);
    EXPECT_GT(run.quit.total(), 0);
    EXPECT_GE(run.quit.total(), run.worked - kSaveLag) << "lost after the restart";
    EXPECT_LE(run.quit.total(), run.worked + 2 * kStartGrace) << "counted twice";
    return run;
  }

  // The ids of the spans the page's "day" lists for the date `date` (a script expression),
  // once the page has loaded.
  std::multiset<std::string> listed_ids(const std::string& date) {
    std::multiset<std::string> ids;
    EXPECT_TRUE(program_->expect("loaded kelvo://app/", 60s)) << program_->transcript();
    program_->send(std::string("js ") + shell_test::kUntil + "const d = " + date +
                   "; return await window.__kelvo.invoke('day', {date: d});");
    const json::Ordered listed = shell_test::answer_json(shell_test::page_answer(*program_));
    EXPECT_TRUE(listed.is_array()) << listed.dump();
    if (!listed.is_array()) return ids;
    for (const auto& s : listed) ids.insert(s["id"].get<std::string>());
    return ids;
  }

  // A day file of the history before this run: one minute of the editor from `noon`.
  std::string seed_day(const char* zone, std::int64_t noon) {
    engine::Span s;
    s.id = "seed-" + std::to_string(noon);
    s.subject = s.bundleId = "editor";
    s.app = "Editor";
    s.startedAt = noon;
    s.endedAt = noon + kMinute;
    const std::string key = key_in(zone, noon);
    EXPECT_TRUE(store::write_file_atomic(history() / (key + ".json"), engine::write_spans({s})));
    return key;
  }

  // The data folder on a disk of 1 MiB. The error, empty when mounted.
  std::string use_small_disk() {
    std::string error = mount_small_disk(data());
    if (!error.empty()) return error;
    small_disk_ = true;
    std::filesystem::create_directories(history());
    return {};
  }

  // The tracked spans of each application, from the files.
  static std::map<std::string, std::vector<engine::Span>> by_app(const Stored& stored) {
    std::map<std::string, std::vector<engine::Span>> out;
    for (const auto& s : stored.spans) {
      if (!Stored::seeded(s)) out[s.bundleId].push_back(s);
    }
    return out;
  }

  shell_test::Desktop desktop_;
  std::unique_ptr<testing_support::Desktop> x_;
  Window editor_ = 0;
  std::unique_ptr<Program> program_;
  std::int64_t offset_ = 0;
  bool small_disk_ = false;
  bool paired_ = false;
};

// The files are written every 15 s of real time after the clock stepped back two hours.
TEST_F(Days, StepBackTwoHours) {
  const std::int64_t at = local_instant("Europe/Berlin", 2026, 12, 16, 10, 0, 0);
  run_case("Europe/Berlin", at, 5s, [&] { step_clock(-2 * kHour); }, 35s);
}

TEST_F(Days, StepForwardThreeHours) {
  const std::int64_t at = local_instant("Europe/Berlin", 2026, 12, 16, 10, 0, 0);
  const Run run = run_case("Europe/Berlin", at, 5s, [&] { step_clock(3 * kHour); }, 15s);
  // Nothing counts the three hours the clock skipped.
  for (const auto& s : run.quit.spans) EXPECT_LT(s.endedAt - s.startedAt, kHour) << s.id;
}

// A span across local midnight: stored under the day it started, shown by both days, the
// total whole; the page's today moves on.
TEST_F(Days, AcrossMidnight) {
  const std::int64_t at = local_instant("Europe/Berlin", 2026, 12, 16, 23, 59, 50);
  const Run run = run_case("Europe/Berlin", at, 22s, {}, 0ms);
  EXPECT_TRUE(run.quit.days.contains("2026-12-16"));
  // The page's today is the 17th now, and its day shows the span that reaches into it.
  start("Europe/Berlin");
  ASSERT_FALSE(HasFatalFailure());
  const std::multiset<std::string> ids = listed_ids(
      "(() => { const n = new Date(); return n.getFullYear() + '-' + String(n.getMonth() + 1).padStart(2, '0') +"
      " '-' + String(n.getDate()).padStart(2, '0'); })()");
  std::size_t reaching = 0;
  for (const auto& s : run.quit.spans) {
    if (s.endedAt > local_instant("Europe/Berlin", 2026, 12, 17, 0, 0, 0)) {
      ++reaching;
      EXPECT_EQ(ids.count(s.id), 1u) << s.id;
    }
  }
  EXPECT_GE(reaching, 1u);
  quit_program();
}

// Both changes of summer time in Berlin, one after the other.
TEST_F(Days, SummerTimeChanges) {
  for (const auto& [month, day, hour] : {std::tuple{3, 29, 1}, std::tuple{10, 25, 2}}) {
    std::filesystem::remove_all(history());
    std::filesystem::remove(data() / "state.json");
    std::filesystem::create_directories(history());
    const std::int64_t at = local_instant("Europe/Berlin", 2026, month, day, hour, 59, 50);
    const Run run = run_case("Europe/Berlin", at, 20s, {}, 0ms);
    EXPECT_EQ(run.quit.days.size(), 1u) << month;  // the same local day
  }
}

// A 25-minute suspend: the program and WebKit's processes stop, the clock moves on, they go on.
// The time away counts nowhere.
TEST_F(Days, Suspend) {
  const std::int64_t at = local_instant("Europe/Berlin", 2026, 12, 16, 15, 0, 0);
  const Run run = run_case(
      "Europe/Berlin", at, 6s,
      [&] {
        std::vector<pid_t> stopped = lib_test::descendants(program_->pid());
        stopped.push_back(program_->pid());
        for (pid_t pid : stopped) ::kill(pid, SIGSTOP);
        std::this_thread::sleep_for(2s);
        step_clock(25 * kMinute);
        for (pid_t pid : stopped) ::kill(pid, SIGCONT);
      },
      15s);
  for (const auto& s : run.quit.spans) EXPECT_LT(s.endedAt - s.startedAt, 5 * kMinute) << s.id;
}

// Tracked after midnight in Berlin (stored under Berlin's day), then the zone becomes New York
// at the same instant: the New York day shows those spans, once each.
TEST_F(Days, ZoneChangeBerlinToNewYork) {
  const std::int64_t at = local_instant("Europe/Berlin", 2026, 12, 19, 0, 30, 0);
  const Run run = run_case("Europe/Berlin", at, 25s, {}, 0ms);
  start("America/New_York");
  ASSERT_FALSE(HasFatalFailure());
  const std::multiset<std::string> ids = listed_ids("'" + key_in("America/New_York", at) + "'");
  ASSERT_FALSE(run.quit.spans.empty());
  for (const auto& s : run.quit.spans) EXPECT_EQ(ids.count(s.id), 1u) << s.id;
  quit_program();
}

// 120 day files up to 14 June and the clock at 3 September: a start deletes none of them.
TEST_F(Days, ClockFarAheadKeepsTheHistory) {
  const std::int64_t newest = local_instant("Europe/Berlin", 2026, 6, 14, 12, 0, 0);
  for (int k = 0; k < 120; ++k) seed_day("Europe/Berlin", newest - k * kDay);
  set_clock(local_instant("Europe/Berlin", 2026, 9, 3, 12, 0, 0));
  start("Europe/Berlin");
  ASSERT_FALSE(HasFatalFailure());
  work(3s);
  kill_program();
  const Stored killed = stored();
  for (int k = 0; k < 120; ++k) EXPECT_TRUE(killed.days.contains(key_in("Europe/Berlin", newest - k * kDay))) << k;
}

// A clock 109 days ahead for one, two and seven daily starts, each writing a day of its wrong
// date, and then put right: no start deletes any of the history. Days of the new dates that go
// on for a week are what a user back from a long break writes: then the older history goes.
TEST_F(Days, AClockFarAheadDeletesNoHistoryUntilItsDaysHaveHeldAWeek) {
  const char* zone = "Europe/Berlin";
  const std::int64_t today = local_instant(zone, 2026, 6, 15, 10, 0, 0);
  const std::int64_t ahead = 109 * kDay;
  // 80 days up to yesterday: none of them is 90 days old by the right clock within the test.
  std::vector<std::string> history_days;
  for (int k = 1; k <= 80; ++k) history_days.push_back(seed_day(zone, today - k * kDay + 2 * kHour));
  const auto keeps = [](const Stored& stored, const std::vector<std::string>& days, const std::string& when) {
    for (const auto& day : days) EXPECT_TRUE(stored.days.contains(day)) << when << ": " << day << " deleted";
  };
  const std::filesystem::path aside = desktop_.root() / "data-aside";
  std::vector<std::string> wrong_days;
  for (int k = 1; k <= 8; ++k) {
    const std::string when = "start " + std::to_string(k) + " ahead";
    // The k-th day of the wrong clock: the real day is today + k - 1.
    set_clock(today + (k - 1) * kDay + ahead);
    start(zone);
    ASSERT_FALSE(HasFatalFailure());
    work(23s);
    quit_program();
    const Stored after = stored();
    wrong_days.push_back(key_in(zone, today + (k - 1) * kDay + ahead));
    keeps(after, wrong_days, when);
    if (k == 8) {
      // A week of the new dates has held: the days older than 90 days before them go.
      for (const auto& day : history_days) EXPECT_FALSE(after.days.contains(day)) << when << ": " << day << " kept";
      break;
    }
    keeps(after, history_days, when);
    if (k != 1 && k != 2 && k != 7) continue;

    // The clock put right the next day; then back to the state of the wrong clock's k-th day.
    std::filesystem::remove_all(aside);
    std::filesystem::copy(data(), aside, std::filesystem::copy_options::recursive);
    set_clock(today + k * kDay);
    start(zone);
    ASSERT_FALSE(HasFatalFailure());
    quit_program();
    const Stored right = stored();
    keeps(right, history_days, "put right after " + when);
    keeps(right, wrong_days, "put right after " + when);
    std::filesystem::remove_all(data());
    std::filesystem::copy(aside, data(), std::filesystem::copy_options::recursive);
  }
}

// The data folder on a full disk: A for 30 s, the disk fills, B for 32 s, kill -9, the space comes
// back, a start and a quit. Both turns are stored, each once.
TEST_F(Days, TurnsSeenWhileTheDiskIsFullSurviveAKill) {
  if (const std::string error = use_small_disk(); !error.empty()) {
    GTEST_SKIP() << "cannot mount a 1 MiB tmpfs on the data folder (it needs root): " << error;
  }
  const Window other = x_->window({"terminal", "XTerm", "make - Terminal", {}, {}});
  set_clock(local_instant("Europe/Berlin", 2026, 12, 16, 10, 0, 0));
  start("Europe/Berlin");
  ASSERT_FALSE(HasFatalFailure());
  auto began = std::chrono::steady_clock::now();
  work(30s);
  ASSERT_EQ(fill_disk(data() / "filler"), 0u);
  x_->set_active(other);
  const auto switched = std::chrono::steady_clock::now();
  work(32s);
  const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  const std::int64_t worked_a = ms(switched - began);
  const std::int64_t worked_b = ms(std::chrono::steady_clock::now() - switched);
  kill_program();
  std::filesystem::remove(data() / "filler");
  start("Europe/Berlin");
  ASSERT_FALSE(HasFatalFailure());
  quit_program();

  const auto apps = by_app(stored());
  ASSERT_EQ(apps.size(), 2u);
  const auto length = [](const std::vector<engine::Span>& spans) {
    std::int64_t sum = 0;
    for (const auto& s : spans) sum += s.endedAt - s.startedAt;
    return sum;
  };
  const auto& one = apps.begin()->second;
  const auto& two = std::next(apps.begin())->second;
  const bool one_first = one.front().startedAt < two.front().startedAt;
  const std::int64_t a = length(one_first ? one : two);
  const std::int64_t b = length(one_first ? two : one);
  // A ended when B was first seen; B was open at the kill, saved at most 15 s before, and the
  // start gave it its grace.
  EXPECT_GE(a, worked_a - 4 * kSecond) << "A";
  EXPECT_LE(a, worked_a + 2 * kSecond) << "A";
  EXPECT_GE(b, worked_b - kSaveLag) << "B";
  EXPECT_LE(b, worked_b + kStartGrace) << "B";
}

// Connected: a session that closes while the disk is full (a session gap of 10 s, the service
// down) is uploaded once after the kill, when the space and the service are back.
TEST_F(Days, ASessionClosedWhileTheDiskIsFullIsUploadedOnce) {
  if (const std::string error = use_small_disk(); !error.empty()) {
    GTEST_SKIP() << "cannot mount a 1 MiB tmpfs on the data folder (it needs root): " << error;
  }
  ASSERT_EQ(lib_test::share_environment_with_the_bus(), "");
  fake::Service service;
  ASSERT_NE(service.start(), 0);
  {
    std::ifstream in(std::filesystem::path(KELVO_SOURCE_DIR) / "tests/fake_service/connected.json");
    service.load_script(nlohmann::json::parse(in));
  }
  const nlohmann::json device = {{"id", "device-1"}, {"kind", "desktop"}, {"name", "This computer"},
                                 {"createdAt", "2025-01-01T00:00:00Z"}};
  service.set_default("GET", "/api/v1/me",
                      fake::json_reply(200, {{"user", {{"name", "Ada Lovelace"}}}, {"device", device},
                                             {"settings", {{"privateDomains", nlohmann::json::array()},
                                                           {"flushIntervalSeconds", 60},
                                                           {"idleTimeoutSeconds", 300},
                                                           {"sessionGapSeconds", 10}}}}));
  const auto down = fake::json_reply(503, {{"error", {{"code", "down"}, {"message", "Down for now"}}}});
  service.set_default("POST", "/api/v1/activity", down);
  engine::State state;
  state.connection = engine::Connection{service.base_url(),
                                        engine::Device{"device-1", "desktop", "This computer", "2025-01-01T00:00:00Z"},
                                        "Ada Lovelace"};
  state.settings = engine::TrackerSettings{{}, 60, 300, 10};
  ASSERT_TRUE(store::write_file_atomic(data() / "state.json", engine::write_state(state)));
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(lib_test::device_token_schema(), SECRET_COLLECTION_SESSION, "kelvo test token",
                                         "earlier-token", nullptr, &error, "service", "kelvo Desktop", "account",
                                         "device-token", nullptr))
      << (error != nullptr ? error->message : "");
  paired_ = true;
  setenv("KELVO_BASE_URL", service.base_url().c_str(), 1);

  const Window other = x_->window({"terminal", "XTerm", "make - Terminal", {}, {}});
  set_clock(local_instant("Europe/Berlin", 2026, 12, 16, 10, 0, 0));
  start("Europe/Berlin");
  ASSERT_FALSE(HasFatalFailure());
  const auto began = std::chrono::steady_clock::now();
  work(30s);
  ASSERT_EQ(fill_disk(data() / "filler"), 0u);
  x_->set_active(other);
  const std::int64_t worked_a =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  work(32s);  // A's session closes 10 s after A's last sight
  kill_program();
  EXPECT_TRUE(service.requests("POST", "/api/v1/activity").size() > 0) << "the program never tried to upload";
  service.clear_requests();
  std::filesystem::remove(data() / "filler");
  service.set_default("POST", "/api/v1/activity", fake::json_reply(200, {{"accepted", 1}}));
  start("Europe/Berlin");
  ASSERT_FALSE(HasFatalFailure());

  // The editor's sessions that the service was given, the last copy of each.
  std::map<std::string, nlohmann::json> uploaded;
  const auto editor_sessions = [&] {
    for (const auto& request : service.requests("POST", "/api/v1/activity")) {
      const nlohmann::json body = nlohmann::json::parse(request.body);
      for (const auto& session : body["sessions"]) uploaded[session["id"].get<std::string>()] = session;
    }
    std::vector<nlohmann::json> out;
    for (const auto& [id, session] : uploaded) {
      if (session["desktop"]["bundleId"] == kEditorApp) out.push_back(session);
    }
    return out;
  };
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (editor_sessions().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1s);
  quit_program();
  const auto with_a = editor_sessions();
  ASSERT_EQ(with_a.size(), 1u) << "A went up in " << with_a.size() << " sessions";
  std::int64_t seconds = 0;
  for (const auto& span : with_a[0]["spans"]) {
    seconds += api::parse_rfc3339_ms(span["endedAt"].get<std::string>()).value_or(0) -
               api::parse_rfc3339_ms(span["startedAt"].get<std::string>()).value_or(0);
  }
  EXPECT_GE(seconds, worked_a - 4 * kSecond);
  EXPECT_LE(seconds, worked_a + 2 * kSecond);
  EXPECT_TRUE(by_app(stored()).contains(kEditorApp)) << "A is not stored";
}

// A year of history: the start keeps 90 days and the program tracks as usual.
TEST_F(Days, StartWithAYearOfHistory) {
  const std::int64_t today = local_instant("Europe/Berlin", 2026, 12, 16, 12, 0, 0);
  for (int k = 1; k <= 365; ++k) {
    const std::int64_t noon = today - k * kDay;
    std::vector<engine::Span> spans;
    for (int i = 0; i < 40; ++i) {
      engine::Span s;
      s.id = "seed-" + std::to_string(k) + "-" + std::to_string(i);
      s.subject = s.bundleId = "editor";
      s.app = "Editor";
      s.startedAt = noon + i * 2 * kMinute;
      s.endedAt = s.startedAt + kMinute;
      spans.push_back(s);
    }
    ASSERT_TRUE(store::write_file_atomic(history() / (key_in("Europe/Berlin", noon) + ".json"),
                                         engine::write_spans(spans)));
  }
  const Run run = run_case("Europe/Berlin", today, 20s, {}, 0ms);
  (void)run;
  std::size_t old_days = 0;
  const std::string today_key = key_in("Europe/Berlin", today);
  for (const auto& entry : stored().days) {
    if (entry.first < today_key) ++old_days;
  }
  EXPECT_EQ(old_days, 90u);
}

}  // namespace

int main(int argc, char** argv) {
  shell_test::enter_private_bus(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
