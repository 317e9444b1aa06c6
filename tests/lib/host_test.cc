// The host over a recording desktop: the event before the tray, the newest snapshot on the
// tray whatever order publications arrive in, the update flow's side.
#include "lib/host.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using lib_test::kNow;
using testing::ElementsAre;
using testing::IsEmpty;

class RecordingDesktop : public lib::Desktop {
 public:
  void emit_changed() override { note("emit"); }
  void on_main(std::function<void()> task) override {
    if (defer) {
      queued.push_back(std::move(task));
    } else {
      task();
    }
  }
  void show_tray(const lib::TrayView& view) override {
    note("tray " + view.items[0].label);
    shown.push_back(view);
  }
  bool open_url(const std::string& url) override {
    note("open " + url);
    return true;
  }
  void set_login_item(bool enabled) override {
    note(std::string("login ") + (enabled ? "true" : "false"));
  }
  // Dialogs come from the update flow's own threads.
  void show_dialog(updater::Dialog dialog, std::function<void(bool)>) override {
    note("dialog " + dialog.title + ": " + dialog.message);
  }

  // The events once there are `count` of them (or after 10 s).
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    noted_.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    return events;
  }

  void run_queued() {
    auto tasks = std::move(queued);
    queued.clear();
    for (auto& task : tasks) task();
  }

  void note(std::string event) {
    std::lock_guard lock(mutex_);
    events.push_back(std::move(event));
    noted_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable noted_;
  bool defer = false;
  std::vector<std::function<void()>> queued;
  std::vector<std::string> events;
  std::vector<lib::TrayView> shown;
};

engine::Snapshot numbered(std::uint64_t sequence, const std::string& app) {
  engine::Snapshot s;
  engine::Span span;
  span.app = app;
  s.open = span;
  s.sequence = sequence;
  return s;
}

class Host : public testing::Test {
 protected:
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  std::shared_ptr<lib::AppHost> host = std::make_shared<lib::AppHost>(desktop);
};

