#include "observe/x11/x11_readings.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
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
constexpr std::uint32_t kSupportedUnits = 1024;  // atoms: window managers list a hundred or two
// How far up from the focus window its client is looked for; windows nest a few levels deep.
constexpr int kMaxFocusDepth = 32;
// How many owners up a dialog's application is looked for (a dialog of a dialog of a window).
constexpr std::size_t kMaxOwnerDepth = 4;
// The server writes each reply (and each reply's value) to the socket on its own, and every
// write wakes a reader that waits on the socket: a round of a dozen requests would wake the
// thread a dozen times. Given this long to answer the whole round first, the thread wakes once;
// a slower server only costs the wake-ups again.
constexpr auto kRoundAnswerTime = std::chrono::milliseconds(3);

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

// A text property by its type: UTF8_STRING as it is, STRING as Latin-1, any other encoding
// (COMPOUND_TEXT above all) through `convert`. Empty when absent or not text.
template <typename Convert>
std::string text_of(const std::optional<Property>& property, xcb_atom_t utf8_string,
                    const Convert& convert) {
  if (!property || property->format != 8 || property->bytes.empty()) return {};
  if (property->type == utf8_string) return property->bytes;
  if (property->type == XCB_ATOM_STRING) return latin1_to_utf8(property->bytes);
  return convert(*property);
}

// WM_CLASS: the instance name, a NUL, the class name, a NUL; both Latin-1. None when it is not
// text.
struct ClassNames {
  std::string instance;
  std::string klass;
};
std::optional<ClassNames> class_names(const std::optional<Property>& wm_class) {
  if (!wm_class || wm_class->format != 8) return std::nullopt;
  const std::string_view raw = wm_class->bytes;
  const auto first_nul = raw.find('\0');
  ClassNames names;
  names.instance = latin1_to_utf8(raw.substr(0, first_nul));
  if (first_nul != std::string_view::npos) {
    const std::string_view rest = raw.substr(first_nul + 1);
    names.klass = latin1_to_utf8(rest.substr(0, rest.find('\0')));
  }
  return names;
}

