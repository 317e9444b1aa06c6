// The seams between a desktop session's own readers and the observer's Readings: a source of the
// front window as the compositor (or the X server) reports it, and a source of idle time. A
// session's Readings are put together from one of each; a source that cannot see says so and is
// never taken for "nothing in front" or "active".
//
// Every source belongs to the observer thread and is polled once per cycle: an event-driven
// source dispatches what arrived since the last poll without blocking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace observe {

// One toplevel window as its compositor describes it. Texts are valid UTF-8.
struct ToplevelWindow {
  std::string app_id;    // Wayland app_id, or the X11 WM_CLASS class; may be empty
  std::string instance;  // the X11 WM_CLASS instance where known, else empty
  std::string title;
  std::optional<std::int64_t> pid;
  bool xwayland = false;  // an X11 client of the compositor's XWayland
  bool operator==(const ToplevelWindow&) const = default;
};

class WindowSource {
 public:
  virtual ~WindowSource() = default;
  // Whether this source can see the front window now (connected, extension loaded, …).
  virtual bool available() = 0;
  // The focused window; none when nothing is focused or the source cannot see.
  virtual std::optional<ToplevelWindow> focused() = 0;
  // Every open toplevel (for meeting detection); empty when the source cannot see.
  virtual std::vector<ToplevelWindow> windows() = 0;
};

class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // Seconds since the last input as far as this source can tell: a source that is told only
  // when a registered threshold passes gives at least that threshold once it has passed, and 0
  // before. None when idle time cannot be read at all.
  virtual std::optional<double> idle_seconds() = 0;
  // True while the source has asked and not yet heard back, with nothing failed so far (a reader
  // starting up): an unknown idle time then is no failure to report.
  virtual bool awaiting_first_answer() { return false; }
};

}  // namespace observe
