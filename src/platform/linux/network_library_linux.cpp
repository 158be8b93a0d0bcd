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

namespace {

bool StoreNamedByEnvironment(CaStore& store) {
    store.file = qEnvironmentVariable("SSL_CERT_FILE");
    store.folder = qEnvironmentVariable("SSL_CERT_DIR");
    return !store.file.isEmpty() || !store.folder.isEmpty();
}

}  // namespace

CaStore SystemCaStore() {
    CaStore store;
    if (StoreNamedByEnvironment(store)) return store;
    InitNetworkLibrary();
    CURL* easy = curl_easy_init();
    if (!easy) return store;
    char* file = nullptr;
    char* folder = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &file) == CURLE_OK && file)
        store.file = QString::fromLocal8Bit(file);
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder) == CURLE_OK && folder)
        store.folder = QString::fromLocal8Bit(folder);
    curl_easy_cleanup(easy);
    return store;
}

void UseSystemCaStore(void* handle) {
    CaStore store;
    if (!handle || !StoreNamedByEnvironment(store)) return;
    const QByteArray file = store.file.toLocal8Bit();
    const QByteArray folder = store.folder.toLocal8Bit();
    // The library copies the texts; none clears the built-in one.
    curl_easy_setopt(handle, CURLOPT_CAINFO, file.isEmpty() ? nullptr : file.constData());
    curl_easy_setopt(handle, CURLOPT_CAPATH, folder.isEmpty() ? nullptr : folder.constData());
}

}  // namespace platform
