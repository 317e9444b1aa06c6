#include "observe/desktop_bus/mutter_idle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "observe/desktop_bus/bus.h"

namespace observe {
namespace {

using desktop_bus::Bus;
using desktop_bus::VariantPtr;
using Clock = std::chrono::steady_clock;

constexpr const char* kName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kInterface = "org.gnome.Mutter.IdleMonitor";
constexpr int kCallTimeoutMs = 1000;
// A monitor that does not answer in time (a Shell still starting, or too busy) is asked again,
// at first soon, then less and less often, for as long as it owns its name.
constexpr std::chrono::milliseconds kFirstRetry{500};
constexpr std::chrono::milliseconds kLastRetry{8000};

class MutterIdleSource final : public IdleSource {
 public:
  MutterIdleSource(std::unique_ptr<Bus> bus, double threshold_seconds)
      : bus_(std::move(bus)),
        threshold_ms_(static_cast<std::uint64_t>(std::max(1.0, threshold_seconds * 1000.0))) {
    Bus::Scope scope(*bus_);
    cancellable_ = g_cancellable_new();
    fired_ = g_dbus_connection_signal_subscribe(
        bus_->connection(), kName, kInterface, "WatchFired", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &MutterIdleSource::on_fired, this, nullptr);
    watch_ = g_bus_watch_name_on_connection(bus_->connection(), kName,
                                            G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &MutterIdleSource::on_appeared,
                                            &MutterIdleSource::on_vanished, this, nullptr);
  }

  ~MutterIdleSource() override {
    g_cancellable_cancel(cancellable_);
    g_bus_unwatch_name(watch_);
    g_dbus_connection_signal_unsubscribe(bus_->connection(), fired_);
    // The monitor drops our watches when our connection goes; removing them here only spares it
    // the wait when the bus outlives us.
    bus_->dispatch();
    g_object_unref(cancellable_);
  }

  std::optional<double> idle_seconds() override {
    {
      Bus::Scope scope(*bus_);
      bus_->dispatch();
      retry_due_calls();
    }
    switch (state_) {
      case State::Unknown: return std::nullopt;
      case State::Active: return 0.0;
      case State::Idle: {
        const std::chrono::duration<double> since = Clock::now() - idle_since_;
        return std::max(0.0, since.count());
      }
    }
    return std::nullopt;
  }

  bool awaiting_first_answer() override { return state_ == State::Unknown && !failed_; }

 private:
  enum class State { Unknown, Active, Idle };
  // The calls whose replies did not come, to be made again.
  enum Retry : unsigned { kIdleWatch = 1, kIdletime = 2 };

  // A call whose reply comes back to `done` in this source's context, unless cancelled.
  void call(const char* method, GVariant* parameters, const char* reply_type,
            GAsyncReadyCallback done) {
    g_dbus_connection_call(bus_->connection(), kName, kPath, kInterface, method, parameters,
                           G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kCallTimeoutMs, cancellable_, done, this);
  }

  void start() {
    present_ = true;
    idle_watch_ = 0;
    active_watch_ = 0;
    retry_ = 0;
    retry_after_ = kFirstRetry;
    add_idle_watch();
    get_idletime();
  }

  void add_idle_watch() {
    call("AddIdleWatch", g_variant_new("(t)", threshold_ms_), "(u)", &on_idle_watch_added);
  }
  void get_idletime() { call("GetIdletime", nullptr, "(t)", &on_idletime); }
  void add_active_watch() {
    call("AddUserActiveWatch", nullptr, "(u)", &on_active_watch_added);
  }

  // A call that got no reply: made again once its pause has passed.
  void failed(Retry which) {
    failed_ = true;
    if (!present_) return;
    if (retry_ == 0) next_try_ = Clock::now() + retry_after_;
    retry_ |= which;
  }

