/*
 * Wraps dlopen and dlsym: open binds every symbol at once with local visibility, and find records
 * only the first failure, so the earliest reason stays reported.
 */
#include "util/shared_library.hpp"

#include <dlfcn.h>

namespace zelto {

SharedLibrary SharedLibrary::open(const char* name) {
  SharedLibrary lib;
  lib.name_ = name;
  lib.handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle_) {
    const char* why = dlerror();
    lib.failure_ = why ? why : lib.name_ + " could not be loaded";
  }
  return lib;
}

void* SharedLibrary::find(const char* symbol) {
  if (!handle_) return nullptr;
  void* found = dlsym(handle_, symbol);
  if (!found && failure_.empty()) failure_ = name_ + " has no " + symbol;
  return found;
}

}  // namespace zelto
