#include "observe/desktop_bus/bus.h"

namespace observe::desktop_bus {
namespace {

// Start-up questions to the bus daemon itself; it answers in microseconds when it is there.
constexpr int kDaemonTimeoutMs = 500;

}  // namespace

std::unique_ptr<Bus> Bus::connect_session() {
  GMainContext* context = g_main_context_new();
  GDBusConnection* connection = nullptr;
  {
    g_main_context_push_thread_default(context);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address) {
      connection = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
    }
    g_main_context_pop_thread_default(context);
  }
  if (!connection) {
    g_main_context_unref(context);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::unique_ptr<Bus>(new Bus(context, connection));
}

Bus::~Bus() {
  // Whatever is still queued for this context is run now, while its owners still exist; after
  // that, nothing iterates the context again.
  dispatch();
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  dispatch();
  g_main_context_unref(context_);
}

std::string Bus::unique_name() const {
  const gchar* name = g_dbus_connection_get_unique_name(connection_);
  return name ? name : "";
}

void Bus::dispatch() {
  // Bounded, so that a peer flooding us with signals cannot hold the observer.
  for (int i = 0; i < 256 && g_main_context_iteration(context_, FALSE); ++i) {
  }
}

bool Bus::has_owner(const char* name) {
  VariantPtr reply(call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                             G_VARIANT_TYPE("(b)"), kDaemonTimeoutMs));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

GVariant* Bus::call_sync(const char* destination, const char* path, const char* interface,
                         const char* method, GVariant* parameters,
                         const GVariantType* reply_type, int timeout_ms, std::string* error) {
  GError* failure = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                  reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms,
                                  nullptr, &failure);
  if (failure) {
    if (error) *error = failure->message;
    g_error_free(failure);
  }
  return reply;
}

VariantPtr finish_call(GObject* connection, GAsyncResult* result, bool* cancelled) {
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error));
  *cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  return reply;
}

}  // namespace observe::desktop_bus
