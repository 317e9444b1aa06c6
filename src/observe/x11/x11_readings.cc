#include "observe/x11/x11_readings.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "base/text.h"
#include "observe/linux_apps.h"

namespace observe::x11 {
namespace {

template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }  // NOLINT: xcb replies are malloc'd
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Text properties are read up to this many 32-bit units (16 KB): more than any title shows.
constexpr std::uint32_t kTextUnits = 4096;
constexpr std::uint32_t kClientListUnits = 4096;

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
};

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// WM_CLASS: the instance name, a NUL, the class name, a NUL.
std::optional<std::string> class_app_id(const std::optional<Property>& wm_class,
                                        std::string* class_name) {
  if (!wm_class || wm_class->format != 8) return std::nullopt;
  const std::string& raw = wm_class->bytes;
  const auto first_nul = raw.find('\0');
  const std::string instance = latin1_to_utf8(raw.substr(0, first_nul));
  std::string klass;
  if (first_nul != std::string::npos) {
    const std::string rest = raw.substr(first_nul + 1);
    klass = latin1_to_utf8(rest.substr(0, rest.find('\0')));
  }
  if (class_name) *class_name = klass.empty() ? instance : klass;
  return app_id_for_class(instance, klass);
}

// Xlib reports a lost connection to one process-wide handler, whose default ends the process.
// Ours lets Xlib go on for our own idle connections (their per-display exit handler records the
// loss) and passes every other display to the handler that was there before.
class IoErrorRoute {
 public:
  static IoErrorRoute& get() {
    static auto* route = new IoErrorRoute();  // never destroyed: Xlib may call it at exit
    return *route;
  }
  void add(Display* display) {
    std::lock_guard lock(mutex_);
    ours_.insert(display);
  }
  void remove(Display* display) {
    std::lock_guard lock(mutex_);
    ours_.erase(display);
  }

 private:
  IoErrorRoute() { previous_ = XSetIOErrorHandler(&IoErrorRoute::handle); }
  static int handle(Display* display) {
    IoErrorRoute& route = get();
    {
      std::lock_guard lock(route.mutex_);
      if (route.ours_.contains(display)) return 0;
    }
    return route.previous_ ? route.previous_(display) : 0;
  }
  std::mutex mutex_;
  std::set<Display*> ours_;
  XIOErrorHandler previous_ = nullptr;
};

}  // namespace

struct X11Readings::Connection {
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t active_window = XCB_ATOM_NONE;
  xcb_atom_t client_list = XCB_ATOM_NONE;
  xcb_atom_t wm_pid = XCB_ATOM_NONE;
  xcb_atom_t wm_name = XCB_ATOM_NONE;
  xcb_atom_t utf8_string = XCB_ATOM_NONE;

  ~Connection() {
    if (conn) xcb_disconnect(conn);
  }
  bool ok() const { return conn && xcb_connection_has_error(conn) == 0; }

  static std::unique_ptr<Connection> open(const std::string& display) {
    auto c = std::make_unique<Connection>();
    int screen_number = 0;
    c->conn = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
    if (!c->ok()) return nullptr;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c->conn));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return nullptr;
    c->root = screens.data->root;

    constexpr std::array<std::string_view, 5> names = {
        "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies;
    for (std::size_t i = 0; i < names.size(); ++i) {
      cookies[i] = xcb_intern_atom(c->conn, 0, static_cast<std::uint16_t>(names[i].size()),
                                   names[i].data());
    }
    std::array<xcb_atom_t, names.size()> atoms{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      xcb_generic_error_t* error = nullptr;
      Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c->conn, cookies[i], &error));
      std::free(error);
      if (!reply) return nullptr;
      atoms[i] = reply->atom;
    }
    c->active_window = atoms[0];
    c->client_list = atoms[1];
    c->wm_pid = atoms[2];
    c->wm_name = atoms[3];
    c->utf8_string = atoms[4];
    return c;
  }

  xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                std::uint32_t units) {
    return xcb_get_property(conn, 0, window, property, type, 0, units);
  }

  // The property's value; none when the request failed (a window that is gone) or the window
  // does not have it (or has it with another type than asked for).
  std::optional<Property> answer(xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, &error));
    std::free(error);
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    Property p;
    p.type = reply->type;
    p.format = reply->format;
    const auto length = xcb_get_property_value_length(reply.get());
    if (length < 0) return std::nullopt;
    p.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                   static_cast<std::size_t>(length));
    return p;
  }

  static std::optional<std::uint32_t> first_card32(const std::optional<Property>& p) {
    if (!p || p->format != 32 || p->bytes.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, p->bytes.data(), sizeof value);
    return value;
  }
};

