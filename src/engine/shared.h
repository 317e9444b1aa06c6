// The engine state behind its one lock, the handle every thread holds, and the callback
// interface through which a change reaches the shell.
//
// Every section that may change what the snapshot shows ends in a publication: the snapshot is
// built under the lock, the lock is released, then the host is called. The host is never called
// with the lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/agent_context.h"
#include "base/project_cache.h"
#include "engine/snapshot.h"
#include "base/front_reading.h"
#include "store/store.h"

namespace engine {

// The shell's side. None of these report back to the engine.
class Host {
 public:
  virtual ~Host() = default;
  virtual void changed(const Snapshot& snapshot, std::int64_t today_ms) = 0;
  // True once a handler (the default browser) was started for the address.
  virtual bool open_url(const std::string& url) = 0;
  virtual void set_launch_at_login(bool enabled) = 0;
  virtual void set_beta(bool enabled) = 0;
  virtual void check_updates() = 0;
};

// Hands `url` to the host's opener only when it starts with "https://" or "http://" (lower
// case, byte for byte); anything else is ignored. True when the opener started a handler.
bool open_web_url(Host& host, const std::string& url);

struct LastReading {
  observe::FrontReading reading;
  bool ax_trusted = false;
  // What the readings cannot see, in plain words, as the window and the tray show it: only once
  // the readings have given it for longer than a moment (nothing is recorded then).
  std::optional<std::string> notice;
};

// The observer's memory of the readings' notices (see observe::observe_locked).
struct NoticeMemory {
  std::optional<std::string> read;  // the notice of the last cycle
  std::int64_t read_since = 0;      // since when it has been read without a break
  std::optional<std::string> printed;  // the notice printed last, while its cause lasts
  std::int64_t printed_read_at = 0;    // the last cycle that read that notice
};

struct Inner;

// Wakes a thread whose work falls due at a time the engine state decides (the network loop):
// the thread plans its next wake-up under the lock and sleeps without it; every section that
// ends with the work due earlier than planned (a pairing begun, a connection made, a flush
// asked for) rings the alarm, so the thread sleeps exactly until it has work.
class Alarm {
 public:
  // When the work is next due (epoch milliseconds, the engine's clock); none: not until the
  // state changes.
  using DueAt = std::function<std::optional<std::int64_t>(const Inner&)>;
  explicit Alarm(DueAt due_at) : due_at_(std::move(due_at)) {}

  // Under the engine lock: the wake-up is planned for when the work is due now.
  void plan(const Inner& inner);
  // Under the engine lock, at the end of every section: rings when the work is due earlier
  // than planned.
  void check(const Inner& inner);
  // Without the engine lock: sleeps until `earliest` (the thread's least spacing between
  // rounds), then until the planned time comes on `clock`, moved earlier by rings. Each sleep
  // is measured on the monotonic clock from the planned time's distance, so a wall-clock step
  // during it neither stretches nor cuts it; a step is caught up with by the ring of the
  // section that moves the due times (follow_clock). After a day it returns all the same, for
  // the owner to look again.
  void wait(const std::function<std::int64_t()>& clock,
            std::chrono::steady_clock::time_point earliest);

 private:
  DueAt due_at_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::int64_t> planned_;
  bool moved_ = false;
};

// A reading of both clocks, taken together.
struct ClockPair {
  std::int64_t wall = 0;
  std::int64_t mono = 0;
};

struct Inner {
  store::Store store;
  // Rung when a section ends with its thread's work due earlier than it planned.
  std::shared_ptr<Alarm> network_alarm;
  std::optional<std::int64_t> flush_at;
  std::optional<api::ProjectCache> projects;
  std::string default_base_url;
  std::string version;
  std::string device_name;
  std::vector<std::string> own_app_ids;
  std::vector<agents::AgentContext> agent_contexts;
  std::optional<LastReading> last_reading;
  std::optional<std::string> token;
  // The log-in page's address when no browser could be opened for it (the sign-in area shows it).
  std::optional<std::string> unopened_url;
  std::int64_t next_sync_at = 0;
  std::int64_t next_refresh_at = 0;
  std::int64_t next_poll_at = 0;
  std::int64_t last_save_at = 0;
  // The clocks at the last follow_clock, to tell a wall-clock step from time passing.
  std::optional<ClockPair> clocks_seen;
  // The local day the day cache was last trimmed for.
  std::string cache_day;
  std::map<std::string, observe::AutomationAccess> browser_access;
  bool idle = false;
  bool own_app_front = false;
  // Since when the observer has not seen what the user does (no front application, or idle time
  // unknown); none while it sees.
  std::optional<std::int64_t> unseen_since;
  NoticeMemory notices;
  bool changed = true;
  std::uint64_t published = 0;  // sequence of the last snapshot built

  // A connection in the state and a device token.
  bool connected() const { return store.state.connection.has_value() && token.has_value(); }
};

// The wall clock stepped by more than this between two readings (beyond what the monotonic
// clock moved) counts as a step; less is ordinary drift.
inline constexpr std::int64_t kClockStepMs = 2000;

// Keeps the periodic duties on the monotonic clock while their due times are written in wall-
// clock milliseconds: when the wall clock moved by more (or less) than the monotonic clock since
// the last call, every pending due time (the last save, the network steps, a requested flush)
// moves with the step, so each duty falls due at its normal interval from the step. A suspend
// counts as a step forward (the monotonic clock stands still meanwhile). Returns the step
// (0 when none). Records keep their wall-clock stamps: nothing stored is moved.
std::int64_t follow_clock(Inner& inner, ClockPair now);

// At the first section of a new local day: drops from the day cache the days that neither the
// snapshot (the last 31 days), nor the view of today and its neighbours, nor a pending save
// needs. Days the page asked for come back from their files when asked again.
void trim_day_cache(Inner& inner, std::int64_t now);

class Shared;

// Exclusive access to the engine for one section. End it with publish_if_changed(),
// publish() or release(); a section that is destroyed without one just releases the lock
// (a read-only section).
class Section {
 public:
  Inner& operator*() { return *inner_; }
  Inner* operator->() { return inner_; }

  // Conditional publication: when the changed flag is set, clears it, builds the snapshot and
  // today's total, releases the lock and calls the host.
  void publish_if_changed(std::int64_t now);
  // Unconditional publication, for a section that certainly changed what the snapshot shows.
  void publish(std::int64_t now);
  void release();

  Section(Section&&) = default;
  ~Section() { release(); }

 private:
  friend class Shared;
  Section(std::unique_lock<std::timed_mutex> lock, Inner* inner, Host* host)
      : lock_(std::move(lock)), inner_(inner), host_(host) {}
  void publish_now(std::int64_t now);

  // Before the lock is given up: a sleeping thread whose work fell due is woken.
  void ring_alarms();

  std::unique_lock<std::timed_mutex> lock_;
  Inner* inner_;
  Host* host_;
};

class Shared {
 public:
  Shared(Inner inner, std::shared_ptr<Host> host);

  Section lock() const;
  // For the last work of a process that is going down: none when the lock is not free within
  // `limit` (another thread may hold it for good).
  std::optional<Section> try_lock_for(std::chrono::milliseconds limit) const;
  Host& host() const { return *host_; }

  // The snapshot and today's total, built under the lock (they may load days into the cache).
  static Snapshot snapshot(Inner& inner, std::int64_t now);
  static std::int64_t today_total_ms(store::Store& store, std::int64_t now);

 private:
  struct Guarded {
    std::timed_mutex mutex;
    Inner inner;
  };
  std::shared_ptr<Guarded> guarded_;
  std::shared_ptr<Host> host_;
};

}  // namespace engine