TEST_F(Host, ChangeEmitsTheEventThenRedrawsTheTray) {
  host->changed(numbered(1, "Editor"), 60'000);
  EXPECT_THAT(desktop->events, ElementsAre("emit", "tray Now: Editor"));
  EXPECT_EQ(desktop->shown[0].title, " 0:01");
}

TEST_F(Host, AnOlderSnapshotNeverReplacesANewerOne) {
  host->changed(numbered(5, "Five"), 0);
  host->changed(numbered(3, "Three"), 0);
  host->changed(numbered(5, "Five again"), 0);
  EXPECT_THAT(desktop->events,
              ElementsAre("emit", "tray Now: Five", "emit", "emit", "tray Now: Five again"));

  // Drawings waiting for the main thread show the newest view when they run.
  desktop->events.clear();
  desktop->defer = true;
  host->changed(numbered(6, "Six"), 0);
  host->changed(numbered(7, "Seven"), 0);
  host->changed(numbered(4, "Four"), 0);
  desktop->run_queued();
  EXPECT_THAT(desktop->events,
              ElementsAre("emit", "emit", "emit", "tray Now: Seven", "tray Now: Seven"));
}

TEST_F(Host, TheTrayIsRedrawnOnlyWhenWhatItShowsChanges) {
  host->changed(numbered(1, "Editor"), 60'000);
  host->changed(numbered(2, "Editor"), 60'000);
  host->changed(numbered(3, "Editor"), 120'000);
  host->changed(numbered(4, "Browser"), 120'000);
  host->changed(numbered(5, "Editor"), 120'000);
  EXPECT_THAT(desktop->events, ElementsAre("emit", "tray Now: Editor", "emit", "emit",
                                           "tray Now: Editor", "emit", "tray Now: Browser",
                                           "emit", "tray Now: Editor"));
  EXPECT_EQ(desktop->shown[1].title, " 0:02");
}

TEST_F(Host, OpenerAndLoginItemAreHandedOn) {
  host->open_url("ftp://example.com/");
  host->set_launch_at_login(false);
  EXPECT_THAT(desktop->events, ElementsAre("open ftp://example.com/", "login false"));
}

// The engine, the host and the update flow wired as setup wires them.
class HostWithEngine : public lib_test::EngineTest {
 protected:
  // A fresh engine whose host is the AppHost.
  void wire(const std::function<void(engine::Inner&)>& prepare = {}) {
    engine::Inner inner = lib::load_engine(lib::EngineSeed{app_data(), base_url, "2.3.0", "test", {}}, clock);
    inner.changed = false;
    if (prepare) prepare(inner);
    engine_.emplace(std::move(inner), host_);
    auto ui = std::make_shared<lib::UpdateUi>(*engine_, host_, desktop_, [this] { return clock; });
    updater::FlowSettings settings;
    settings.current_version = "2.3.0";
    settings.maker_domain = "kelvo.example";
    settings.beta_endpoint = "https://releases.kelvo.example/beta";
    settings.make_updater = [](const auto&) -> std::expected<std::unique_ptr<updater::Updater>, std::string> {
      return std::unexpected(std::string("no updater in this test"));
    };
    settings.write_error = [](std::string_view) {};
    flow_ = updater::Flow::create(settings, ui);
    host_->set_flow(flow_);
    ui_ = ui;
  }
  // The program keeps host, flow and engine for its whole life; a test ends the cycle.
  void TearDown() override { host_->set_flow(nullptr); }

  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  std::shared_ptr<lib::AppHost> host_ = std::make_shared<lib::AppHost>(desktop_);
  std::optional<engine::Shared> engine_;
  std::shared_ptr<updater::Flow> flow_;
  std::shared_ptr<lib::UpdateUi> ui_;
};

TEST_F(HostWithEngine, TheTrayOffersAPendingUpdateAndLosesADroppedPreRelease) {
  wire();
  flow_->pending().store(updater::PendingUpdate{updater::Release{"2.0.0-rc.1", "", "", "", ""}, "bytes"});
  lib::refresh_tray(*engine_, *host_, clock);
  ASSERT_EQ(desktop_->shown.size(), 1u);
  EXPECT_EQ(desktop_->shown.back().items[desktop_->shown.back().items.size() - 2].label,
            "Restart to update to 2.0.0-rc.1");

  // Leaving the beta channel releases it and redraws the tray without the item.
  host_->set_beta(false);
  ASSERT_EQ(desktop_->shown.size(), 2u);
  for (const auto& item : desktop_->shown.back().items) EXPECT_NE(item.id, "update");
  EXPECT_FALSE(flow_->pending().version());

  // A stable pending update stays.
  flow_->pending().store(updater::PendingUpdate{updater::Release{"2.0.0+build.5", "", "", "", ""}, "bytes"});
  host_->set_beta(false);
  EXPECT_EQ(flow_->pending().version(), "2.0.0+build.5");
  EXPECT_EQ(desktop_->shown.size(), 2u);
}

TEST_F(HostWithEngine, RefreshRedrawsWithoutTheChangedFlagAndOutranksEarlierPublications) {
  wire([](engine::Inner& inner) { inner.changed = true; });
  // A publication that is still on its way when the refresh has drawn is dropped.
  engine::Snapshot early = engine::Shared::snapshot(*engine_->lock(), clock);
  early.sequence = 0;
  lib::refresh_tray(*engine_, *host_, clock);
  EXPECT_TRUE(engine_->lock()->changed) << "the flag is left to the next section";
  host_->changed(early, 0);
  EXPECT_EQ(desktop_->shown.size(), 1u);
}

TEST_F(HostWithEngine, FlushClosesTheOpenSpanAndPublishes) {
  wire([&](engine::Inner& inner) {
    inner.store.state.tracker.open = lib_test::span("s", "org.example.editor", kNow - 60'000, kNow - 1'000);
  });
  ui_->flush();
  EXPECT_FALSE(engine_->lock()->store.state.tracker.open);
  EXPECT_THAT(desktop_->events, ElementsAre("emit", "tray Tracking"));
  auto spans = store::read_day_file(history() / (store::day_key(kNow) + ".json"));
  ASSERT_TRUE(spans);
  EXPECT_EQ(spans->at(0).endedAt, kNow);
}

TEST_F(HostWithEngine, WithoutTheDisplayTheFlushSavesPublishesNothingAndNeverWaitsForever) {
  wire([&](engine::Inner& inner) {
    inner.store.state.tracker.open = lib_test::span("s", "org.example.editor", kNow - 60'000, kNow - 1'000);
  });
  {
    // Another thread keeps the lock: the flush gives up instead of hanging the exit.
    auto held = engine_->lock();
    std::thread other([&] { EXPECT_FALSE(lib::flush_unpublished(*engine_, kNow, std::chrono::milliseconds(20))); });
    other.join();
  }
  ASSERT_TRUE(lib::flush_unpublished(*engine_, kNow, std::chrono::seconds(1)));
  EXPECT_THAT(desktop_->events, IsEmpty());
  auto spans = store::read_day_file(history() / (store::day_key(kNow) + ".json"));
  ASSERT_TRUE(spans);
  EXPECT_EQ(spans->at(0).endedAt, kNow);
  EXPECT_THAT(testing_support::read_text(data() / "state.json"), testing::HasSubstr(R"("tracker":{"open":null)"));
}

TEST_F(HostWithEngine, TheFlowReadsTheBetaPreferenceAndGetsItsDialogsShown) {
  wire([](engine::Inner& inner) { inner.store.state.prefs.beta = true; });
  EXPECT_TRUE(ui_->beta_enabled());
  host_->check_updates();  // nothing pending: a manual check on a thread of its own
  EXPECT_THAT(desktop_->wait_for(1),
              ElementsAre("dialog Check for updates: Could not check for updates: no updater in "
                          "this test"));
}

}  // namespace
