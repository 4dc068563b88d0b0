// src/platform/net/Curl.h
//
// What the libcurl clients of this folder share: the library's one-time start and
// owning pointers for its handles, so every handle is freed on every path.
#pragma once
#include <curl/curl.h>

#include <memory>

namespace kv::net {

// Starts libcurl once per process, before the first handle is made.
void InitCurlOnce();

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

}  // namespace kv::net
