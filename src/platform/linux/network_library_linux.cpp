#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "platform/network_library.h"

namespace platform {

void InitNetworkLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) std::atexit(curl_global_cleanup);
    });
}

}  // namespace platform
