// Reaching the GTK main loop from anywhere.
#pragma once

#include <functional>

namespace zelto {

// Runs `fn` on the main thread: at once when called there, otherwise as soon
// as the main loop gets to it. Any thread.
void post_main(std::function<void()> fn);

// Runs `fn` on the main thread after `ms` milliseconds. Any thread.
void after_main(unsigned ms, std::function<void()> fn);

}  // namespace zelto
