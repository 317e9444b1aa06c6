// The observer thread over the real engine, X11 readings on a private Xvfb and a temporary data
// folder: the one test that takes real time (about 25 s).
#include <gtest/gtest.h>

#include "observe/x11/x11_readings.h"
#include "observe/xvfb.h"

#include <atomic>
#include <thread>

#include "base/clock.h"
#include "engine/tracker.h"
#include "observe/observer.h"
#include "observe/steps.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace {

struct CountingHost final : engine::Host {
  std::atomic<int> changes{0};
  void changed(const engine::Snapshot&, std::int64_t) override { ++changes; }
  bool open_url(const std::string&) override { return true; }
  void set_launch_at_login(bool) override {}
  void set_beta(bool) override {}
  void check_updates() override {}
};

TEST(ObserverOnX11, RecordsTheActiveWindowIntoTheDayFile) {
  testing_support::Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  testing_support::Desktop desktop(server.display());
  desktop.set_active(desktop.window(
      {"Alacritty", "Alacritty", "notes.txt \xE2\x80\x94 vim", std::nullopt, 4242}));

  testing_support::TempDir data;
  std::filesystem::create_directories(data / "history");
  engine::Inner inner;
  inner.store.dir = data.path();
  inner.store.history_dir = data / "history";
  inner.own_app_ids = {"com.electron.kelvo-desktop", "kelvo-desktop", "kelvo desktop",
                       "kelvo-desktop.exe", "kelvo desktop.exe"};
  auto host = std::make_shared<CountingHost>();
  const engine::Shared shared(std::move(inner), host);

  observe::x11::X11Readings readings({server.display(), data / "no-asound"});
  observe::SystemTabs tabs;
  {
    std::jthread observer([&](std::stop_token stop) {
      observe::observer_loop(shared, readings, tabs, observe::program_steps(), stop);
    });
    std::this_thread::sleep_for(std::chrono::seconds(25));
  }  // stops and joins the loop

  EXPECT_TRUE(std::filesystem::exists(data / "state.json"));  // the periodic save
  {
    auto section = shared.lock();
    ASSERT_TRUE(section->store.state.tracker.open);
    // What the program does at exit: close the open span, which commits and saves it.
    const std::int64_t now = engine::now_ms();
    engine::close_span(*section, false, now);
    section.publish_if_changed(now);
  }
  std::vector<engine::Span> spans;
  for (const auto& file : std::filesystem::directory_iterator(data / "history")) {
    auto day = store::read_day_file(file.path());
    ASSERT_TRUE(day) << file.path();
    spans.insert(spans.end(), day->begin(), day->end());
  }
  ASSERT_EQ(spans.size(), 1u);
  const engine::Span& span = spans[0];
  EXPECT_EQ(span.bundleId, "org.alacritty");
  EXPECT_EQ(span.app, "Alacritty");
  EXPECT_EQ(span.title, "notes.txt \xE2\x80\x94 vim");
  EXPECT_EQ(span.context.category, "code");
  EXPECT_GE(span.endedAt - span.startedAt, 20'000);
  EXPECT_LE(span.endedAt - span.startedAt, 30'000);
  EXPECT_GE(host->changes.load(), 2);  // the first reading, the span becoming visible
}

}  // namespace
