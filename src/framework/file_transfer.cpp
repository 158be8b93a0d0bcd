#include "framework/file_transfer.h"

#include <cstdlib>
#include <mutex>

namespace framework {

void InitFileTransfers() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) std::atexit(curl_global_cleanup);
    });
}

FileTransfer::FileTransfer() : handle_(curl_easy_init()) {}

FileTransfer::~FileTransfer() {
    if (handle_) curl_easy_cleanup(handle_);
}

CURLcode FileTransfer::perform() {
    if (!handle_) return CURLE_FAILED_INIT;
    return curl_easy_perform(handle_);
}

}  // namespace framework
