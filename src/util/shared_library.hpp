// A shared library loaded while the program runs, for the few libraries only
// some commands need: a run that never needs one starts without it and
// without everything it depends on.
#pragma once

#include <string>

namespace zelto {

class SharedLibrary {
 public:
  // Opens `name` (a soname such as "libcurl.so.4"), resolving its symbols
  // at once. A library opened here is never closed: threads it starts and
  // calls still running may outlive any owner.
  static SharedLibrary open(const char* name);

  bool ok() const { return failure_.empty(); }
  // Why the library or one of its functions could not be had.
  const std::string& failure() const { return failure_; }

  // Points `slot` at the function `symbol` (searched in the library and the
  // libraries it brought in); false, with the failure said, when it is
  // missing or the library did not open.
  template <class F>
  bool bind(const char* symbol, F& slot) {
    void* found = find(symbol);
    if (!found) return false;
    slot = reinterpret_cast<F>(found);
    return true;
  }

 private:
  void* find(const char* symbol);

  void* handle_ = nullptr;
  std::string name_;
  std::string failure_;
};

// A library's functions, as a table `Api` of pointers, and why they could
// not all be had.
template <class Api>
struct LoadedFunctions {
  Api api{};
  std::string failure;  // empty when every function was found
  bool ok() const { return failure.empty(); }
};

}  // namespace zelto
