// The update flow: a background loop that checks at start and then every 21,600 s or when
// woken, the beta channel beside the stable one, one downloaded and verified update kept
// pending, the restart question, installation after the tracker has been flushed, and the
// manual check with its dialogs.
//
// The desktop side is reached only through updater::Ui, which the shell layer implements.
// Failures leave one line on standard error ("kelvo: update check failed: …", "kelvo: beta
// update check failed: …", "kelvo: update install failed: …"); a failed manual check and a
// failed install also show a dialog.
//
// Locks: Pending and Wake each have their own mutex, held only to read, store or take, never
// across network work, a dialog or a Ui call; the flow never holds two of them at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "updater/facility.h"
#include "updater/manifest.h"

namespace updater {

inline constexpr std::chrono::seconds kLoopPeriod{21'600};

// The beta channel's manifest template on `release_host`.
std::string beta_endpoint(std::string_view release_host);

// An update found, downloaded and verified by a check.
struct PendingUpdate {
  Release release;
  std::string package;
};

// The one pending update. Storing a new one releases the old.
class Pending {
 public:
  std::optional<std::string> version() const;
  void store(PendingUpdate update);
  std::optional<PendingUpdate> take();
  // Releases the pending update when its version has a pre-release part; whether it did.
  bool release_prerelease();

 private:
  mutable std::mutex mutex_;
  std::optional<PendingUpdate> slot_;
};

// The flag that cuts the loop's wait short.
class Wake {
 public:
  enum class Reason { woken, timed_out };
  // Sets the flag and wakes the waiting loop.
  void wake();
  // Waits until the flag is set or `deadline` has passed (at once when either is already so);
  // the flag is false afterwards.
  Reason wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool flag_ = false;
};

// A native message dialog.
struct Dialog {
  std::string title;
  std::string message;
  std::string confirm = "OK";
  std::optional<std::string> cancel;
  bool operator==(const Dialog&) const = default;
};

// What the flow needs from the desktop. Every call may come from any thread (the updater
// thread, a manual-check thread, a restart-answer thread, or the main thread when the tray's
// update item runs install_and_restart), never with a flow lock held.
class Ui {
 public:
  virtual ~Ui() = default;
  // The `beta` preference, read in an engine section that ends with a conditional
  // publication.
  virtual bool beta_enabled() = 0;
  // Closes the open span as of now and publishes (the same flush the shell's exit runs).
  virtual void flush() = 0;
  // Rebuilds the tray from a fresh snapshot; its update item reads Flow::pending().
  virtual void refresh_tray() = 0;
  // Shows the dialog on the main thread (default kind) and returns at once. When it is
  // answered, `on_answer` (when set) runs with true for the confirming button, false for the
  // other one or a closed dialog, on any thread, and may block.
  virtual void show_dialog(Dialog dialog, std::function<void(bool confirmed)> on_answer) = 0;
};

// The texts.
Dialog restart_question(std::string_view version);
Dialog install_failure(std::string_view error, std::string_view maker_domain);
// The update is installed but the program could not start again in its place.
Dialog restart_failure(std::string_view error);
Dialog check_message(std::string message);
// A build without an update key: the line the loop writes once, and the manual check's answer.
inline constexpr std::string_view kNoSelfUpdateLine =
    "kelvo: this build does not update itself; to get a newer version, update it the way you installed it";
std::string no_self_update_message(std::string_view version);

// A channel's answer: an update, none, or an error.
using ChannelAnswer = std::expected<std::optional<Release>, std::string>;

// The choice between the stable answer and the beta update (none when the beta check found
// nothing, failed or was not asked): the stable error only when there is no beta update; both
// updates: the beta one when its version is greater or the only one that parses.
ChannelAnswer choose(ChannelAnswer stable, std::optional<Release> beta);

struct FlowSettings {
  std::string current_version;
  // False for a build that carries no update key: it never checks, and says so in plain words
  // once instead of failing every check.
  bool self_updating = true;
  // Named in the install-failure message as where to download the new version.
  std::string maker_domain;
  std::string beta_endpoint;
  UpdaterFactory make_updater;
  // Writes one line to standard error (unset: stderr itself).
  std::function<void(std::string_view line)> write_error;
};

// The compiled-in configuration: the running version, the maker's web domain (the API host
// without a leading "api."), the beta template on the release host and the real updater built
// from `updater` (for example with its `restart` wrapped to release desktop resources first).
FlowSettings settings_from_context(UpdaterConfig updater = config_from_context());

class Flow : public std::enable_shared_from_this<Flow> {
 public:
  static std::shared_ptr<Flow> create(FlowSettings settings, std::shared_ptr<Ui> ui);

  Pending& pending() { return pending_; }
  Wake& wake() { return wake_; }

  // One check on the calling thread: the found update's version, none, or the error. A found
  // update is downloaded, stored as pending (the tray refreshed) and the restart question
  // asked.
  std::expected<std::optional<std::string>, std::string> check_for_update();

  // The manual check on the calling thread: a failure and "nothing newer" end in a dialog.
  void manual_check();

  // The host operation: with an update pending, the restart question again; else a manual
  // check on a new thread (returns at once).
  void check_updates();

  // The host operation, after the preference is stored: false releases a pending pre-release
  // (and refreshes the tray); both wake the loop.
  void set_beta(bool enabled);

  // Asks the restart question; returns at once. "Restart now" runs install_and_restart on a
  // new thread; "Later" leaves the update pending.
  void prompt_restart(const std::string& version);

  // Takes the pending update (nothing pending: nothing happens), flushes, verifies it again,
  // installs it and restarts into it. A failure is reported and the update released; the
  // program keeps running.
  void install_and_restart();

  // One round of the loop: a check unless an update is pending, then the wait for a wake-up
  // or for kLoopPeriod after `now()` (read once the check is done). A build that does not
  // update itself checks nothing; its first round writes kNoSelfUpdateLine.
  Wake::Reason loop_round(const std::function<std::chrono::steady_clock::time_point()>& now);

  // The updater thread's body: rounds on the steady clock, forever.
  [[noreturn]] void update_loop();
  // Starts update_loop on a detached thread; an error when the thread cannot be started.
  std::expected<void, std::string> start_update_loop();

 private:
  Flow(FlowSettings settings, std::shared_ptr<Ui> ui);
  void write_error(const std::string& line) const;
  void on_prompt_result(bool restart_now);
  void fail_install(const std::string& error);

  FlowSettings settings_;
  std::shared_ptr<Ui> ui_;
  bool said_no_self_update_ = false;  // touched by the loop's thread only
  Pending pending_;
  Wake wake_;
};

}  // namespace updater
