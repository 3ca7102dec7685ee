#include <gio/gio.h>

#include "platform/file_manager.hpp"

namespace zelto {

namespace {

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

}  // namespace

tl::expected<void, std::string> open_folder_window(const std::filesystem::path& folder) {
  const std::string uri = file_uri(folder);
  if (uri.empty()) return tl::make_unexpected(std::string("The folder's path cannot be used."));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return tl::make_unexpected(take_error(error));
  return {};
}

tl::expected<void, std::string> show_file_in_folder(const std::filesystem::path& file) {
  const std::string uri = file_uri(file);
  if (uri.empty()) return tl::make_unexpected(std::string("The file's path cannot be used."));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (answer) {
      g_variant_unref(answer);
      return {};
    }
  }
  if (error) g_error_free(error);
  // No file manager on the bus: open the folder that holds the file.
  return open_folder_window(file.parent_path());
}

}  // namespace zelto
