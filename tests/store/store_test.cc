#include "store/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "engine/tracker.h"
#include "store/days.h"
#include "store/folders.h"
#include "store/load.h"
#include "support/day_seed.h"
#include "support/store_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine::Span;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

constexpr std::int64_t kMidnight = 1'700'006'400'000;  // 2023-11-15T00:00:00Z

Span span(const std::string& id, std::int64_t start, std::int64_t end) {
  Span s;
  s.id = id;
  s.subject = "a";
  s.app = "App";
  s.bundleId = "a";
  s.startedAt = start;
  s.endedAt = end;
  return s;
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    store = testing_support::store_in(dir.path());
  }
  std::vector<fs::path> files(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir;
  store::Store store;
};

TEST_F(Store, SavesOnlyMarkedFilesPrivatelyAndAtomically) {
  store.dirty = true;
  ASSERT_TRUE(store.save());
  EXPECT_EQ(files(store.dir), (std::vector<fs::path>{"history", "state.json"}));
  struct stat st {};
  ASSERT_EQ(stat((store.dir / "state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(store.dirty);

  testing_support::append_to_day(store, "2023-11-14", span("x", kMidnight - 50'000, kMidnight - 10'000));
  store.dirty_days = {"2023-11-14", "2023-11-13"};  // the second is not cached
  store.outbox_dirty = true;
  ASSERT_TRUE(store.save());
  EXPECT_EQ(files(store.history_dir), (std::vector<fs::path>{"2023-11-14.json"}));
  EXPECT_EQ(read_text(store.dir / "outbox.json"), "[]");
  EXPECT_TRUE(store.dirty_days.empty());
}

TEST_F(Store, FailedSaveKeepsItsMarksForTheNextTry) {
  fs::remove_all(store.dir);
  store.dirty = true;
  store.outbox_dirty = true;
  store.days.put_day("2023-11-14", {span("x", 0, 30'000)});
  store.dirty_days = {"2023-11-14"};
  EXPECT_FALSE(store.save());
  EXPECT_TRUE(store.dirty);
  EXPECT_TRUE(store.outbox_dirty);
  EXPECT_EQ(store.dirty_days.size(), 1u);
  fs::create_directories(store.history_dir);
  EXPECT_TRUE(store.save());
  EXPECT_FALSE(store.dirty || store.outbox_dirty || !store.dirty_days.empty());
  EXPECT_TRUE(fs::exists(store.history_dir / "2023-11-14.json"));
}

// A save writes a marked file only when its bytes differ from what the last save put there, or
// when the file is no longer the one that save left (deleted, replaced or touched by anyone).
TEST_F(Store, MarkedFilesAreRewrittenOnlyWhenTheirBytesOrTheFileChanged) {
  struct Kind {
    const char* name;
    fs::path (*path)(const store::Store&);
    void (*mark)(store::Store&);
    void (*change)(store::Store&);
    std::string (*bytes)(store::Store&);
  };
  const std::vector<Kind> kinds = {
      {"state", [](const store::Store& s) { return s.dir / "state.json"; },
       [](store::Store& s) { s.dirty = true; },
       [](store::Store& s) { s.state.prefs.paused = !s.state.prefs.paused; },
       [](store::Store& s) { return engine::write_state(s.state); }},
      {"outbox", [](const store::Store& s) { return s.dir / "outbox.json"; },
       [](store::Store& s) { s.outbox_dirty = true; },
       [](store::Store& s) {
         engine::Session session;
         session.id = "s" + std::to_string(s.outbox.size());
         session.spans.push_back({"x", 1, 2, std::nullopt});
         s.outbox.push_back(session);
       },
       [](store::Store& s) { return engine::write_sessions(s.outbox); }},
      {"day", [](const store::Store& s) { return s.history_dir / "2023-11-14.json"; },
       [](store::Store& s) { s.dirty_days.insert("2023-11-14"); },
       [](store::Store& s) {
         testing_support::append_to_day(s, "2023-11-14",
                                        span("x" + std::to_string(s.day("2023-11-14").size()), 1, 30'001));
       },
       [](store::Store& s) { return engine::write_spans(s.day("2023-11-14")); }},
  };
  enum class Expect { SameFile, NewFile, Bytes };
  struct Event {
    const char* name;
    std::function<void(store::Store&, const Kind&)> happen;
    Expect expect;
  };
  const std::vector<Event> events = {
      {"nothing changed", [](store::Store&, const Kind&) {}, Expect::SameFile},
      {"new bytes", [](store::Store& s, const Kind& k) { k.change(s); }, Expect::Bytes},
      {"file deleted", [](store::Store& s, const Kind& k) { fs::remove(k.path(s)); }, Expect::Bytes},
      {"other bytes of the same length",
       [](store::Store& s, const Kind& k) {
         std::string text = read_text(k.path(s));
         text.back() = ' ';
         write_text(k.path(s), text);
       },
       Expect::Bytes},
      {"file touched", [](store::Store& s, const Kind& k) {
         const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, k.path(s).c_str(), times, 0), 0);
       }, Expect::NewFile},
  };
  // One case a call, so that a failed assertion ends only its case.
  const auto run = [](const Kind& kind, const Event& event) {
    TempDir folder;
    store::Store s = testing_support::store_in(folder.path());
    kind.change(s);
    kind.mark(s);
    ASSERT_TRUE(s.save());
    struct stat before {};
    ASSERT_EQ(::stat(kind.path(s).c_str(), &before), 0);

    event.happen(s, kind);
    kind.mark(s);
    ASSERT_TRUE(s.save());
    struct stat after {};
    ASSERT_EQ(::stat(kind.path(s).c_str(), &after), 0);
    EXPECT_EQ(read_text(kind.path(s)), kind.bytes(s));
    if (event.expect == Expect::SameFile) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    } else if (event.expect == Expect::NewFile) {
      EXPECT_NE(after.st_ino, before.st_ino);
    }
    EXPECT_FALSE(s.dirty || s.outbox_dirty || !s.dirty_days.empty());
  };
  for (const Kind& kind : kinds) {
    for (const Event& event : events) {
      SCOPED_TRACE(std::string(kind.name) + ", " + event.name);
      run(kind, event);
    }
  }
}

TEST_F(Store, AFailedWriteIsRetriedWithItsBytes) {
  store.dirty = true;
  ASSERT_TRUE(store.save());
  store.state.prefs.paused = true;
  store.dirty = true;
  fs::create_directory(store.dir / "state.json.tmp");  // the write cannot start
  EXPECT_FALSE(store.save());
  fs::remove(store.dir / "state.json.tmp");
  store.state.prefs.paused = false;  // back to what the file holds: nothing to write
  ASSERT_TRUE(store.save());
  store.state.prefs.paused = true;
  store.dirty = true;
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read_text(store.dir / "state.json"), engine::write_state(store.state));
}

// The days and outbox.json are written before state.json. After one of them failed, state.json
// is written only while it still holds what that file lacks; otherwise the state.json of the
// last save stays, and everything is written once the file can be.
TEST_F(Store, StateJsonNeverOutrunsAFailedWrite) {
  const Span a = span("a", kMidnight - 50'000, kMidnight - 20'000);
  const auto session = [](const std::string& id) {
    engine::Session s;
    s.id = id;
    s.key = "a";
    s.spans.push_back({"a", kMidnight - 50'000, kMidnight - 20'000, std::nullopt});
    return s;
  };
  struct Case {
    const char* name;
    const char* blocked;  // a folder where this file's temporary file goes
    std::function<void(store::Store&)> change;
    bool state_written;
  };
  const std::vector<Case> cases = {
      {"a span that is the recent one", "history/2023-11-14.json.tmp",
       [&](store::Store& s) {
         s.put_span(a);
         s.state.tracker.recent = a;
       },
       true},
      {"a span open again", "history/2023-11-14.json.tmp",
       [&](store::Store& s) {
         s.put_span(a);
         s.state.tracker.open = a;
       },
       true},
      {"a span no longer the recent one", "history/2023-11-14.json.tmp",
       [&](store::Store& s) {
         s.put_span(a);
         s.state.tracker.recent = span("b", kMidnight - 10'000, kMidnight + 20'000);
       },
       false},
      {"a closed session", "outbox.json.tmp",
       [&](store::Store& s) { engine::upsert_outbox(s, {session("closed")}); }, false},
      {"a closed session the service has taken since", "outbox.json.tmp",
       [&](store::Store& s) {
         engine::upsert_outbox(s, {session("closed")});
         s.outbox.clear();
         s.outbox_dirty = true;
       },
       true},
      {"an open session and an upload", "outbox.json.tmp",
       [&](store::Store& s) {
         s.state.sessions.open = {session("open")};
         s.outbox = {session("sent"), session("open")};
         s.outbox.erase(s.outbox.begin());
         s.outbox_dirty = true;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    store::Store s = testing_support::store_in(folder.path());
    s.dirty = true;
    ASSERT_TRUE(s.save());
    const std::string before = read_text(s.dir / "state.json");

    fs::create_directory(s.dir / c.blocked);
    c.change(s);
    s.state.prefs.paused = true;
    s.dirty = true;
    EXPECT_FALSE(s.save());
    EXPECT_EQ(read_text(s.dir / "state.json"), c.state_written ? engine::write_state(s.state) : before);
    EXPECT_EQ(s.dirty, !c.state_written);

    fs::remove(s.dir / c.blocked);
    ASSERT_TRUE(s.save());
    EXPECT_EQ(read_text(s.dir / "state.json"), engine::write_state(s.state));
    if (std::string(c.blocked).starts_with("outbox")) {
      EXPECT_EQ(read_text(s.dir / "outbox.json"), engine::write_sessions(s.outbox));
    } else {
      EXPECT_EQ(store::read_day_file(s.history_dir / "2023-11-14.json"), std::vector<Span>{a});
    }
  }
}

// Clearing the history drops the days whose files could not be written: state.json no longer
// waits for them.
TEST_F(Store, ClearedHistoryNoLongerHoldsStateJsonBack) {
  fs::create_directory(store.history_dir / "2023-11-14.json.tmp");
  store.put_span(span("a", kMidnight - 50'000, kMidnight - 20'000));
  store.dirty = true;
  EXPECT_FALSE(store.save());
  EXPECT_FALSE(fs::exists(store.dir / "state.json"));
  store.days.clear();  // as the action that clears the history does
  store.dirty_days.clear();
  EXPECT_TRUE(store.save());
  EXPECT_EQ(read_text(store.dir / "state.json"), engine::write_state(store.state));
}

TEST_F(Store, SpansOfDay) {
  store.days.put_day("2023-11-14", {span("late", kMidnight - 600'000, kMidnight + 1'200'000),
                                    span("early", kMidnight - 7'200'000, kMidnight - 3'600'000)});
  store.days.put_day("2023-11-15", {span("resumed", kMidnight + 3'600'000, kMidnight + 3'700'000)});
  // The open span is also stored (it was resumed); it is listed once, as it is now.
  Span open = span("resumed", kMidnight + 3'600'000, kMidnight + 4'000'000);
  store.state.tracker.open = open;
  auto list = store.spans_of_day("2023-11-15");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "late");
  EXPECT_EQ(list[1], open);

  store.state.tracker.open = span("young", kMidnight + 5'000'000, kMidnight + 5'015'000);
  list = store.spans_of_day("2023-11-15");
  ASSERT_EQ(list.size(), 2u);  // a 15 s open span is not listed
  EXPECT_EQ(list[1].id, "resumed");

  const auto cached = store.days.size();
  EXPECT_TRUE(store.spans_of_day("2023-11-5x").empty());
  EXPECT_EQ(store.days.size(), cached);
}

// Files written in Berlin, read in New York at the same instant: the local day lists every span
// that overlaps it, from the day files on both sides, each once; a span stored again under the
// other zone's day leaves the first one.
TEST_F(Store, DaysAreReadAcrossTimeZones) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // 2023-11-15 00:30 to 00:46 in Berlin is 2023-11-14 18:30 to 18:46 in New York.
  const std::int64_t start = kMidnight - 3'600'000 + 30 * 60'000;
  store.put_span(span("early", start, start + 10 * 60'000));
  store.put_span(span("resumed", start + 11 * 60'000, start + 16 * 60'000));
  ASSERT_TRUE(store.save());
  EXPECT_TRUE(fs::exists(store.history_dir / "2023-11-15.json"));

  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  store::Store other;
  other.dir = store.dir;
  other.history_dir = store.history_dir;
  auto ids = [&](const std::string& key) {
    std::vector<std::string> out;
    for (const auto& s : other.spans_of_day(key)) out.push_back(s.id);
    return out;
  };
  EXPECT_EQ(ids("2023-11-14"), (std::vector<std::string>{"early", "resumed"}));
  EXPECT_TRUE(ids("2023-11-15").empty());

  // The resumed span, closed after the zone changed, is stored under New York's day.
  other.put_span(span("resumed", start + 11 * 60'000, start + 20 * 60'000));
  ASSERT_TRUE(other.save());
  EXPECT_EQ(ids("2023-11-14"), (std::vector<std::string>{"early", "resumed"}));
  std::size_t stored = 0;
  for (const char* key : {"2023-11-14", "2023-11-15"}) {
    auto spans = store::read_day_file(store.history_dir / (std::string(key) + ".json"));
    ASSERT_TRUE(spans);
    for (const auto& s : *spans) stored += s.id == "resumed";
  }
  EXPECT_EQ(stored, 1u);
  setenv("TZ", "UTC0", 1);
  tzset();
}

TEST_F(Store, DayFilesReadWholeOrNotAtAll) {
  write_text(store.history_dir / "2023-11-10.json", "[]\n");
  write_text(store.history_dir / "2023-11-11.json", "[] trailing");
  EXPECT_TRUE(store.day("2023-11-10").empty());
  EXPECT_TRUE(store.day("2023-11-11").empty());
  // The unreadable file is kept aside, not overwritten by the next save.
  EXPECT_FALSE(fs::exists(store.history_dir / "2023-11-11.json"));
  int aside = 0;
  for (const auto& f : files(store.history_dir)) {
    if (f.string().starts_with("2023-11-11.json.unreadable-")) ++aside;
  }
  EXPECT_EQ(aside, 1);
}

TEST_F(Store, SpansInDaysStepsBackWholeDays) {
  store.days.put_day("2023-11-13", {span("a", 1, 2)});
  store.days.put_day("2023-11-15", {span("c", 3, 4)});
  auto list = store.spans_in_days(kMidnight + 1000, 2, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "a");
  EXPECT_EQ(list[1].id, "c");
}

// Every cut of a valid file loads without a crash, and what cannot be read is kept aside.
TEST_F(Store, TruncatedFilesAreSetAsideNotLost) {
  engine::Inner inner;
  inner.store.dir = store.dir;
  inner.store.history_dir = store.history_dir;
  inner.store.state.connection = engine::Connection{"https://x", {"d", "k", "n", "c"}, ""};
  inner.token = "t";
  engine::Observation obs;
  obs.app = "Editor \xE2\x80\x93 \xC3\xA9";
  obs.bundleId = "editor";
  obs.key = "editor";
  obs.title = "main.cc \"quoted\"";
  for (std::int64_t t = kMidnight; t < kMidnight + 60'000; t += 1000) engine::apply_observation(inner, obs, t);
  engine::close_span(inner, false, kMidnight + 60'000);
  inner.store.outbox_dirty = true;
  inner.store.dirty = true;
  ASSERT_TRUE(inner.store.save());

  struct File {
    fs::path path;
    std::function<bool()> load;  // true when it loaded something other than the default
  };
  const std::vector<File> targets = {
      {store.dir / "state.json",
       [&] { return store::load_state(store.dir, 7) != engine::State{}; }},
      {store.dir / "outbox.json", [&] { return !store::load_outbox(store.dir, 600'000, 7).empty(); }},
      {store.history_dir / "2023-11-15.json", [&] {
         store::Store fresh;
         fresh.history_dir = store.history_dir;
         return !fresh.day("2023-11-15").empty();
       }},
  };
  for (const auto& target : targets) {
    const std::string original = read_text(target.path);
    ASSERT_GT(original.size(), 100u) << target.path;
    ASSERT_TRUE(target.load()) << target.path;
    for (std::size_t cut = 0; cut < original.size(); ++cut) {
      write_text(target.path, original.substr(0, cut));
      fs::path aside = target.path;
      aside += ".unreadable-7";
      fs::remove(aside);
      EXPECT_FALSE(target.load()) << target.path << " cut at " << cut;
      // The day cache names the file with the clock, the others with the given time.
      bool kept = fs::exists(aside);
      for (const auto& f : files(target.path.parent_path())) {
        if (f.string().starts_with(target.path.filename().string() + ".unreadable-")) {
          kept = kept || read_text(target.path.parent_path() / f) == original.substr(0, cut);
          fs::remove(target.path.parent_path() / f);
        }
      }
      EXPECT_TRUE(kept) << target.path << " cut at " << cut;
    }
    // There but not readable at all (a folder in its place): set aside too, so that the next
    // save does not replace it.
    fs::remove(target.path);
    fs::create_directory(target.path);
    EXPECT_FALSE(target.load()) << target.path;
    EXPECT_FALSE(fs::exists(target.path)) << target.path;
    for (const auto& f : files(target.path.parent_path())) {
      if (f.string().starts_with(target.path.filename().string() + ".unreadable-")) {
        fs::remove_all(target.path.parent_path() / f);
      }
    }
    write_text(target.path, original);
  }
}

// Documents nested far too deep, as a hostile or broken writer leaves them, are unreadable
// files like any other: set aside whole, with defaults in their place.
TEST_F(Store, DeeplyNestedFilesAreSetAsideWhole) {
  const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
  const std::string deep_member = R"({"tracker":)" + std::string(600, '[') + std::string(600, ']') + "}";
  const std::vector<std::pair<fs::path, std::function<bool()>>> targets = {
      {store.dir / "state.json", [&] { return store::load_state(store.dir, 7) == engine::State{}; }},
      {store.dir / "outbox.json", [&] { return store::load_outbox(store.dir, 600'000, 7).empty(); }},
      {store.history_dir / "2023-11-15.json", [&] {
         store::Store fresh;
         fresh.history_dir = store.history_dir;
         return fresh.day("2023-11-15").empty();
       }},
  };
  for (const auto& [path, loads_default] : targets) {
    for (const std::string& text : {deep, deep_member}) {
      SCOPED_TRACE(path.filename().string() + " " + text.substr(0, 12));
      write_text(path, text);
      EXPECT_TRUE(loads_default());
      EXPECT_FALSE(fs::exists(path));
      int kept = 0;
      for (const auto& f : files(path.parent_path())) {
        if (!f.string().starts_with(path.filename().string() + ".unreadable-")) continue;
        kept += read_text(path.parent_path() / f) == text;
        fs::remove(path.parent_path() / f);
      }
      EXPECT_EQ(kept, 1);
    }
  }
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(Folders, NewFoldersArePrivateAndAFileInTheWayIsAnError) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  EXPECT_FALSE(store::make_private_dirs(dir / "a/b/c"));
  for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(dir / made), 0700u) << made;
  EXPECT_EQ(mode_of(dir.path()), 0755u);  // already there: left as it was
  EXPECT_FALSE(store::make_private_dirs(dir / "a/b"));

  write_text(dir / "file", "x");
  EXPECT_TRUE(store::make_private_dirs(dir / "file"));
  EXPECT_TRUE(store::make_private_dirs(dir / "file/below"));
}

TEST(Folders, APrivateTreeKeepsOwnerBitsFilesAndWhatLinksLeadTo) {
  TempDir dir;
  const fs::path root = dir / "app";
  fs::create_directories(root / "webview/storage");
  fs::create_directories(root / "owner-only-read");
  fs::create_directories(dir / "elsewhere");
  write_text(root / "webview/storage/db", "x");
  fs::create_directory_symlink(dir / "elsewhere", root / "link");
  for (const fs::path& p : {root, root / "webview", root / "webview/storage", dir / "elsewhere"}) {
    fs::permissions(p, fs::perms(0775));
  }
  fs::permissions(root / "webview/storage/db", fs::perms(0644));
  fs::permissions(root / "owner-only-read", fs::perms(0555));

  store::make_private_tree(root);
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "webview"), 0700u);
  EXPECT_EQ(mode_of(root / "webview/storage"), 0700u);
  EXPECT_EQ(mode_of(root / "owner-only-read"), 0500u);
  EXPECT_EQ(mode_of(root / "webview/storage/db"), 0644u);
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0775u);
  // A missing root is no error.
  store::make_private_tree(dir / "missing");
  fs::permissions(root / "owner-only-read", fs::perms(0700));
}

TEST_F(Store, OlderOutboxFormBecomesSessions) {
  write_text(store.dir / "outbox.json",
             engine::write_spans({span("1", 0, 30'000), span("2", 40'000, 70'000),
                                  span("3", 10'000'000, 10'030'000)}));
  auto outbox = store::load_outbox(store.dir, 600'000, 7);
  ASSERT_EQ(outbox.size(), 2u);
  EXPECT_EQ(outbox[0].spans.size(), 2u);
  EXPECT_EQ(outbox[1].spans.size(), 1u);
}

}  // namespace
