// The edge tab's window: an override-redirect ARGB window "Zelto button" of
// class "ZeltoEdgeTab" on a thread of its own with its own X connection. It
// never takes the focus. Other threads reach it only through notify_tab.
#pragma once

#include <functional>

namespace zelto {

// Starts the tab's thread (once; later calls do nothing). `toggle_panel`
// runs when the tab is clicked, on the tab's thread: it must hand the work
// to the main thread itself.
void start_edge_tab_thread(std::function<void()> toggle_panel);

}  // namespace zelto
