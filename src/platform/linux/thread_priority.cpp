#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace zelto {

void lower_thread_priority() {
  // On Linux a thread id names one thread for setpriority, so only the
  // caller is lowered, not the whole process.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace zelto
