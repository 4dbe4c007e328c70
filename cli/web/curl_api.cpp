/*
 * Looks up libcurl's functions by name at run time and keeps them in one process-wide table. api()
 * fills it through load(), which throws if the library or an entry is missing, so callers get a
 * complete table or an exception. libraryProblem() turns that exception into text.
 */
#include "web/curl_api.h"

#include "web/connection.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace RestClient::Curl {
namespace {

// The library's file name with its ABI version (the same one the program
// was built against).
constexpr const char* LIBRARY = "libcurl.so.4";

// F is deduced from the Api field, so the cast follows the declared type; nothing checks that the
// name belongs to that field.
template <class F>
void take(void* library, F& entry, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    throw std::runtime_error(std::string(LIBRARY) + " has no " + name);
  }
  entry = reinterpret_cast<F>(symbol);
}

Api load() {
  // Never closed: the program keeps using it until it exits.
  void* library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror() clears its message once read, so the result is kept rather than asked for twice.
    const char* reason = dlerror();
    throw std::runtime_error(std::string("Cannot load ") + LIBRARY + ": " +
                             (reason != nullptr ? reason : "unknown error"));
  }
  // Filled locally, so a throw partway leaves g_api untouched.
  Api api{};
  take(library, api.global_init, "curl_global_init");
  take(library, api.global_cleanup, "curl_global_cleanup");
  take(library, api.easy_init, "curl_easy_init");
  take(library, api.easy_cleanup, "curl_easy_cleanup");
  take(library, api.easy_reset, "curl_easy_reset");
  take(library, api.easy_perform, "curl_easy_perform");
  take(library, api.easy_setopt, "curl_easy_setopt");
  take(library, api.easy_getinfo, "curl_easy_getinfo");
  take(library, api.easy_strerror, "curl_easy_strerror");
  take(library, api.easy_escape, "curl_easy_escape");
  take(library, api.free, "curl_free");
  take(library, api.slist_append, "curl_slist_append");
  take(library, api.slist_free_all, "curl_slist_free_all");
  take(library, api.url, "curl_url");
  take(library, api.url_set, "curl_url_set");
  take(library, api.url_get, "curl_url_get");
  take(library, api.url_cleanup, "curl_url_cleanup");
  return api;
}

std::mutex g_lock;
Api g_api{};
bool g_loaded = false;

}  // namespace

const Api& api() {
  // A failed load is tried again on the next call.
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_loaded) {
    g_api = load();
    // Set only after load() returns; a throw skips it.
    g_loaded = true;
  }
  // The reference outlives the lock, which holds because g_api is not written again once g_loaded
  // is true.
  return g_api;
}

// Waits while another thread is inside load(), which runs under the same lock.
bool isLoaded() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_loaded;
}

}  // namespace RestClient::Curl

namespace RestClient {

// Success leaves the library loaded. Exceptions other than std::runtime_error, such as
// std::bad_alloc, pass through.
std::string libraryProblem() {
  try {
    (void)Curl::api();
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

}  // namespace RestClient
