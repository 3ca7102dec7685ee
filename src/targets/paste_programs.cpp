#include "targets/paste_programs.hpp"

namespace zelto {

const std::vector<PasteProgram>& paste_programs() {
  // Program file names are those of /proc/PID/exe; class names are both
  // parts of WM_CLASS as the applications set them. JetBrains IDEs run in
  // their bundled Java unless started by their own launcher, so their window
  // class is what names them.
  static const std::vector<PasteProgram> table = {
      // Coding apps (the targets antigravity … jetbrains; cline, roo-code
      // and kilo-code paste into VS Code).
      {"antigravity.exe", {"antigravity"}, {"antigravity"}},
      {"code.exe", {"code"}, {"code"}},
      {"cursor.exe", {"cursor"}, {"cursor"}},
      {"windsurf.exe", {"windsurf"}, {"windsurf"}},
      {"trae.exe", {"trae"}, {"trae"}},
      {"kiro.exe", {"kiro"}, {"kiro"}},
      {"zed.exe", {"zed", "zed-editor"}, {"dev.zed.zed"}},
      {"idea64.exe", {"idea"}, {"jetbrains-idea", "jetbrains-idea-ce"}},
      {"pycharm64.exe", {"pycharm"}, {"jetbrains-pycharm", "jetbrains-pycharm-ce"}},
      {"webstorm64.exe", {"webstorm"}, {"jetbrains-webstorm"}},
      {"phpstorm64.exe", {"phpstorm"}, {"jetbrains-phpstorm"}},
      {"goland64.exe", {"goland"}, {"jetbrains-goland"}},
      {"rider64.exe", {"rider"}, {"jetbrains-rider"}},
      {"clion64.exe", {"clion"}, {"jetbrains-clion"}},
      // The Claude app.
      {"claude.exe", {"claude", "claude-desktop"}, {"claude"}},
      // Browsers, for the web chats. Linux systems ship Chromium where
      // Windows has Chrome.
      {"chrome.exe", {"chrome", "chromium"}, {"google-chrome", "chromium"}},
      {"msedge.exe", {"msedge"}, {"microsoft-edge"}},
      {"firefox.exe", {"firefox", "firefox-esr", "firefox-bin"}, {"firefox", "firefox-esr"}},
      {"brave.exe", {"brave"}, {"brave-browser"}},
      {"opera.exe", {"opera"}, {"opera"}},
      {"vivaldi.exe", {"vivaldi-bin"}, {"vivaldi-stable"}},
      {"zen.exe", {"zen", "zen-bin"}, {"zen"}},
  };
  return table;
}

const PasteProgram* paste_program(std::string_view sent) {
  for (const auto& row : paste_programs()) {
    if (row.sent == sent) return &row;
  }
  return nullptr;
}

}  // namespace zelto