// A window's _NET_WM_PID names a process of this machine unless its WM_CLIENT_MACHINE names
// another one (a client shown over the network).
bool on_this_machine(const std::optional<Property>& client_machine) {
  if (!client_machine || client_machine->format != 8 || client_machine->bytes.empty()) return true;
  std::array<char, 256> host{};
  if (gethostname(host.data(), host.size() - 1) != 0) return true;
  std::string_view machine = client_machine->bytes;
  machine = machine.substr(0, machine.find('\0'));
  const std::string_view here(host.data());
  // One side may carry the domain and the other not.
  const auto same_host = [](std::string_view longer, std::string_view shorter) {
    return longer.starts_with(shorter) &&
           (longer.size() == shorter.size() || longer[shorter.size()] == '.');
  };
  return same_host(machine, here) || same_host(here, machine);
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
  xcb_atom_t supported = XCB_ATOM_NONE;
  xcb_atom_t active_window = XCB_ATOM_NONE;
  xcb_atom_t client_list = XCB_ATOM_NONE;
  xcb_atom_t wm_state = XCB_ATOM_NONE;
  xcb_atom_t wm_pid = XCB_ATOM_NONE;
  xcb_atom_t wm_name = XCB_ATOM_NONE;
  xcb_atom_t utf8_string = XCB_ATOM_NONE;
  xcb_atom_t wm_check = XCB_ATOM_NONE;
  bool screensaver = false;  // the server has the extension that tells the idle time
  // The windows the last cycle on this connection found: the next cycle asks for their
  // properties in its first round, on the guess that they are still the ones it needs.
  xcb_window_t last_front = XCB_WINDOW_NONE;
  std::vector<xcb_window_t> last_clients;
  // The focus window the last cycle started from, while the window manager names no active
  // window.
  xcb_window_t last_focus = XCB_WINDOW_NONE;
  // The window the root's _NET_SUPPORTING_WM_CHECK named last cycle.
  xcb_window_t last_check = XCB_WINDOW_NONE;
  // The windows the last cycle's front window is transient for, nearest first, as far as its
  // application was looked for.
  std::vector<xcb_window_t> last_owners;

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

    constexpr std::array<std::string_view, 8> names = {
        "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING",
        "_NET_SUPPORTED",     "WM_STATE",         "_NET_SUPPORTING_WM_CHECK"};
    // Asked for along with the atoms, so that opening waits on the server once.
    xcb_prefetch_extension_data(c->conn, &xcb_screensaver_id);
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
    c->supported = atoms[5];
    c->wm_state = atoms[6];
    c->wm_check = atoms[7];
    const xcb_query_extension_reply_t* screensaver = xcb_get_extension_data(c->conn, &xcb_screensaver_id);
    c->screensaver = screensaver && screensaver->present;
    return c;
  }

  // Sends the requests asked for so far and gives the server the time to answer them all.
  void send_round() {
    xcb_flush(conn);
    std::this_thread::sleep_for(kRoundAnswerTime);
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

  // Asks for the time since the last input, when the server can tell it.
  std::optional<xcb_screensaver_query_info_cookie_t> ask_idle() {
    if (!screensaver) return std::nullopt;
    return xcb_screensaver_query_info(conn, root);
  }

  // Seconds since the last input; none when the server cannot tell or did not answer.
  std::optional<double> idle_answer(std::optional<xcb_screensaver_query_info_cookie_t> cookie) {
    if (!cookie) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_screensaver_query_info_reply_t> reply(
        xcb_screensaver_query_info_reply(conn, *cookie, &error));
    std::free(error);
    if (!reply) return std::nullopt;
    return static_cast<double>(reply->ms_since_user_input) / 1000.0;
  }

  // The window's two titles, each of any type: asked for one type, the server answers an empty
  // value for another.
  struct TitleCookies {
    xcb_get_property_cookie_t net_name;
    xcb_get_property_cookie_t old_name;
  };
  TitleCookies ask_titles(xcb_window_t window) {
    return {ask(window, wm_name, XCB_GET_PROPERTY_TYPE_ANY, kTextUnits),
            ask(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTextUnits)};
  }

  // What tells a window's application: its class, its process and the window it is a dialog of
  // (WM_TRANSIENT_FOR).
  struct IdentityCookies {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_get_property_cookie_t wm_class{};
    xcb_get_property_cookie_t pid{};
    xcb_get_property_cookie_t transient_for{};
  };
  struct Identity {
    std::optional<Property> wm_class;
    std::optional<std::uint32_t> pid;
    xcb_window_t owner = XCB_WINDOW_NONE;
    // A window that is gone has no properties at all.
    bool gone() const { return !wm_class && !pid; }
  };
  IdentityCookies ask_identity(xcb_window_t window) {
    return {window, ask(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kTextUnits),
            ask(window, wm_pid, XCB_ATOM_CARDINAL, 1),
            ask(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1)};
  }
  Identity answer(const IdentityCookies& cookies) {
    Identity identity;
    identity.wm_class = answer(cookies.wm_class);
    identity.pid = first_card32(answer(cookies.pid));
    identity.owner = first_card32(answer(cookies.transient_for)).value_or(XCB_WINDOW_NONE);
    return identity;
  }

  // What a cycle asks about its active window.
  struct FrontCookies {
    IdentityCookies identity{};
    TitleCookies titles{};
  };
  FrontCookies ask_front(xcb_window_t window) { return {ask_identity(window), ask_titles(window)}; }

  std::vector<xcb_get_property_cookie_t> ask_classes(const std::vector<xcb_window_t>& windows) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (auto w : windows) {
      cookies.push_back(ask(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kTextUnits));
    }
    return cookies;
  }

  // Answers that are not wanted are dropped as they come, instead of kept by xcb for a reader
  // that never asks.
  void discard(xcb_get_property_cookie_t cookie) { xcb_discard_reply(conn, cookie.sequence); }
  void discard(const IdentityCookies& cookies) {
    for (auto cookie : {cookies.wm_class, cookies.pid, cookies.transient_for}) discard(cookie);
  }
  void discard(const FrontCookies& cookies) {
    discard(cookies.identity);
    discard(cookies.titles.net_name);
    discard(cookies.titles.old_name);
  }

  // The window a _NET_SUPPORTING_WM_CHECK names, asked of the root or of that window itself.
  struct CheckCookie {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_get_property_cookie_t cookie{};
  };
  CheckCookie ask_check(xcb_window_t window) { return {window, ask(window, wm_check, XCB_ATOM_WINDOW, 1)}; }

  // Whether a window manager that speaks EWMH runs: the root's _NET_SUPPORTING_WM_CHECK names a
  // window that exists and names itself the same way. One that ended without clearing up (killed,
  // crashed) leaves its root properties behind, naming an active window that no longer changes;
  // its check window went with it. `root_check` is the root's answer; `guessed` the last
  // cycle's check window, asked in the same round; a new one costs a round.
  bool manager_runs(CheckCookie root_check, std::optional<CheckCookie> guessed) {
    const xcb_window_t named = first_card32(answer(root_check.cookie)).value_or(XCB_WINDOW_NONE);
    last_check = named;
    CheckCookie own;
    if (guessed && named != XCB_WINDOW_NONE && guessed->window == named) {
      own = *guessed;
    } else {
      if (guessed) discard(guessed->cookie);
      if (named == XCB_WINDOW_NONE) return false;
      own = ask_check(named);
      send_round();
    }
    return first_card32(answer(own.cookie)) == named;
  }

  // Where a window sits: whether a window manager manages it (it carries WM_STATE) and its
  // parent.
  struct PlaceCookies {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_query_tree_cookie_t tree{};
    xcb_get_property_cookie_t wm_state{};
  };
  struct Place {
    bool managed = false;
    xcb_window_t parent = XCB_WINDOW_NONE;
  };
  PlaceCookies ask_place(xcb_window_t window) {
    // Only whether WM_STATE is there: its value is not needed.
    return {window, xcb_query_tree(conn, window),
            ask(window, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0)};
  }
  void discard(const PlaceCookies& cookies) {
    xcb_discard_reply(conn, cookies.tree.sequence);
    discard(cookies.wm_state);
  }
  // None when the window is gone.
  std::optional<Place> answer(const PlaceCookies& cookies) {
    const bool managed = answer(cookies.wm_state).has_value();
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, cookies.tree, &error));
    std::free(error);
    if (!tree) return std::nullopt;
    return Place{managed, tree->parent};
  }

  // The client window holding the input focus: the nearest window from the focus window up
  // that carries WM_STATE, which a window manager puts on each client it manages (the focus may
  // sit on a child of the client, and a reparenting window manager puts the client into a frame
  // of its own). Without a window manager no window carries it; the client is then the focus
  // window's top-level window, its ancestor that is a child of the root, as every application
  // window is there. `guessed` is the place of the last cycle's focus window, asked for in this
  // cycle's first round. None when the focus window is gone.
  std::optional<xcb_window_t> focus_client(xcb_window_t focus, std::optional<PlaceCookies> guessed) {
    std::optional<xcb_window_t> client;
    xcb_window_t window = focus;
    for (int depth = 0; depth < kMaxFocusDepth && !client; ++depth) {
      PlaceCookies cookies;
      if (guessed && guessed->window == window) {
        cookies = *guessed;
        guessed.reset();
      } else {
        cookies = ask_place(window);
        send_round();
      }
      const std::optional<Place> place = answer(cookies);
      if (!place) break;
      if (place->managed || place->parent == root || place->parent == XCB_WINDOW_NONE) {
        client = window;
      }
      window = place->parent;
    }
    if (guessed) discard(*guessed);
    return client;
  }

  // The application a window names itself: its class, known or as read; else, for a window
  // that names no class (rare), its process, when that runs here.
  std::optional<WindowApp> own_app(xcb_window_t window, const Identity& identity,
                                   const std::filesystem::path& proc_root) {
    if (const auto names = class_names(identity.wm_class)) {
      if (auto app = app_for_class(names->instance, names->klass)) return app;
    }
    if (!identity.pid || *identity.pid == 0) return std::nullopt;
    if (!on_this_machine(answer(ask(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, kTextUnits)))) {
      return std::nullopt;
    }
    const auto process = process_name(proc_root, static_cast<std::int64_t>(*identity.pid));
    return process ? app_for_process(*process) : std::nullopt;
  }

  // The application of a window. A dialog whose class names no application anyone knows (Tk
  // names all its dialogs "Toplevel") belongs to the application of the window it is transient
  // for: owners are followed up while the window at hand has such a class, and the last one
  // reached names the application as any window does. `guessed` holds the owners the last cycle
  // followed, asked in this cycle's first round; each other owner costs a round.
  std::optional<WindowApp> app_of(xcb_window_t window, Identity identity,
                                  std::vector<IdentityCookies> guessed,
                                  const std::filesystem::path& proc_root) {
    std::vector<xcb_window_t> owners;
    std::optional<WindowApp> app;
    for (std::size_t depth = 0;; ++depth) {
      if (const auto names = class_names(identity.wm_class)) {
        app = known_app_for_class(names->instance, names->klass);
        if (app) break;
      }
      const xcb_window_t owner = identity.owner;
      if (depth == kMaxOwnerDepth || owner == XCB_WINDOW_NONE || owner == root || owner == window) break;
      IdentityCookies cookies;
      if (depth < guessed.size() && guessed[depth].window == owner) {
        cookies = guessed[depth];
        guessed[depth].window = XCB_WINDOW_NONE;  // taken
      } else {
        cookies = ask_identity(owner);
        send_round();
      }
      Identity owned_by = answer(cookies);
      if (owned_by.gone()) break;
      owners.push_back(owner);
      window = owner;
      identity = std::move(owned_by);
    }
    for (const auto& cookies : guessed) {
      if (cookies.window != XCB_WINDOW_NONE) discard(cookies);
    }
    last_owners = std::move(owners);
    if (!app) app = own_app(window, identity, proc_root);
    return app;
  }

  static bool lists_atom(const std::optional<Property>& list, xcb_atom_t atom) {
    if (!list || list->format != 32) return false;
    for (std::size_t at = 0; at + 4 <= list->bytes.size(); at += 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, list->bytes.data() + at, sizeof value);
      if (value == atom) return true;
    }
    return false;
  }

  static std::optional<std::uint32_t> first_card32(const std::optional<Property>& p) {
    if (!p || p->format != 32 || p->bytes.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, p->bytes.data(), sizeof value);
    return value;
  }
};

