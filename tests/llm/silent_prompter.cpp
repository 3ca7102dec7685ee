// A stand-in for the desktop's keyring password prompter that takes every
// prompt and never answers it, as when nobody types the password of a
// locked keyring: the keyring's callers then wait until they give up. It
// answers the prompter's methods at once, so no D-Bus call of the keyring
// times out, and never calls the keyring back with a reply. with_keyring.sh
// --prompt-never-answers starts it on the test's private bus.
#include <gio/gio.h>

#include <initializer_list>

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg type="o" name="callback" direction="in"/></method>
    <method name="PerformPrompt">
      <arg type="o" name="callback" direction="in"/>
      <arg type="s" name="type" direction="in"/>
      <arg type="a{sv}" name="properties" direction="in"/>
      <arg type="s" name="exchange" direction="in"/>
    </method>
    <method name="StopPrompting"><arg type="o" name="callback" direction="in"/></method>
  </interface>
</node>)";

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             GDBusMethodInvocation* invocation, gpointer) {
  // Taken, and never followed by the callback's PromptReady.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!node) return 1;
  // Started by the bus for one of the prompter names: the bus that started it.
  const gchar* starter = g_getenv("DBUS_STARTER_ADDRESS");
  GDBusConnection* bus =
      starter ? g_dbus_connection_new_for_address_sync(
                    starter,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &error)
              : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return 1;
  if (!g_dbus_connection_register_object(bus, "/org/gnome/keyring/Prompter", node->interfaces[0], &kVTable,
                                         nullptr, nullptr, &error)) {
    return 1;
  }
  for (const char* name : {"org.gnome.keyring.SystemPrompter", "org.gnome.keyring.PrivatePrompter"}) {
    g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  }
  // Until the bus goes away with the test's session.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect_swapped(bus, "closed", G_CALLBACK(g_main_loop_quit), loop);
  g_main_loop_run(loop);
  return 0;
}
