// KVBCurlLibrary: the libcurl functions the HTTP download engine calls, resolved at run time. libcurl
// brings some two dozen libraries of its own (TLS, Kerberos, LDAP, SSH, HTTP/2), whose loading every
// command would pay at start-up while most rule sets never download; they are loaded by the first run
// that does. The header is still curl's own, for its types and constants.
#pragma once

#include <curl/curl.h>

#include <string>

// The soname of the libcurl ABI the engine is built against (curl.h's).
inline constexpr const char* kKVBCurlLibraryName = "libcurl.so.4";

class KVBCurlLibrary {
public:
    // Loads name, resolves every function below and runs curl_global_init; Error() tells what failed.
    explicit KVBCurlLibrary(const char* name);
    // The library is never unloaded: the TLS libraries it brings keep process-wide state and exit handlers.
    ~KVBCurlLibrary() = default;
    KVBCurlLibrary(const KVBCurlLibrary&) = delete;
    KVBCurlLibrary& operator=(const KVBCurlLibrary&) = delete;

    bool Loaded() const { return error_.empty(); }
    // Empty once loaded, else a sentence naming the library and what is missing.
    const std::string& Error() const { return error_; }

    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;

private:
    std::string error_;
};

// The process's libcurl (kKVBCurlLibraryName), loaded and initialised by the first call, from any thread.
const KVBCurlLibrary& KVBCurl();
