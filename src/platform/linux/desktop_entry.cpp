#include "platform/desktop_entry.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/program_path.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"
#include "util/file.hpp"
#include "util/io.hpp"
#include "util/os_error.hpp"

namespace zelto {

namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// Desktop entries are UTF-8 text; a path that is not cannot stand in one.
bool utf8(const std::filesystem::path& p) { return g_utf8_validate(p.c_str(), -1, nullptr); }

std::string entry_text(const std::filesystem::path& program, bool autostart) {
  KeyFile kf(g_key_file_new());
  GKeyFile* k = kf.get();
  g_key_file_set_string(k, kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(k, kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, "Zelto");
  g_key_file_set_string(k, kGroup, G_KEY_FILE_DESKTOP_KEY_COMMENT, "Zelto");
  // The key file escapes backslashes and control characters of the line on
  // top of the quoting.
  std::string exec = desktop_exec_arg(program.native());
  if (autostart) exec += " --background";
  g_key_file_set_string(k, kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  if (!autostart) g_key_file_set_string(k, kGroup, G_KEY_FILE_DESKTOP_KEY_PATH, program.parent_path().c_str());
  g_key_file_set_string(k, kGroup, G_KEY_FILE_DESKTOP_KEY_ICON, "zelto");
  g_key_file_set_boolean(k, kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  gsize size = 0;
  gchar* data = g_key_file_to_data(k, &size, nullptr);
  std::string out(data ? data : "", data ? size : 0);
  g_free(data);
  return out;
}

// A small regular file read whole; nothing for a pipe, a folder, a file too
// large or anything unreadable.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  auto file = open_regular_nonblocking(path.string());
  if (!file) return std::nullopt;
  auto text = read_up_to(file->fd(), kMaxEntryBytes, static_cast<std::size_t>(file->st().st_size));
  if (!text || text->size() > kMaxEntryBytes) return std::nullopt;
  return std::move(*text);
}

tl::expected<void, std::string> write_entry(const std::filesystem::path& path, const std::string& text,
                                            unsigned mode) {
  const std::filesystem::path parent = path.parent_path();
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return tl::make_unexpected(errno_text(errno));
  const int err = write_atomic_at(
      dir, path.filename().string(),
      [&](int fd) {
        if (const int e = write_all(fd, text.data(), text.size())) return e;
        // The mode whatever the umask: a launcher on the desktop must be
        // executable to be trusted.
        return ::fchmod(fd, mode) == 0 ? 0 : errno;
      },
      mode);
  ::close(dir);
  if (err) return tl::make_unexpected(errno_text(err));
  return {};
}

}  // namespace

std::string desktop_exec_arg(std::string_view arg) {
  std::string out = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string autostart_entry_text(const std::filesystem::path& program) { return entry_text(program, true); }
std::string shortcut_entry_text(const std::filesystem::path& program) { return entry_text(program, false); }

std::filesystem::path autostart_entry_path() { return config_home() / "autostart" / "com.zelto.app.desktop"; }

bool autostart_query() {
  const auto text = read_small_file(autostart_entry_path());
  if (!text) return false;
  KeyFile kf(g_key_file_new());
  if (!g_key_file_load_from_data(kf.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr)) return false;
  if (!g_key_file_has_group(kf.get(), kGroup)) return false;
  // A session leaves out an entry marked hidden, and GNOME one it disabled.
  const auto flag = [&](const char* key, bool absent) {
    GError* error = nullptr;
    const gboolean v = g_key_file_get_boolean(kf.get(), kGroup, key, &error);
    if (error) {
      g_error_free(error);
      return absent;
    }
    return v != FALSE;
  };
  return !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
}

tl::expected<void, std::string> write_autostart(const std::filesystem::path& program) {
  if (!utf8(program)) return tl::make_unexpected(errno_text(EILSEQ));
  const std::filesystem::path path = autostart_entry_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return tl::make_unexpected(ec.message());
  return write_entry(path, autostart_entry_text(program), 0644);
}

tl::expected<void, std::string> remove_autostart() {
  if (::unlink(autostart_entry_path().c_str()) != 0 && errno != ENOENT) return tl::make_unexpected(errno_text(errno));
  return {};
}

tl::expected<std::filesystem::path, std::string> desktop_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  struct stat st {};
  if (!dir || !*dir || ::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
    return tl::make_unexpected(std::string("Could not find the desktop folder."));
  return std::filesystem::path(dir);
}

tl::expected<std::filesystem::path, std::string> create_desktop_shortcut(const std::filesystem::path& program) {
  auto dir = desktop_dir();
  if (!dir) return tl::make_unexpected(dir.error());
  const std::filesystem::path path = *dir / "Zelto.desktop";
  if (!utf8(program) || !write_entry(path, shortcut_entry_text(program), 0755))
    return tl::make_unexpected(std::string("Could not create the desktop shortcut."));
  return path;
}

bool desktop_shortcut_exists() {
  auto dir = desktop_dir();
  if (!dir) return false;
  struct stat st {};
  return ::lstat((*dir / "Zelto.desktop").c_str(), &st) == 0;
}

namespace {

class UserDesktopEntries final : public DesktopEntries {
 public:
  bool autostart_enabled() override { return autostart_query(); }
  tl::expected<void, std::string> set_autostart(bool enabled) override {
    const auto program = own_program_path();
    if (!program) return tl::make_unexpected(program.error());
    return enabled ? write_autostart(*program) : remove_autostart();
  }
  tl::expected<std::filesystem::path, std::string> create_shortcut() override {
    const auto program = own_program_path();
    if (!program) return tl::make_unexpected(program.error());
    return create_desktop_shortcut(*program);
  }
  bool shortcut_exists() override { return desktop_shortcut_exists(); }
};

}  // namespace

std::shared_ptr<DesktopEntries> user_desktop_entries() { return std::make_shared<UserDesktopEntries>(); }

}  // namespace zelto
