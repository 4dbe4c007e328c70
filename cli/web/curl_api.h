#pragma once
// libcurl's entry points, taken from the shared library the first time a
// connection needs them rather than at program start: commands that never
// reach the network (--version, --help) start without libcurl and the
// libraries it brings (TLS, Kerberos, LDAP, SSH, ...), which were most of
// their start-up time. Only web/connection.cpp uses it.

#include <curl/curl.h>

namespace RestClient::Curl {

struct Api {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_global_cleanup) global_cleanup;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_perform) easy_perform;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_escape) easy_escape;
  decltype(&::curl_free) free;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
};

// api(): the entry points, loading the library on the first call. Throws
// std::runtime_error naming the library when it cannot be loaded or lacks
// one of them.
const Api& api();

// isLoaded(): whether api() has loaded the library (nothing is loaded).
bool isLoaded();

}  // namespace RestClient::Curl
