/*
 * Fills only the four facilities every build has; every window facility stays empty, meaning
 * absent.
 */
#include "platform/platform.hpp"

namespace zelto {

Platform portable_platform() {
  Platform p;
  p.keys = unavailable_credential_store();
  p.processes = posix_process_runner();
  p.display = system_display();
  p.entries = user_desktop_entries();
  return p;
}

}  // namespace zelto
