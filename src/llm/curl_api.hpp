// libcurl, loaded the first time a request or an address needs it. Most runs
// of zelto-host never reach an AI provider, and loading libcurl with the
// thirty libraries it depends on took half of every start; the panel program
// pays it only when the user first talks to a provider.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace zelto {

// The libcurl functions Zelto calls, with libcurl's own signatures.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_escape) easy_escape;
  decltype(&::curl_free) free;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_strerror) multi_strerror;
};

// libcurl, loaded and initialised once for the process (any thread), or
// null when it cannot be loaded; `curl_load_failure` then says why.
const CurlApi* curl_api();
const std::string& curl_load_failure();

// Frees what libcurl allocated, for unique_ptr.
struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_api()->slist_free_all(list); }
};
struct CurlEasyFree {
  void operator()(CURL* handle) const { curl_api()->easy_cleanup(handle); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_api()->free(text); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlText = std::unique_ptr<char, CurlTextFree>;

}  // namespace zelto
