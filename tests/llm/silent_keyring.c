/* A keyring that never answers: owns org.freedesktop.secrets on the session
 * bus (the one in DBUS_SESSION_BUS_ADDRESS, a test's private bus) and takes
 * every message addressed to it without ever replying, not even to the
 * bus's Ping or Introspect, so each call a client makes waits until the
 * client gives it up. Prints "ready" on standard output once it owns the
 * name; runs until its bus goes away or it is killed.
 *
 * Plain C on GIO, so that the end-to-end tests can build it with the
 * system's compiler (cc ... $(pkg-config --cflags --libs gio-2.0)) beside a
 * release build, and the keyring tests beside theirs. */
#include <gio/gio.h>
#include <stdio.h>

/* Runs on GDBus's worker thread for every incoming message: a method call
 * is swallowed before GDBus could answer it itself (Peer.Ping); signals and
 * the bus's own messages pass. */
static GDBusMessage* swallow_calls(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                   gpointer data) {
  (void)connection;
  (void)data;
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return NULL;
  }
  return message;
}

int main(void) {
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "silent keyring: no session bus: %s\n", error ? error->message : "?");
    return 1;
  }
  g_dbus_connection_add_filter(bus, swallow_calls, NULL, NULL);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
  if (!owned) {
    fprintf(stderr, "silent keyring: %s\n", error ? error->message : "?");
    return 1;
  }
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  if (reply != 1 /* PRIMARY_OWNER */) {
    fprintf(stderr, "silent keyring: org.freedesktop.secrets already has an owner\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_signal_connect_swapped(bus, "closed", G_CALLBACK(g_main_loop_quit), loop);
  g_main_loop_run(loop);
  return 0;
}
