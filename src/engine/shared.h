// The engine state behind its one lock, the handle every thread holds, and the callback
// interface through which a change reaches the shell.
//
// Every section that may change what the snapshot shows ends in a publication: the snapshot is
// built under the lock, the lock is released, then the host is called. The host is never called
// with the lock held.
#pragma once

#include <chrono>
#include <cstdint>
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
  virtual void open_url(const std::string& url) = 0;
  virtual void set_launch_at_login(bool enabled) = 0;
  virtual void set_beta(bool enabled) = 0;
  virtual void check_updates() = 0;
};

// Hands `url` to the host's opener only when it starts with "https://" or "http://" (lower
// case, byte for byte); anything else is ignored.
void open_web_url(Host& host, const std::string& url);

struct LastReading {
  observe::FrontReading reading;
  bool ax_trusted = false;
};

struct Inner {
  store::Store store;
  std::optional<std::int64_t> flush_at;
  std::optional<api::ProjectCache> projects;
  std::string default_base_url;
  std::string version;
  std::string device_name;
  std::vector<std::string> own_app_ids;
  std::vector<agents::AgentContext> agent_contexts;
  std::optional<LastReading> last_reading;
  std::optional<std::string> token;
  std::int64_t next_sync_at = 0;
  std::int64_t next_refresh_at = 0;
  std::int64_t next_poll_at = 0;
  std::int64_t last_save_at = 0;
  std::map<std::string, observe::AutomationAccess> browser_access;
  bool idle = false;
  bool own_app_front = false;
  bool changed = true;
  std::uint64_t published = 0;  // sequence of the last snapshot built

  // A connection in the state and a device token.
  bool connected() const { return store.state.connection.has_value() && token.has_value(); }
};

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

 private:
  friend class Shared;
  Section(std::unique_lock<std::timed_mutex> lock, Inner* inner, Host* host)
      : lock_(std::move(lock)), inner_(inner), host_(host) {}
  void publish_now(std::int64_t now);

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
