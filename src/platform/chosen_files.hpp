// The files the user picked in the native file chooser during this run of
// the program. A command that reads a file the page names consults it, so
// that the page can only name what the user chose (or what lies in a folder
// the user configured).
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zelto {

class ChosenFiles {
 public:
  virtual ~ChosenFiles() = default;
  // Whether `path` is, byte for byte, a path the chooser returned to the page.
  virtual bool was_chosen(std::string_view path) const = 0;
};

// The record the shell's chooser fills as the user picks files. Any thread.
class ChosenFilesRecord final : public ChosenFiles {
 public:
  void add(std::string path) {
    std::lock_guard<std::mutex> lock(mu_);
    paths_.insert(std::move(path));
  }
  bool was_chosen(std::string_view path) const override {
    std::lock_guard<std::mutex> lock(mu_);
    return paths_.find(path) != paths_.end();
  }

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> paths_;
};

}  // namespace zelto