// Xlib's side, on a connection of its own whose loss is recorded instead of ending the process,
// opened only when a title needs it: the conversion of COMPOUND_TEXT (and other encodings Xlib
// knows) to UTF-8, which asks the server nothing.
struct X11Readings::Xlib {
  ::Display* display = nullptr;
  bool broken = false;

  ~Xlib() {
    if (display) {
      XCloseDisplay(display);
      IoErrorRoute::get().remove(display);
    }
  }

  static void on_io_error(::Display*, void* self) { static_cast<Xlib*>(self)->broken = true; }

  static std::unique_ptr<Xlib> open(const std::string& name) {
    auto xlib = std::make_unique<Xlib>();
    xlib->display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!xlib->display) return nullptr;
    XSetIOErrorExitHandler(xlib->display, &Xlib::on_io_error, xlib.get());
    IoErrorRoute::get().add(xlib->display);
    return xlib;
  }

  // Text of any encoding Xlib knows (COMPOUND_TEXT, the locale's own) as UTF-8; the parts of a
  // list are joined by a space. Empty when it cannot be converted.
  std::string to_utf8(const Property& property) {
    if (broken || property.bytes.empty()) return {};
    XTextProperty text{};
    text.value = reinterpret_cast<unsigned char*>(const_cast<char*>(property.bytes.data()));
    text.encoding = property.type;
    text.format = 8;
    text.nitems = property.bytes.size();
    char** parts = nullptr;
    int count = 0;
    // A positive answer counts characters that had no UTF-8 form and were replaced.
    const int status = Xutf8TextPropertyToTextList(display, &text, &parts, &count);
    std::string out;
    if (status >= 0 && !broken) {
      for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += parts[i];
      }
    }
    if (parts) XFreeStringList(parts);
    return out;
  }
};

