/*
 * Opens libcurl with dlopen, fills the table of function pointers and starts the library, leaving
 * the first failure in error_, which Loaded() tests. KVBCurl() keeps one instance for the process,
 * so a failed load is kept too and later calls see the same error without a retry.
 */
#include "output/CurlLibrary.h"

#include <dlfcn.h>

#include <type_traits>

KVBCurlLibrary::KVBCurlLibrary(const char* name) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null, which must not reach the std::string constructor.
        const char* reason = dlerror();
        error_ = std::string("cannot load ") + name + (reason ? std::string(": ") + reason : std::string());
        return;
    }
    const auto resolve = [&](const char* symbol, auto& function) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, symbol));
        if (!function)
            error_ = std::string(name) + " has no function " + symbol;
        return function != nullptr;
    };
    // The chain stops at the first missing symbol, so error_ names that one and the pointers after
    // it stay null.
    const bool resolved =
        resolve("curl_global_init", global_init) && resolve("curl_free", free) &&
        resolve("curl_slist_append", slist_append) && resolve("curl_slist_free_all", slist_free_all) &&
        resolve("curl_easy_init", easy_init) && resolve("curl_easy_setopt", easy_setopt) &&
        resolve("curl_easy_getinfo", easy_getinfo) && resolve("curl_easy_cleanup", easy_cleanup) &&
        resolve("curl_multi_init", multi_init) && resolve("curl_multi_setopt", multi_setopt) &&
        resolve("curl_multi_add_handle", multi_add_handle) &&
        resolve("curl_multi_remove_handle", multi_remove_handle) &&
        resolve("curl_multi_perform", multi_perform) && resolve("curl_multi_info_read", multi_info_read) &&
        resolve("curl_multi_poll", multi_poll) && resolve("curl_multi_wakeup", multi_wakeup) &&
        resolve("curl_multi_cleanup", multi_cleanup) && resolve("curl_url", url) &&
        resolve("curl_url_set", url_set) && resolve("curl_url_get", url_get) &&
        resolve("curl_url_cleanup", url_cleanup);
    if (!resolved)
        return;
    // A failure here leaves every pointer set, so callers must test Loaded(), not a pointer.
    if (const CURLcode started = global_init(CURL_GLOBAL_DEFAULT); started != CURLE_OK)
        error_ = std::string("curl_global_init of ") + name + " failed with code " + std::to_string(started);
}

const KVBCurlLibrary& KVBCurl() {
    static const KVBCurlLibrary library(kKVBCurlLibraryName);
    return library;
}
