/*
 * Loads libcurl at run time, once per process, and binds each function that CurlApi lists.
 * loaded() performs the load on first use. curl_api gives the table, or null when the load did not
 * come out ok. curl_load_failure gives the recorded reason.
 */
#include "llm/curl_api.hpp"

#include "util/shared_library.hpp"

namespace zelto {

namespace {

// The library's name on every system with libcurl 7.16 or later.
constexpr const char* kLibrary = "libcurl.so.4";

using Loaded = LoadedFunctions<CurlApi>;

Loaded load() {
  Loaded out;
  // Never unloaded: the transfer thread and its handles live as long as
  // the process.
  SharedLibrary lib = SharedLibrary::open(kLibrary);
  CurlApi& a = out.api;
  // The && chain stops at the first symbol that cannot be bound, leaving the later pointers unset;
  // lib.failure() then supplies the text.
  const bool found =
      lib.bind("curl_global_init", a.global_init) && lib.bind("curl_easy_init", a.easy_init) &&
      lib.bind("curl_easy_cleanup", a.easy_cleanup) &&
      lib.bind("curl_easy_setopt", a.easy_setopt) &&
      lib.bind("curl_easy_getinfo", a.easy_getinfo) &&
      lib.bind("curl_easy_strerror", a.easy_strerror) &&
      lib.bind("curl_easy_escape", a.easy_escape) && lib.bind("curl_free", a.free) &&
      lib.bind("curl_slist_append", a.slist_append) &&
      lib.bind("curl_slist_free_all", a.slist_free_all) && lib.bind("curl_url", a.url) &&
      lib.bind("curl_url_cleanup", a.url_cleanup) && lib.bind("curl_url_set", a.url_set) &&
      lib.bind("curl_url_get", a.url_get) && lib.bind("curl_multi_init", a.multi_init) &&
      lib.bind("curl_multi_add_handle", a.multi_add_handle) &&
      lib.bind("curl_multi_remove_handle", a.multi_remove_handle) &&
      lib.bind("curl_multi_perform", a.multi_perform) &&
      lib.bind("curl_multi_info_read", a.multi_info_read) &&
      lib.bind("curl_multi_poll", a.multi_poll) && lib.bind("curl_multi_wakeup", a.multi_wakeup) &&
      lib.bind("curl_multi_strerror", a.multi_strerror);
  if (!found) {
    out.failure = lib.failure();
  } else if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    out.failure = "libcurl could not be initialised";
  }
  return out;
}

const Loaded& loaded() {
  // C++ initialises a function-local static exactly once, even when several threads call at the
  // same time.
  static const Loaded once = load();
  return once;
}

}  // namespace

const CurlApi* curl_api() { return loaded().ok() ? &loaded().api : nullptr; }

const std::string& curl_load_failure() { return loaded().failure; }

}  // namespace zelto