// The answers front_app() brought back for the rest of the cycle. Each part is used once: asked
// again, a reading goes to the server afresh.
struct X11Readings::Answers {
  struct Titles {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::optional<Property> net_name;
    std::optional<Property> old_name;
  };
  std::optional<Titles> titles;  // of the active window, when there is one
  // The classes of the client list's windows; none inside when the list could not be read.
  std::optional<std::optional<std::vector<std::optional<Property>>>> client_classes;
  std::optional<std::optional<double>> idle_seconds;
};

X11Readings::X11Readings(Options options) : options_(std::move(options)) {}
X11Readings::~X11Readings() = default;

X11Readings::Connection* X11Readings::connection() {
  if (!connection_ || !connection_->ok()) connection_ = Connection::open(options_.display);
  return connection_.get();
}

namespace {

template <typename T>
std::optional<T> take(std::optional<T>& part) {
  std::optional<T> taken = std::move(part);
  part.reset();
  return taken;
}

std::vector<xcb_window_t> windows_of(const std::optional<Property>& list) {
  std::vector<xcb_window_t> windows;
  if (list && list->format == 32) {
    windows.resize(list->bytes.size() / 4);
    std::memcpy(windows.data(), list->bytes.data(), windows.size() * 4);
  }
  return windows;
}

}  // namespace

