// Services the private session bus starts on demand (the keyring the program asks for its
// token, the accessibility bus) get the test's folders too, not the real home.
#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace lib_test {

// Copies HOME, the XDG folders and DISPLAY into the bus's activation environment. The error
// text, empty on success.
inline std::string share_environment_with_the_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return "no session bus";
  GVariantBuilder env;
  g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                           "XDG_RUNTIME_DIR", "DISPLAY"}) {
    if (const char* value = std::getenv(name)) g_variant_builder_add(&env, "{ss}", name, value);
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "UpdateActivationEnvironment", g_variant_new("(a{ss})", &env), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  std::string text;
  if (error != nullptr) {
    text = error->message;
    g_error_free(error);
  }
  if (reply != nullptr) g_variant_unref(reply);
  g_object_unref(bus);
  return text;
}

// Takes the display out of the bus's activation environment, so that a service started from
// now on (the keyring's prompter) has none. The error text, empty on success.
inline std::string hide_display_from_the_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return "no session bus";
  GVariantBuilder env;
  g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&env, "{ss}", "DISPLAY", "");
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "UpdateActivationEnvironment", g_variant_new("(a{ss})", &env), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  std::string text;
  if (error != nullptr) {
    text = error->message;
    g_error_free(error);
  }
  if (reply != nullptr) g_variant_unref(reply);
  g_object_unref(bus);
  return text;
}

}  // namespace lib_test
