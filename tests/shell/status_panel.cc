#include "status_panel.h"

#include <gtest/gtest.h>

#include <string_view>

namespace shell_test {
namespace {

constexpr const char* kXml = R"(<node>
<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface>
</node>)";

// A method call on the session bus; a failure is added to the running test. Null on failure.
GVariant* call(const std::string& bus, const std::string& path, const char* interface,
               const char* method, GVariant* parameters) {
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, bus.c_str(), path.c_str(), interface,
                                                method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, &error);
  if (error != nullptr) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
  }
  g_object_unref(connection);
  return reply;
}

// The visible top-level entries of a dbusmenu.
std::vector<MenuEntry> menu_layout(const std::string& bus, const std::string& menu_path) {
  const char* properties[] = {nullptr};
  GVariant* reply = call(bus, menu_path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, properties));
  std::vector<MenuEntry> entries;
  if (reply == nullptr) return entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &entry.id);
    props = g_variant_get_child_value(child, 1);
    GVariantDict dict;
    g_variant_dict_init(&dict, props);
    const char* type = nullptr;
    const char* label = nullptr;
    gboolean enabled = TRUE;
    gboolean visible = TRUE;
    g_variant_dict_lookup(&dict, "type", "&s", &type);
    g_variant_dict_lookup(&dict, "label", "&s", &label);
    g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
    g_variant_dict_lookup(&dict, "visible", "b", &visible);
    if (type != nullptr && std::string_view(type) == "separator") {
      entry.text = "-";
    } else {
      entry.text = label != nullptr ? label : "";
      if (!enabled) entry.text += " (disabled)";
    }
    if (visible) entries.push_back(entry);
    g_variant_dict_clear(&dict);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

}  // namespace

StatusPanel::StatusPanel() {
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(10), [this] { return owned_; });
}

StatusPanel::~StatusPanel() {
  g_main_loop_quit(loop_);
  thread_.join();
}

bool StatusPanel::owned() {
  std::lock_guard lock(mutex_);
  return owned_;
}

std::optional<TrayItemAddress> StatusPanel::item(std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return !bus_.empty(); });
  if (bus_.empty()) return std::nullopt;
  return std::make_pair(bus_, path_);
}

void StatusPanel::on_call(GDBusConnection*, const char* sender, const char*, const char*,
                    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer data) {
  auto* self = static_cast<StatusPanel*>(data);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::lock_guard lock(self->mutex_);
    if (service[0] == '/') {
      self->bus_ = sender;
      self->path_ = service;
    } else {
      self->bus_ = service;
      self->path_ = "/StatusNotifierItem";
    }
    self->changed_.notify_all();
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusPanel::on_property(GDBusConnection*, const char*, const char*, const char*,
                             const char* name, GError**, gpointer data) {
  auto* self = static_cast<StatusPanel*>(data);
  const std::string_view property(name);
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  std::lock_guard lock(self->mutex_);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  if (!self->bus_.empty()) {
    g_variant_builder_add(&items, "s", (self->bus_ + self->path_).c_str());
  }
  return g_variant_builder_end(&items);
}

void StatusPanel::run() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  loop_ = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                    this, nullptr, nullptr);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<StatusPanel*>(data);
        std::lock_guard lock(self->mutex_);
        self->owned_ = true;
        self->changed_.notify_all();
      },
      nullptr, this, nullptr);
  g_main_loop_run(loop_);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  g_main_context_pop_thread_default(context);
}

std::string item_property(const TrayItemAddress& item, const char* name) {
  GVariant* reply = call(item.first, item.second, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (reply == nullptr) return {};
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  std::string text = g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(boxed, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(boxed, nullptr)
                         : "";
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return text;
}

std::vector<std::string> texts(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& entry : entries) out.push_back(entry.text);
  return out;
}

std::vector<MenuEntry> menu_when(const TrayItemAddress& item,
                                 const std::vector<std::string>& expected,
                                 std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<MenuEntry> layout;
  do {
    layout = menu_layout(item.first, item_property(item, "Menu"));
    if (texts(layout) == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return layout;
}

void click(const TrayItemAddress& item, int id) {
  GVariant* reply = call(item.first, item_property(item, "Menu"), "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace shell_test
