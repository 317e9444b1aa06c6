// Environment that the toolkit reads when it starts, set for this program and not for the
// programs it starts.
#pragma once

#include <gio/gio.h>

namespace shell {

// The window is painted on the CPU and the program draws nothing with GL, yet GTK probes GLX
// when it opens the display, which loads the GL driver (and the compiler it links) before setup
// can run; and WebKit's DMA-BUF renderer, which only serves GPU compositing, asks GTK for a GL
// context and warns when it gets none. Asks GTK not to use GL (GDK_GL) and WebKit not to start
// that renderer (WEBKIT_DISABLE_DMABUF_RENDERER), each unless the user set it. Call before GTK
// starts and before any other thread runs.
void keep_toolkit_off_gl();

// A launch context for the programs the user meets through us (the browser): without what
// keep_toolkit_off_gl() set. Free with g_object_unref.
GAppLaunchContext* launch_context_for_others();

}  // namespace shell
