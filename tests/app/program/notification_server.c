// vistrel-notification-server FILE: the desktop's notification service for
// the shell test, on the session bus. Each notification's summary and body
// go to FILE as a line, and a moment later it is clicked, as a user would.
// FILE is created, empty, once the service has its name on the bus.
#include <gio/gio.h>
#include <stdio.h>

// Introspection XML, parsed once in main; onBus registers its only interface. Notify takes seven
// arguments and returns the id it assigns; CloseNotification returns nothing.
static const char* kInterface =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
    "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

// Set once in main from the command line, before the main loop runs, so every callback can rely on
// it.
static const char* logPath;
// Counter for the ids that Notify returns. It is pre-incremented, so the first id is 1.
static guint lastId;

// Carries the connection and the notification id from onCall to the timer. It is heap-allocated
// there and freed by click.
struct Click {
  GDBusConnection* connection;
  guint id;
};

// Emits ActionInvoked with the "default" action for the stored id, with no destination, so every
// listener on the bus receives it. Returning G_SOURCE_REMOVE makes each timer fire exactly once.
static gboolean click(gpointer data) {
  struct Click* c = data;
  g_dbus_connection_emit_signal(c->connection, NULL, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                "ActionInvoked", g_variant_new("(us)", c->id, "default"), NULL);
  g_free(c);
  return G_SOURCE_REMOVE;
}

static void onCall(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                   const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  (void)sender, (void)path, (void)interface, (void)data;
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    const char* caps[] = {"actions", "body", NULL};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "Notify") == 0) {
    const char *summary, *body;
    // Children 3 and 4 of Notify's tuple are the summary and body strings. "&s" borrows them from
    // parameters, so nothing has to be freed.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    // The file is opened in append mode and closed for each call, so each line is complete on disk
    // before the next notification. If the file cannot be opened, the line is dropped but the
    // caller still gets an id.
    FILE* log = fopen(logPath, "a");
    if (log) {
      fprintf(log, "%s|%s\n", summary, body);
      fclose(log);
    }
    struct Click* c = g_new(struct Click, 1);
    c->connection = connection;
    c->id = ++lastId;
    // The click is scheduled 500 ms after the reply below is sent, so the caller has the id before
    // ActionInvoked arrives.
    g_timeout_add(500, click, c);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", lastId));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "vistrel", "1", "1.2"));
  } else {
    // CloseNotification gets an empty reply; no NotificationClosed signal is ever emitted.
    g_dbus_method_invocation_return_value(invocation, NULL);
  }
}

static void onBus(GDBusConnection* connection, const char* name, gpointer data) {
  (void)name;
  // Static because g_dbus_connection_register_object keeps the pointer after this function
  // returns.
  static const GDBusInterfaceVTable vtable = {onCall, NULL, NULL, {0}};
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", ((GDBusNodeInfo*)data)->interfaces[0],
                                    &vtable, NULL, NULL, NULL);
}

// Append mode creates the file if it is missing and does not truncate it. The file's appearance
// therefore tells the waiting test that the bus name is owned.
static void onName(GDBusConnection* connection, const char* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  FILE* log = fopen(logPath, "a");
  if (log) fclose(log);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vistrel-notification-server FILE\n");
    return 2;
  }
  logPath = argv[1];
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, onBus, onName, NULL,
                 info, NULL);
  // The loop never quits, so the server runs until its process is killed.
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