  void retry_due_calls() {
    if (retry_ == 0 || !present_ || Clock::now() < next_try_) return;
    const unsigned due = retry_;
    retry_ = 0;
    retry_after_ = std::min(retry_after_ * 2, kLastRetry);
    if (due & kIdleWatch) add_idle_watch();
    if ((due & kIdletime) && state_ == State::Unknown) get_idletime();
  }

  void become_idle(Clock::time_point since) {
    if (state_ == State::Idle) return;
    state_ = State::Idle;
    idle_since_ = since;
    active_watch_ = 0;
    add_active_watch();
  }

  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<MutterIdleSource*>(data)->start();
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<MutterIdleSource*>(data);
    self->present_ = false;
    self->failed_ = true;
    self->retry_ = 0;
    self->state_ = State::Unknown;
    self->idle_watch_ = 0;
    self->active_watch_ = 0;
  }

  static void on_idle_watch_added(GObject* source, GAsyncResult* result, gpointer data) {
    bool cancelled = false;
    VariantPtr reply = desktop_bus::finish_call(source, result, &cancelled);
    if (cancelled) return;
    auto* self = static_cast<MutterIdleSource*>(data);
    if (!reply) return self->failed(kIdleWatch);
    g_variant_get(reply.get(), "(u)", &self->idle_watch_);
  }

  static void on_active_watch_added(GObject* source, GAsyncResult* result, gpointer data) {
    bool cancelled = false;
    VariantPtr reply = desktop_bus::finish_call(source, result, &cancelled);
    if (cancelled) return;
    auto* self = static_cast<MutterIdleSource*>(data);
    if (!reply) {
      // Without a way to hear of new input, idle would never end: not knowing is the honest
      // answer, until the watch is set.
      self->state_ = State::Unknown;
      return self->failed(kIdletime);
    }
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    if (self->state_ == State::Idle) self->active_watch_ = id;
  }

  static void on_idletime(GObject* source, GAsyncResult* result, gpointer data) {
    bool cancelled = false;
    VariantPtr reply = desktop_bus::finish_call(source, result, &cancelled);
    if (cancelled) return;
    auto* self = static_cast<MutterIdleSource*>(data);
    if (!reply) return self->failed(kIdletime);
    if (self->state_ != State::Unknown) return;  // a watch fired first and knows better
    guint64 idle_ms = 0;
    g_variant_get(reply.get(), "(t)", &idle_ms);
    if (idle_ms >= self->threshold_ms_) {
      self->become_idle(Clock::now() - std::chrono::milliseconds(idle_ms - self->threshold_ms_));
    } else {
      self->state_ = State::Active;
    }
  }

  static void on_fired(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<MutterIdleSource*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    if (id == 0) return;
    if (id == self->idle_watch_) {
      self->become_idle(Clock::now());
    } else if (id == self->active_watch_) {
      self->active_watch_ = 0;
      self->state_ = State::Active;
    }
  }

  std::unique_ptr<Bus> bus_;
  std::uint64_t threshold_ms_;
  GCancellable* cancellable_ = nullptr;
  guint fired_ = 0;
  guint watch_ = 0;
  guint32 idle_watch_ = 0;
  guint32 active_watch_ = 0;
  State state_ = State::Unknown;
  Clock::time_point idle_since_{};
  bool present_ = false;  // the monitor owns its name
  // A call failed or the monitor went away; until then an unknown state is a first answer to come.
  bool failed_ = false;
  unsigned retry_ = 0;    // Retry bits
  Clock::time_point next_try_{};
  std::chrono::milliseconds retry_after_ = kFirstRetry;
};

}  // namespace

std::unique_ptr<IdleSource> make_mutter_idle_source(double threshold_seconds) {
  if (!(threshold_seconds > 0) || !std::isfinite(threshold_seconds)) return nullptr;
  auto bus = Bus::connect_session();
  if (!bus || !bus->has_owner(kName)) return nullptr;
  auto source = std::make_unique<MutterIdleSource>(std::move(bus), threshold_seconds);
  return source;
}

}  // namespace observe
