// A test of code that reads and writes the shell's shared cells: each test
// starts with every cell at its first value, a temporary home, and the tab
// notifications recorded in `posted()` (there are none while tab_hwnd is 0).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "dock/shell_state.hpp"
#include "support/temp_home.hpp"

namespace zelto::testing {

class ShellStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellState& st = shell_state();
    st.panel_hwnd = 0;
    st.dock_left = false;
    st.panel_width = 440;
    st.panel_shown = false;
    st.tab_enabled = false;
    st.tab_hwnd = 0;
    st.tab_rect.store(Rect{0, 0, 20, 88});
    st.tab_on_left = false;
    st.ui_scale = 1.0f;
    st.work_area_top = 0;
    st.work_area_bottom = 1000;
    st.tab_hover = false;
    posted().clear();
    set_tab_poster(+[](int code) { posted().push_back(code); });
  }
  void TearDown() override { set_tab_poster(nullptr); }

  static std::vector<int>& posted() {
    static std::vector<int> codes;
    return codes;
  }

  TempHome home_;
};

}  // namespace zelto::testing
