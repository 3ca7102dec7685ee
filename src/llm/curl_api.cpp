#include "llm/curl_api.hpp"

#include <dlfcn.h>

namespace zelto {

namespace {

// The library's name on every system with libcurl 7.16 or later.
constexpr const char* kLibrary = "libcurl.so.4";

struct Loaded {
  CurlApi api{};
  bool ok = false;
  std::string failure;
};

template <class F>
bool bind(void* lib, const char* name, F& slot, std::string& failure) {
  void* symbol = dlsym(lib, name);
  if (!symbol) {
    failure = std::string(kLibrary) + " has no " + name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

Loaded load() {
  Loaded out;
  // Never unloaded: the transfer thread and its handles live as long as
  // the process.
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    out.failure = why ? why : std::string(kLibrary) + " could not be loaded";
    return out;
  }
  CurlApi& a = out.api;
  std::string& f = out.failure;
  out.ok = bind(lib, "curl_global_init", a.global_init, f) && bind(lib, "curl_easy_init", a.easy_init, f) &&
           bind(lib, "curl_easy_cleanup", a.easy_cleanup, f) && bind(lib, "curl_easy_setopt", a.easy_setopt, f) &&
           bind(lib, "curl_easy_getinfo", a.easy_getinfo, f) &&
           bind(lib, "curl_easy_strerror", a.easy_strerror, f) &&
           bind(lib, "curl_easy_escape", a.easy_escape, f) && bind(lib, "curl_free", a.free, f) &&
           bind(lib, "curl_slist_append", a.slist_append, f) &&
           bind(lib, "curl_slist_free_all", a.slist_free_all, f) && bind(lib, "curl_url", a.url, f) &&
           bind(lib, "curl_url_cleanup", a.url_cleanup, f) && bind(lib, "curl_url_set", a.url_set, f) &&
           bind(lib, "curl_url_get", a.url_get, f) && bind(lib, "curl_multi_init", a.multi_init, f) &&
           bind(lib, "curl_multi_add_handle", a.multi_add_handle, f) &&
           bind(lib, "curl_multi_remove_handle", a.multi_remove_handle, f) &&
           bind(lib, "curl_multi_perform", a.multi_perform, f) &&
           bind(lib, "curl_multi_info_read", a.multi_info_read, f) &&
           bind(lib, "curl_multi_poll", a.multi_poll, f) && bind(lib, "curl_multi_wakeup", a.multi_wakeup, f) &&
           bind(lib, "curl_multi_strerror", a.multi_strerror, f);
  if (out.ok && a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    out.ok = false;
    out.failure = "libcurl could not be initialised";
  }
  return out;
}

const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}

}  // namespace

const CurlApi* curl_api() { return loaded().ok ? &loaded().api : nullptr; }

const std::string& curl_load_failure() { return loaded().failure; }

}  // namespace zelto
