#pragma once

namespace zelto {

// Lowers the calling thread's scheduling priority (nice +10), for the
// background threads that poll (the sessions watcher, the activity
// recorder): they never compete with the panel or a command.
void lower_thread_priority();

}  // namespace zelto
