// A private connection to the session bus for one reader on the observer thread. Its signals,
// exported objects and asynchronous replies are delivered in a GLib main context of its own,
// which nothing else iterates: the reader dispatches what arrived when it is polled, without
// blocking, and never depends on the GTK main loop. The connection is not the process's shared
// one, so closing it (or losing the bus) never ends the process.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

namespace observe::desktop_bus {

class Bus {
 public:
  // Connected to the session bus, or none when there is none (or it does not answer).
  static std::unique_ptr<Bus> connect_session();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  GDBusConnection* connection() const { return connection_; }
  GMainContext* context() const { return context_; }
  // This connection's unique name (":1.42").
  std::string unique_name() const;

  // Runs the callbacks of what arrived so far; returns at once when nothing did.
  void dispatch();

  // Whether a name has an owner on the bus, asked with a short time-out; false on any error.
  bool has_owner(const char* name);

  // A blocking call with a short time-out (for start-up and shutdown only). The reply, or none
  // with the error's message in *error when given.
  GVariant* call_sync(const char* destination, const char* path, const char* interface,
                      const char* method, GVariant* parameters, const GVariantType* reply_type,
                      int timeout_ms, std::string* error = nullptr);

  // While alive, this bus's context is the thread's default, so that subscriptions and
  // asynchronous calls made meanwhile deliver into it.
  class Scope {
   public:
    explicit Scope(const Bus& bus) : context_(bus.context_) {
      g_main_context_push_thread_default(context_);
    }
    ~Scope() { g_main_context_pop_thread_default(context_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    GMainContext* context_;
  };

 private:
  Bus(GMainContext* context, GDBusConnection* connection)
      : context_(context), connection_(connection) {}
  GMainContext* context_;
  GDBusConnection* connection_;
};

// A reference to a GVariant dropped at the end of a scope.
struct VariantDeleter {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// The reply of an asynchronous call, in its callback; none on an error. *cancelled tells a call
// cancelled because its reader is going: the callback must then leave the reader alone.
VariantPtr finish_call(GObject* connection, GAsyncResult* result, bool* cancelled);

}  // namespace observe::desktop_bus
