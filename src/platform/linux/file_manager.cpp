#include <gio/gio.h>

#include "platform/file_manager.hpp"

namespace zelto {

namespace {

using Done = FileManager::Done;

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// Opening with the default handler only starts the handler: it does not
// wait on it.
tl::expected<void, std::string> launch_folder(const std::filesystem::path& folder) {
  const std::string uri = file_uri(folder);
  if (uri.empty()) return tl::make_unexpected(std::string("The folder's path cannot be used."));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return tl::make_unexpected(take_error(error));
  return {};
}

// One ShowItems call on its way.
struct ShowCall {
  std::filesystem::path file;
  Done done;
};

class DesktopFileManager final : public FileManager {
 public:
  void open_folder(const std::filesystem::path& folder, Done done) override { done(launch_folder(folder)); }

  void show_file(const std::filesystem::path& file, Done done) override {
    const std::string uri = file_uri(file);
    if (uri.empty()) {
      done(tl::make_unexpected(std::string("The file's path cannot be used.")));
      return;
    }
    GDBusConnection* connection = bus();
    if (!connection) {  // no session bus: open the folder that holds the file
      done(launch_folder(file.parent_path()));
      return;
    }
    // The file manager is asked without waiting: its answer comes back
    // through the main loop.
    const gchar* uris[] = {uri.c_str(), nullptr};
    g_dbus_connection_call(
        connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<ShowCall*>(data);
          GError* error = nullptr;
          GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (answer) {
            g_variant_unref(answer);
            call->done({});
          } else {
            if (error) g_error_free(error);
            // No file manager on the bus: open the folder that holds the file.
            call->done(launch_folder(call->file.parent_path()));
          }
          delete call;
        },
        new ShowCall{file, std::move(done)});
  }

 private:
  // The session bus, connected once; GIO keeps it for the process.
  static GDBusConnection* bus() {
    static GDBusConnection* const connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return connection;
  }
};

}  // namespace

std::shared_ptr<FileManager> desktop_file_manager() {
  static const std::shared_ptr<FileManager> manager = std::make_shared<DesktopFileManager>();
  return manager;
}

}  // namespace zelto