// The idle time comes from Xlib's XScreenSaver binding, on a connection of its own whose loss
// is recorded instead of ending the process.
struct X11Readings::Idle {
  Display* display = nullptr;
  XScreenSaverInfo* info = nullptr;
  bool broken = false;

  ~Idle() {
    if (info) XFree(info);
    if (display) {
      XCloseDisplay(display);
      IoErrorRoute::get().remove(display);
    }
  }

  static void on_io_error(Display*, void* self) { static_cast<Idle*>(self)->broken = true; }

  static std::unique_ptr<Idle> open(const std::string& name) {
    auto idle = std::make_unique<Idle>();
    idle->display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!idle->display) return nullptr;
    XSetIOErrorExitHandler(idle->display, &Idle::on_io_error, idle.get());
    IoErrorRoute::get().add(idle->display);
    int event_base = 0;
    int error_base = 0;
    if (!XScreenSaverQueryExtension(idle->display, &event_base, &error_base)) return nullptr;
    idle->info = XScreenSaverAllocInfo();
    if (!idle->info) return nullptr;
    return idle;
  }
};

X11Readings::X11Readings(Options options) : options_(std::move(options)) {}
X11Readings::~X11Readings() = default;

X11Readings::Connection* X11Readings::connection() {
  if (!connection_ || !connection_->ok()) connection_ = Connection::open(options_.display);
  return connection_.get();
}

std::optional<FrontApp> X11Readings::front_app() {
  Connection* c = connection();
  if (!c) return std::nullopt;
  const auto active = Connection::first_card32(
      c->answer(c->ask(c->root, c->active_window, XCB_ATOM_WINDOW, 1)));
  if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
  const auto class_cookie = c->ask(*active, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kTextUnits);
  const auto pid_cookie = c->ask(*active, c->wm_pid, XCB_ATOM_CARDINAL, 1);
  const auto wm_class = c->answer(class_cookie);
  const auto pid = Connection::first_card32(c->answer(pid_cookie));
  // A window that is gone has no properties at all: there is no front application.
  if (!wm_class && !pid) return std::nullopt;

  FrontApp app;
  app.handle = *active;
  std::string class_name;
  app.bundle_id = class_app_id(wm_class, &class_name);
  if (!class_name.empty()) app.name = class_name;
  if (pid && *pid != 0) app.pid = static_cast<std::int64_t>(*pid);
  return app;
}

bool X11Readings::trusted() { return connection_ && connection_->ok(); }

bool X11Readings::mic_in_use() { return alsa_capture_running(options_.asound_root); }

FrontWindow X11Readings::front_window(const FrontApp& app) {
  FrontWindow window;
  if (!connection_ || !connection_->ok() || app.handle == 0) return window;
  Connection& c = *connection_;
  const auto xid = static_cast<xcb_window_t>(app.handle);
  const auto net_cookie = c.ask(xid, c.wm_name, c.utf8_string, kTextUnits);
  const auto old_cookie = c.ask(xid, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTextUnits);
  const auto net_name = c.answer(net_cookie);
  const auto old_name = c.answer(old_cookie);
  std::string title;
  if (net_name && net_name->format == 8) {
    title = net_name->bytes;
  } else if (old_name && old_name->format == 8) {
    title = old_name->type == XCB_ATOM_STRING ? latin1_to_utf8(old_name->bytes) : old_name->bytes;
  }
  // A title cut at the read limit, or written in a foreign encoding, still reads as UTF-8.
  if (!title.empty()) window.title = engine::valid_utf8(title);
  return window;
}

std::vector<std::string> X11Readings::meeting_apps() {
  Connection* c = connection_ && connection_->ok() ? connection_.get() : nullptr;
  if (!c) return {};
  const auto list = c->answer(c->ask(c->root, c->client_list, XCB_ATOM_WINDOW, kClientListUnits));
  if (!list || list->format != 32) return {};
  std::vector<xcb_window_t> windows(list->bytes.size() / 4);
  std::memcpy(windows.data(), list->bytes.data(), windows.size() * 4);
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (auto w : windows) cookies.push_back(c->ask(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kTextUnits));
  std::vector<std::string> ids;
  for (auto cookie : cookies) {
    if (auto id = class_app_id(c->answer(cookie), nullptr)) ids.push_back(std::move(*id));
  }
  return running_meeting_apps(std::move(ids));
}

double X11Readings::idle_seconds() {
  if (!idle_ || idle_->broken) idle_ = Idle::open(options_.display);
  if (!idle_) return 0;
  if (!XScreenSaverQueryInfo(idle_->display, DefaultRootWindow(idle_->display), idle_->info) ||
      idle_->broken) {
    return 0;
  }
  return static_cast<double>(idle_->info->idle) / 1000.0;
}

}  // namespace observe::x11
