// Which idle notification the protocol reader asks for, against a compositor of the test's own
// (libwayland-server over a socket pair): ext-idle-notify's input notification wherever the
// compositor offers version 2, since only that one ignores idle inhibitors; its plain one on
// version 1. No compositor on Debian 12 offers version 2, so this one plays it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <wayland-server.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ext-idle-notify-v1-server-protocol.h"
#include "observe/wayland/wayland_sources.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;

using test_support::eventually;

// A seat and ext_idle_notifier_v1 at one version, on a thread of their own. It notes which
// notification its one client asked for and sends idled/resumed on it when told.
class IdleCompositor {
 public:
  explicit IdleCompositor(std::uint32_t notifier_version) {
    display_ = wl_display_create();
    wl_global_create(display_, &wl_seat_interface, 1, this, &IdleCompositor::bind_seat);
    wl_global_create(display_, &ext_idle_notifier_v1_interface,
                     static_cast<int>(notifier_version), this, &IdleCompositor::bind_notifier);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    wl_client_create(display_, fds[0]);
    client_fd_ = fds[1];
    thread_ = std::thread([this] { run(); });
  }
  ~IdleCompositor() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
  }

  // A connection to it, made as the program makes one (WAYLAND_SOCKET names a connected socket).
  std::shared_ptr<observe::wayland::Connection> connect() {
    setenv("WAYLAND_SOCKET", std::to_string(client_fd_).c_str(), 1);
    auto connection = observe::wayland::Connection::open();
    unsetenv("WAYLAND_SOCKET");
    return connection;
  }

  // "input", "plain", or "" before any request.
  std::string requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  void say_idled() { pending_ = Event::Idled; }
  void say_resumed() { pending_ = Event::Resumed; }

 private:
  enum class Event { None, Idled, Resumed };

  void run() {
    wl_event_loop* loop = wl_display_get_event_loop(display_);
    while (!stop_) {
      wl_event_loop_dispatch(loop, 10);
      const Event event = pending_.exchange(Event::None);
      if (notification_ && event == Event::Idled) {
        ext_idle_notification_v1_send_idled(notification_);
      } else if (notification_ && event == Event::Resumed) {
        ext_idle_notification_v1_send_resumed(notification_);
      }
      wl_display_flush_clients(display_);
    }
  }

  static void bind_seat(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* seat =
        wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(seat, &kSeat, nullptr, nullptr);
  }

  static void bind_notifier(wl_client* client, void* data, std::uint32_t version,
                            std::uint32_t id) {
    wl_resource* notifier = wl_resource_create(client, &ext_idle_notifier_v1_interface,
                                               static_cast<int>(version), id);
    wl_resource_set_implementation(notifier, &kNotifier, data, nullptr);
  }

  void notification(wl_resource* notifier, std::uint32_t id, const char* kind) {
    notification_ = wl_resource_create(wl_resource_get_client(notifier),
                                       &ext_idle_notification_v1_interface,
                                       wl_resource_get_version(notifier), id);
    wl_resource_set_implementation(notification_, &kNotification, this,
                                   [](wl_resource* r) {
                                     static_cast<IdleCompositor*>(wl_resource_get_user_data(r))
                                         ->notification_ = nullptr;
                                   });
    std::lock_guard lock(mutex_);
    requested_ = kind;
  }

  static void destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
  static void no_device(wl_client*, wl_resource*, std::uint32_t) {}

  static constexpr struct wl_seat_interface kSeat = {no_device, no_device, no_device, destroy};
  static constexpr struct ext_idle_notifier_v1_interface kNotifier = {
      destroy,
      [](wl_client*, wl_resource* notifier, std::uint32_t id, std::uint32_t, wl_resource*) {
        static_cast<IdleCompositor*>(wl_resource_get_user_data(notifier))
            ->notification(notifier, id, "plain");
      },
      [](wl_client*, wl_resource* notifier, std::uint32_t id, std::uint32_t, wl_resource*) {
        static_cast<IdleCompositor*>(wl_resource_get_user_data(notifier))
            ->notification(notifier, id, "input");
      },
  };
  static constexpr struct ext_idle_notification_v1_interface kNotification = {destroy};

  wl_display* display_ = nullptr;
  int client_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::atomic<Event> pending_ = Event::None;
  wl_resource* notification_ = nullptr;  // the compositor thread's
  std::mutex mutex_;
  std::string requested_;
};

TEST(WaylandIdleProtocol, AsksForInputIdleWhereOfferedAndReadsIt) {
  struct Case {
    std::uint32_t version;
    const char* requested;
  };
  for (const Case c : {Case{2, "input"}, Case{1, "plain"}}) {
    SCOPED_TRACE(c.version);
    IdleCompositor compositor(c.version);
    auto connection = compositor.connect();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->has_input_idle(), c.version >= 2);

    auto idle = observe::wayland::make_protocol_idle_source(connection, 60);
    ASSERT_TRUE(idle);
    EXPECT_TRUE(eventually([&] { return compositor.requested() == c.requested; }))
        << compositor.requested();
    EXPECT_EQ(idle->idle_seconds(), 0.0);
    compositor.say_idled();
    EXPECT_TRUE(eventually([&] { return idle->idle_seconds().value_or(0) >= 60; }));
    compositor.say_resumed();
    EXPECT_TRUE(eventually([&] { return idle->idle_seconds() == 0.0; }));
  }
}

}  // namespace
