// Running one Action: the page's "act" command and the tray's menu items both end here. Most
// variants change the engine under its lock, save and publish; the others hand the work to the
// server link, the update flow, the URL opener or a permission request. Nothing is reported
// back: every outcome shows in the state and the next snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "api/link.h"
#include "base/action.h"
#include "engine/shared.h"

namespace engine {

struct ActionContext {
  // The engine handle (link.engine), the device token store, HTTP clients and the clock; `now`
  // of every action is read from link.now().
  api::Link link;
  // Starts the one-shot thread that asks for a browser's permission, and returns at once.
  std::function<void(std::string bundle_id, Shared shared)> request_browser_access;
  // Asks the desktop to let the observer read window titles where the session has a way to
  // (GNOME on Wayland: our Shell extension); empty where titles need nothing.
  std::function<void()> request_window_titles;
};

// Runs `action` on the calling thread, which it may keep while the server link works. Host
// calls are made without the engine lock.
void run_action(ActionContext& context, Action action);

// The web app's base address: the stored connection's, else the configured default. Ends its
// section with a conditional publication.
std::string web_base_url(Shared& shared, std::int64_t now);

// The address "open-today" opens for `day` (which must have the form 2025-01-31): the base
// without trailing "/", then "/app/today?day=" and the day; none for a day of another form.
std::optional<std::string> today_url(std::string_view base, std::string_view day);

}  // namespace engine