std::optional<FrontApp> X11Readings::front_app() {
  answers_.reset();
  front_unseen_ = false;
  Connection* c = connection();
  if (!c) return std::nullopt;
  auto answers = std::make_unique<Answers>();
  // First round, everything that needs no answer: which window manager runs and what it
  // supports, the active window, the input focus, the client list and the idle time. Along with
  // them, what the later rounds asked last cycle, for the windows of last cycle: while the front
  // window, its owners, the window manager and the client list stay the same, there is no other
  // round.
  const auto check_cookie = c->ask_check(c->root);
  const auto supported_cookie = c->ask(c->root, c->supported, XCB_ATOM_ATOM, kSupportedUnits);
  const auto active_cookie = c->ask(c->root, c->active_window, XCB_ATOM_WINDOW, 1);
  const auto focus_cookie = xcb_get_input_focus(c->conn);
  const auto list_cookie = c->ask(c->root, c->client_list, XCB_ATOM_WINDOW, kClientListUnits);
  const auto idle_cookie = c->ask_idle();
  std::optional<Connection::CheckCookie> guessed_check;
  if (c->last_check != XCB_WINDOW_NONE) guessed_check = c->ask_check(c->last_check);
  std::optional<Connection::FrontCookies> guessed_front;
  if (c->last_front != XCB_WINDOW_NONE) guessed_front = c->ask_front(c->last_front);
  std::vector<Connection::IdentityCookies> guessed_owners;
  for (auto owner : c->last_owners) guessed_owners.push_back(c->ask_identity(owner));
  std::optional<Connection::PlaceCookies> guessed_place;
  if (c->last_focus != XCB_WINDOW_NONE) guessed_place = c->ask_place(c->last_focus);
  std::vector<xcb_get_property_cookie_t> guessed_classes = c->ask_classes(c->last_clients);
  c->send_round();
  // The active window is believed only while the manager that names it runs.
  const bool names_active = c->manager_runs(check_cookie, guessed_check) &&
                            Connection::lists_atom(c->answer(supported_cookie), c->active_window);
  const auto active = Connection::first_card32(c->answer(active_cookie));
  xcb_window_t focus = XCB_WINDOW_NONE;
  {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c->conn, focus_cookie, &error));
    std::free(error);
    if (reply) focus = reply->focus;
  }
  const auto list = c->answer(list_cookie);
  answers->idle_seconds = c->idle_answer(idle_cookie);
  std::vector<xcb_window_t> clients = windows_of(list);

  // The front window: the active window where a running window manager names one (EWMH), else
  // the client that has the input focus. A focus on no window (none, the root, or whichever
  // window the pointer is over) names none, and then nothing tells what is in front.
  std::optional<xcb_window_t> front;
  c->last_focus = XCB_WINDOW_NONE;
  if (names_active) {
    if (guessed_place) c->discard(*guessed_place);
    if (active && *active != XCB_WINDOW_NONE) front = *active;
  } else if (focus == XCB_WINDOW_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == c->root) {
    if (guessed_place) c->discard(*guessed_place);
    front_unseen_ = true;
  } else {
    c->last_focus = focus;
    front = c->focus_client(focus, std::move(guessed_place));
  }
  const bool has_front = front.has_value();

  // Second round, everything that depends on the first and was not guessed right: the front
  // window's class, process, owner and titles, and the clients' classes.
  bool second_round = false;
  std::optional<Connection::FrontCookies> front_cookies;
  if (guessed_front && has_front && guessed_front->identity.window == *front) {
    front_cookies = take(guessed_front);
  } else if (guessed_front) {
    c->discard(*guessed_front);
  }
  if (has_front && !front_cookies) {
    front_cookies = c->ask_front(*front);
    second_round = true;
  }
  std::vector<xcb_get_property_cookie_t> client_cookies;
  if (clients == c->last_clients) {
    client_cookies = std::move(guessed_classes);
  } else {
    for (auto cookie : guessed_classes) c->discard(cookie);
    client_cookies = c->ask_classes(clients);
    second_round = second_round || !clients.empty();
  }
  c->last_front = has_front ? *front : xcb_window_t{XCB_WINDOW_NONE};
  c->last_clients = std::move(clients);
  if (second_round) c->send_round();

  Connection::Identity identity;
  if (front_cookies) {
    identity = c->answer(front_cookies->identity);
    const auto& titles = front_cookies->titles;
    answers->titles = Answers::Titles{front_cookies->identity.window, c->answer(titles.net_name),
                                      c->answer(titles.old_name)};
  }
  auto& classes = answers->client_classes.emplace();
  if (list && list->format == 32) {
    classes.emplace();
    for (auto cookie : client_cookies) classes->push_back(c->answer(cookie));
  }
  answers_ = std::move(answers);
  if (!has_front || identity.gone()) {
    for (const auto& cookies : guessed_owners) c->discard(cookies);
    c->last_owners.clear();
    // A window that is gone has no properties at all: there is no front application.
    return std::nullopt;
  }

  FrontApp app;
  app.handle = *front;
  if (identity.pid && *identity.pid != 0) app.pid = static_cast<std::int64_t>(*identity.pid);
  if (auto found = c->app_of(*front, std::move(identity), std::move(guessed_owners), options_.proc_root)) {
    app.bundle_id = std::move(found->id);
    app.name = std::move(found->name);
  }
  return app;
}

