// Clipboard pictures through GTK. Requests are made on the main loop and
// answered there asynchronously; the calling thread waits at most a second.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/clipboard_image.hpp"
#include "platform/linux/gtk_clipboard_image.hpp"

namespace zelto {

std::optional<ClipboardPicture> picture_from_png_data(const std::uint8_t* data, std::int64_t size) {
  if (!data || size <= 0 || static_cast<std::uint64_t>(size) > kMaxClipboardPictureBytes) return std::nullopt;
  ClipboardPicture p;
  p.png.assign(data, data + size);
  return p;
}

std::optional<ClipboardPicture> picture_from_pixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf) return std::nullopt;
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  // Judged by its size before any copy, the one with an alpha channel too.
  if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4 > kMaxClipboardPictureBytes)
    return std::nullopt;
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  if (!rgba) return std::nullopt;
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  std::optional<ClipboardPicture> out;
  if (gdk_pixbuf_get_n_channels(rgba) == 4 && gdk_pixbuf_get_bits_per_sample(rgba) == 8) {
    ClipboardPicture p;
    p.width = static_cast<std::uint32_t>(w);
    p.height = static_cast<std::uint32_t>(h);
    p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    const guint8* px = gdk_pixbuf_read_pixels(rgba);
    for (int y = 0; y < h; ++y)
      std::memcpy(p.rgba.data() + static_cast<std::size_t>(y) * w * 4, px + static_cast<std::size_t>(y) * stride,
                  static_cast<std::size_t>(w) * 4);
    out = std::move(p);
  }
  g_object_unref(rgba);
  return out;
}

namespace {

constexpr auto kWait = std::chrono::seconds(1);

template <class T>
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  T value{};

  void finish(T v) {
    std::lock_guard lock(mu);
    if (done) return;
    value = std::move(v);
    done = true;
    cv.notify_all();
  }
  std::optional<T> wait() {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, kWait, [&] { return done; })) return std::nullopt;
    return std::move(value);
  }
};

using ReadPending = Pending<std::optional<ClipboardPicture>>;
using ReadRef = std::shared_ptr<ReadPending>;

void on_png(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<ReadRef> ref(static_cast<ReadRef*>(user));
  if (!data) {
    (*ref)->finish(std::nullopt);
    return;
  }
  (*ref)->finish(picture_from_png_data(gtk_selection_data_get_data(data), gtk_selection_data_get_length(data)));
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer user) {
  std::unique_ptr<ReadRef> ref(static_cast<ReadRef*>(user));
  (*ref)->finish(picture_from_pixbuf(pixbuf));
}

void on_targets(GtkClipboard* clip, GdkAtom* atoms, gint n, gpointer user) {
  auto* ref = static_cast<ReadRef*>(user);
  const GdkAtom png = gdk_atom_intern_static_string("image/png");
  bool has_png = false, has_image = false;
  for (gint i = 0; i < n; ++i) {
    if (atoms[i] == png) has_png = true;
    gchar* name = gdk_atom_name(atoms[i]);
    if (name && std::strncmp(name, "image/", 6) == 0) has_image = true;
    g_free(name);
  }
  if (has_png) {
    gtk_clipboard_request_contents(clip, png, on_png, ref);
  } else if (has_image) {
    gtk_clipboard_request_image(clip, on_image, ref);
  } else {
    (*ref)->finish(std::nullopt);
    delete ref;
  }
}

struct Offer {
  std::vector<std::uint8_t> png;
};

void serve_png(GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
  const auto* offer = static_cast<Offer*>(user);
  gtk_selection_data_set(data, gdk_atom_intern_static_string("image/png"), 8, offer->png.data(),
                         static_cast<gint>(offer->png.size()));
}

void drop_offer(GtkClipboard*, gpointer user) { delete static_cast<Offer*>(user); }

class GtkClipboardImages final : public ClipboardImages {
 public:
  std::optional<ClipboardPicture> read() override {
    auto pending = std::make_shared<ReadPending>();
    g_main_context_invoke(
        nullptr,
        +[](gpointer user) -> gboolean {
          GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
          gtk_clipboard_request_targets(clip, on_targets, user);
          return G_SOURCE_REMOVE;
        },
        new ReadRef(pending));
    auto got = pending->wait();
    if (!got) return std::nullopt;
    return std::move(*got);
  }

  tl::expected<void, std::string> write_png(std::vector<std::uint8_t> png) override {
    if (png.empty() || png.size() > kMaxClipboardPictureBytes)
      return tl::make_unexpected(std::string("The picture is too large for the clipboard."));
    struct Job {
      std::shared_ptr<Pending<bool>> pending;
      std::vector<std::uint8_t> png;
    };
    auto pending = std::make_shared<Pending<bool>>();
    g_main_context_invoke(
        nullptr,
        +[](gpointer user) -> gboolean {
          std::unique_ptr<Job> job(static_cast<Job*>(user));
          GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
          static GtkTargetEntry target{const_cast<gchar*>("image/png"), 0, 0};
          auto* offer = new Offer{std::move(job->png)};
          const bool ok = gtk_clipboard_set_with_data(clip, &target, 1, serve_png, drop_offer, offer);
          if (!ok) delete offer;
          job->pending->finish(ok);
          return G_SOURCE_REMOVE;
        },
        new Job{pending, std::move(png)});
    const auto ok = pending->wait();
    if (!ok) return tl::make_unexpected(std::string("The clipboard is held by another program."));
    if (!*ok) return tl::make_unexpected(std::string("The clipboard refused the picture."));
    return {};
  }
};

using TextPending = Pending<ClipboardContent>;
using TextRef = std::shared_ptr<TextPending>;

// Counts owner changes of the clipboard; connected on the main thread.
class GtkClipboardWatch final : public ClipboardWatch {
 public:
  GtkClipboardWatch() {
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                     G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer self) {
                       static_cast<GtkClipboardWatch*>(self)->changes_.fetch_add(1);
                     }),
                     this);
  }

  std::uint64_t sequence() override { return changes_.load(); }

  ClipboardContent read() override {
    auto pending = std::make_shared<TextPending>();
    g_main_context_invoke(
        nullptr,
        +[](gpointer user) -> gboolean {
          gtk_clipboard_request_targets(
              gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
              +[](GtkClipboard* clip, GdkAtom* atoms, gint n, gpointer user) {
                auto* ref = static_cast<TextRef*>(user);
                if (atoms && gtk_targets_include_text(atoms, n)) {
                  gtk_clipboard_request_text(
                      clip,
                      +[](GtkClipboard*, const gchar* text, gpointer user) {
                        std::unique_ptr<TextRef> ref(static_cast<TextRef*>(user));
                        ClipboardContent c;
                        if (text) c.text = std::string(text);
                        (*ref)->finish(std::move(c));
                      },
                      ref);
                  return;
                }
                ClipboardContent c;
                c.image = atoms && gtk_targets_include_image(atoms, n, FALSE);
                (*ref)->finish(std::move(c));
                delete ref;
              },
              user);
          return G_SOURCE_REMOVE;
        },
        new TextRef(pending));
    auto got = pending->wait();
    return got ? std::move(*got) : ClipboardContent{};
  }

 private:
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace

std::shared_ptr<ClipboardWatch> gtk_clipboard_watch() { return std::make_shared<GtkClipboardWatch>(); }

std::shared_ptr<ClipboardImages> gtk_clipboard_images() { return std::make_shared<GtkClipboardImages>(); }

}  // namespace zelto
