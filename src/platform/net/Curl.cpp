/*
 * Runs libcurl's global start once, even when several threads call together.
 */
#include "platform/net/Curl.h"

#include <mutex>

namespace kv::net {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace kv::net