bool X11Readings::trusted() { return connection_ && connection_->ok(); }

std::optional<std::string> X11Readings::notice() {
  if (!connection_ || !connection_->ok()) {
    return "kelvo cannot read the X display, so nothing is tracked. Start kelvo in your desktop "
           "session.";
  }
  if (front_unseen_) {
    return "kelvo cannot see the front window: the window manager does not say which window is "
           "active, and no window has been given the keyboard focus. Use a window manager that "
           "says it (most do; in xmonad, turn on EwmhDesktops) to track your time. Nothing is "
           "tracked meanwhile.";
  }
  if (!connection_->screensaver) {
    return "kelvo cannot tell when you are away: this X server has no screen-saver extension "
           "(MIT-SCREEN-SAVER). Start the X server with it (it is on unless turned off with "
           "\"-extension MIT-SCREEN-SAVER\"), or log in to a desktop session that has it, to "
           "track your time. Nothing is tracked meanwhile.";
  }
  return std::nullopt;
}

bool X11Readings::mic_in_use() { return alsa_capture_running(options_.asound_root); }

X11Readings::Xlib* X11Readings::xlib() {
  if (!xlib_ || xlib_->broken) xlib_ = Xlib::open(options_.display);
  return xlib_.get();
}

FrontWindow X11Readings::front_window(const FrontApp& app) {
  FrontWindow window;
  std::optional<Answers::Titles> titles = answers_ ? take(answers_->titles) : std::nullopt;
  if (!connection_ || !connection_->ok() || app.handle == 0) return window;
  Connection& c = *connection_;
  const auto xid = static_cast<xcb_window_t>(app.handle);
  if (!titles || titles->window != xid) {
    const auto cookies = c.ask_titles(xid);
    titles = Answers::Titles{xid, c.answer(cookies.net_name), c.answer(cookies.old_name)};
  }
  const auto through_xlib = [this](const Property& property) {
    Xlib* converter = xlib();
    return converter ? converter->to_utf8(property) : std::string();
  };
  std::string title = text_of(titles->net_name, c.utf8_string, through_xlib);
  if (title.empty()) title = text_of(titles->old_name, c.utf8_string, through_xlib);
  // A title cut at the read limit, or written in a foreign encoding, still reads as UTF-8.
  if (!title.empty()) window.title = engine::valid_utf8(title);
  return window;
}

std::vector<std::string> X11Readings::meeting_apps() {
  auto answered = answers_ ? take(answers_->client_classes) : std::nullopt;
  Connection* c = connection_ && connection_->ok() ? connection_.get() : nullptr;
  if (!c) return {};
  std::vector<std::optional<Property>> classes;
  if (answered) {
    if (!*answered) return {};
    classes = std::move(**answered);
  } else {
    const auto windows =
        windows_of(c->answer(c->ask(c->root, c->client_list, XCB_ATOM_WINDOW, kClientListUnits)));
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (auto w : windows) cookies.push_back(c->ask(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kTextUnits));
    for (auto cookie : cookies) classes.push_back(c->answer(cookie));
  }
  std::vector<std::string> ids;
  for (const auto& wm_class : classes) {
    const auto names = class_names(wm_class);
    if (!names) continue;
    if (auto id = app_id_for_class(names->instance, names->klass)) ids.push_back(std::move(*id));
  }
  return running_meeting_apps(std::move(ids));
}

std::optional<double> X11Readings::idle_seconds() {
  if (answers_) {
    if (auto answered = take(answers_->idle_seconds)) return *answered;
  }
  Connection* c = connection();
  if (!c) return std::nullopt;
  return c->idle_answer(c->ask_idle());
}

}  // namespace observe::x11
