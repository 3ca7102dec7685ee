#include "platform/linux/gtk_clipboard_image.hpp"
#include "platform/platform.hpp"

namespace zelto {

Platform desktop_platform(std::shared_ptr<const ChosenFiles> chosen) {
  Platform p = portable_platform();
  p.keys = secret_service_store();
  p.chosen = std::move(chosen);
  p.clipboard_images = gtk_clipboard_images();
  p.clipboard = gtk_clipboard();
  p.clipboard_watch = gtk_clipboard_watch();
  p.files = desktop_file_manager();
  p.work_area = gdk_work_area();
  return p;
}

}  // namespace zelto
