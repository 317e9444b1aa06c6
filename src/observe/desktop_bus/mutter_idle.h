// Idle time on GNOME (Mutter) through org.gnome.Mutter.IdleMonitor on the session bus: the
// program registers its threshold as an idle watch and, once that has fired, a one-shot
// user-active watch; it learns of idle and of new input from the watches' signals rather than
// asking for the idle time every second. Works without any extension.
//
// This is input idle: Mutter's core monitor is reset by input events (and by a wake from suspend
// or a change of power source), not by a window that holds off the screen saver: Mutter passes
// such a window's inhibitor on to the screen saver service (org.freedesktop.ScreenSaver), where a
// browser's or a video player's own request goes too; it holds off blanking, not this count.
#pragma once

#include <memory>

#include "observe/window_sources.h"

namespace observe {

// None when the session bus has no Mutter idle monitor. The source answers none while the
// monitor is gone from the bus (Mutter restarting) and until its first answer.
std::unique_ptr<IdleSource> make_mutter_idle_source(double threshold_seconds);

}  // namespace observe
